#!/usr/bin/env python3
"""Makes the fixtures of the streaming speaker model's tests and benchmark.

    make_sortformer_models.py models OUT [--real-sizes]
        A replica of the model's streaming step, built in PyTorch with random
        weights and exported with torch.onnx.export as the published export
        is (opset 17, dynamic axes, the same input and output names, the
        join of the state and the chunk scripted, so that it stays a loop):
          sortformer-step.onnx   chunk [1,T,128] f32, chunk_lengths [1] i64,
                                 spkcache [1,S,D] f32, spkcache_lengths [1] i64,
                                 fifo [1,F,D] f32, fifo_lengths [1] i64
                                 -> spkcache_fifo_chunk_preds [1,S'+F'+C',4],
                                    chunk_pre_encode_embs [1,C,D],
                                    chunk_pre_encode_lengths [1] i64
        (the pre-encoder, the FastConformer over the speaker cache, the FIFO
        and the chunk joined, the Transformer and the speaker head), and for
        each preset its step on random state as PyTorch computes it:
          <preset>.in0.pb .. in5.pb, <preset>.out0.pb .. out2.pb
    make_sortformer_models.py voices OUT VOICE_A.wav VOICE_B.wav
        A step of the published form that tells the two voices apart (speaker
        0 and 1) and silence, each frame's mean log-mel spectrum as its
        embedding, joined as the replica joins them:
          diar_streaming_sortformer_4spk-v2.onnx
    make_sortformer_models.py scripted OUT
        The scripted join of the step alone (join.onnx: Loop, sequences,
        ScatterND) with PyTorch's results per case (<case>.in0..5.pb,
        <case>.out0..1.pb, the cases in cases.txt), and a loop written node by
        node (loop.onnx) with NumPy's results: <case>.{x,limit,bound}.pb in,
        <case>.{total,each}.pb out; twice.onnx, whose body gives one value
        as both its loop-carried values (twice.total.pb each)
    make_sortformer_models.py stream WAV OUT
        The model's features of a 16-bit WAV (no normalisation), and for
        each preset the speaker activity per frame and the turns that a plain
        streaming loop over the PyTorch replica gives:
          features.pb [128, frames]; <preset>.probs.pb [frames, 4];
          <preset>.turns.txt "speaker startFrame endFrame" lines
"""
import math
import os
import sys
from typing import List

# A busy machine's cores shared among the threads of the libraries below
# cost more than the small replica gains from them.
for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_name, "1")

import numpy as np
from onnx import numpy_helper

sys.dont_write_bytecode = True
import fastconformer
from fastconformer import save_tensor

OPSET = 17
SPEAKERS = 4
FEATURES = 128
SUBSAMPLING = 8

# name: chunk, left context, right context, FIFO, speaker cache, update period
PRESETS = {
    "default": (6, 1, 7, 40, 188, 31),
    "lowLatency": (6, 1, 7, 188, 188, 144),
    "highLatency": (340, 1, 40, 40, 188, 340),
}
SILENCE_FRAMES = 3
SIL_THRESHOLD = 0.2
PRED_SCORE_THRESHOLD = 0.25
BOOST_LATEST = 0.05
STRONG_BOOST_RATE = 0.75
WEAK_BOOST_RATE = 1.5
MIN_POS_SCORES_RATE = 0.5
MAX_INDEX = 99999


def load_tensor(path):
    from onnx import TensorProto
    t = TensorProto()
    with open(path, "rb") as f:
        t.ParseFromString(f.read())
    return numpy_helper.to_array(t)


def scripted_join(torch):
    def join_valid_frames(parts: List[torch.Tensor], lengths: List[torch.Tensor]):
        """The valid frames of each part (the speaker cache, the FIFO, the
        chunk), one after the other, zero-padded to the longest row. Scripted,
        as the published source scripts it, so that the export holds its loops
        over the parts and the rows (Loop, sequences, ScatterND) as the
        published export does, instead of the steps of one traced run."""
        rows, width = parts[0].shape[0], parts[0].shape[2]
        totals = torch.stack(lengths).sum(dim=0)
        joined = torch.zeros(rows, int(totals.max().item()), width, dtype=parts[0].dtype, device=parts[0].device)
        begin = torch.zeros(rows, dtype=torch.int64, device=parts[0].device)
        for part, length in zip(parts, lengths):
            end = begin + length
            for row in range(rows):
                joined[row, begin[row]:end[row]] = part[row, :length[row]]
            begin = end
        return joined, totals

    return torch.jit.script(join_valid_frames)


def build(real):
    import torch
    import torch.nn as nn

    torch.set_num_threads(1)
    if real:
        d, heads, layers, ff, conv_ch, kernel = 512, 8, 17, 2048, 256, 9
        td, theads, tlayers, tinner = 192, 8, 18, 768
    else:
        d, heads, layers, ff, conv_ch, kernel = 32, 4, 2, 64, 8, 9
        td, theads, tlayers, tinner = 16, 2, 2, 32

    parts = fastconformer.conformer_parts(torch, d, heads, ff, conv_ch, kernel, FEATURES, 5000 if real else 1200)
    PreEncode, RelPositions, ConformerLayer = parts.Subsampling, parts.RelPositions, parts.ConformerLayer

    class TransformerLayer(nn.Module):
        """Post-norm: attention, residual, norm; feed-forward, residual, norm."""

        def __init__(self):
            super().__init__()
            self.dk = td // theads
            self.q, self.k, self.v, self.o = (nn.Linear(td, td) for _ in range(4))
            self.n1, self.n2 = nn.LayerNorm(td), nn.LayerNorm(td)
            self.a, self.b = nn.Linear(td, tinner), nn.Linear(tinner, td)

        def forward(self, x, additive):
            b, t, _ = x.size()
            q = self.q(x).view(b, t, theads, self.dk).transpose(1, 2)
            k = self.k(x).view(b, t, theads, self.dk).transpose(1, 2)
            v = self.v(x).view(b, t, theads, self.dk).transpose(1, 2)
            scores = torch.matmul(q, k.transpose(-2, -1)) / math.sqrt(self.dk) + additive
            y = torch.matmul(torch.softmax(scores, dim=-1), v).transpose(1, 2).reshape(b, t, td)
            x = self.n1(x + self.o(y))
            return self.n2(x + self.b(torch.relu(self.a(x))))

    join_valid = scripted_join(torch)

    class Step(nn.Module):
        width = d

        def __init__(self):
            super().__init__()
            self.pre = PreEncode()
            self.positions = RelPositions()
            self.layers = nn.ModuleList(ConformerLayer() for _ in range(layers))
            self.proj = nn.Linear(d, td)
            self.tlayers = nn.ModuleList(TransformerLayer() for _ in range(tlayers))
            self.hidden = nn.Linear(td, td)
            self.spks = nn.Linear(td, SPEAKERS)

        def forward(self, chunk, chunk_lengths, spkcache, spkcache_lengths, fifo, fifo_lengths):
            embs, emb_lengths = self.pre(chunk, chunk_lengths)
            x, lengths = join_valid([spkcache, fifo, embs], [spkcache_lengths, fifo_lengths, emb_lengths])
            x, pos = self.positions(x)
            t = x.size(1)
            valid = torch.arange(t, device=x.device).unsqueeze(0) < lengths.unsqueeze(1)
            att_mask = ~(valid.unsqueeze(1) & valid.unsqueeze(2))
            pad_mask = ~valid
            for layer in self.layers:
                x = layer(x, pos, att_mask, pad_mask)
            x = self.proj(x)
            additive = (1.0 - valid.to(torch.float32)).unsqueeze(1).unsqueeze(1) * -10000.0
            for layer in self.tlayers:
                x = layer(x, additive)
            x = self.hidden(torch.relu(x))
            preds = torch.sigmoid(self.spks(torch.relu(x)))
            preds = torch.where(valid.unsqueeze(2), preds, torch.zeros_like(preds))
            return preds, embs, emb_lengths

    torch.manual_seed(11)
    step = Step().eval()
    fastconformer.vary_norm_statistics(torch, step)
    with torch.no_grad():
        # Speakers far apart from one another and from the threshold, so
        # that the activity does not hang on rounding; one bias per speaker
        # so that some speak more than others.
        step.spks.weight.mul_(6.0)
        step.spks.bias.copy_(torch.tensor([1.0, 0.0, -1.0, -2.0]))
    return torch, step, d


NAMES_IN = ["chunk", "chunk_lengths", "spkcache", "spkcache_lengths", "fifo", "fifo_lengths"]
NAMES_OUT = ["spkcache_fifo_chunk_preds", "chunk_pre_encode_embs", "chunk_pre_encode_lengths"]


def export_models(out, real):
    torch, step, d = build(real)
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(5)
    example = [np.zeros((1, 112, FEATURES), np.float32), np.array([112], np.int64),
               np.zeros((1, 188, d), np.float32), np.array([60], np.int64),
               np.zeros((1, 40, d), np.float32), np.array([20], np.int64)]
    with torch.no_grad():
        torch.onnx.export(step, tuple(torch.from_numpy(a) for a in example), f"{out}/sortformer-step.onnx",
                          opset_version=OPSET, input_names=NAMES_IN, output_names=NAMES_OUT,
                          dynamic_axes={"chunk": {1: "chunk_frames"}, "spkcache": {1: "spkcache_frames"},
                                        "fifo": {1: "fifo_frames"},
                                        "spkcache_fifo_chunk_preds": {1: "frames"},
                                        "chunk_pre_encode_embs": {1: "chunk_embs"}})
    if real:
        return
    for name, (chunk, left, right, fifo, cache, _) in PRESETS.items():
        frames = (left + chunk + right) * SUBSAMPLING
        inputs = [rng.standard_normal((1, frames, FEATURES)).astype(np.float32), np.array([frames], np.int64),
                  rng.standard_normal((1, cache, d)).astype(np.float32), np.array([cache - 17], np.int64),
                  rng.standard_normal((1, fifo, d)).astype(np.float32), np.array([fifo - 9], np.int64)]
        with torch.no_grad():
            outputs = step(*[torch.from_numpy(a) for a in inputs])
        for i, a in enumerate(inputs):
            save_tensor(f"{out}/{name}.in{i}.pb", a)
        for i, a in enumerate(outputs):
            save_tensor(f"{out}/{name}.out{i}.pb", a.numpy())


def features(wav):
    """The model's log-mel features, as the transducer's, but without the
    per-band normalisation: the streaming model takes them as they are."""
    import torch
    import torchaudio
    import wave
    with wave.open(wav) as w:
        samples = np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(np.float64) / 32768.0
    x = torch.from_numpy(samples)
    x = torch.cat([x[:1], x[1:] - 0.97 * x[:-1]])
    spectrum = torch.stft(x, n_fft=512, hop_length=160, win_length=400,
                          window=torch.hann_window(400, periodic=False, dtype=torch.float64), center=True,
                          pad_mode="constant", return_complex=True)
    banks = torchaudio.functional.melscale_fbanks(257, 0.0, 8000.0, 128, 16000, norm="slaney",
                                                  mel_scale="slaney").to(torch.float64)
    return torch.log(banks.T @ (spectrum.abs() ** 2) + 2.0 ** -24).to(torch.float32).numpy()


# The streaming loop, written plainly over one recording: the chunks with
# their context, the model's step, the FIFO and the speaker cache, and the
# cache's compression by arrival order.

def log_scores(p):
    log_p = np.log(np.maximum(p, PRED_SCORE_THRESHOLD))
    log_1p = np.log(np.maximum(1.0 - p, PRED_SCORE_THRESHOLD))
    return log_p - log_1p + log_1p.sum(axis=1, keepdims=True) - math.log(0.5)


def top_indices(values, k):
    """The k largest, ties to the earlier index."""
    order = sorted(range(len(values)), key=lambda i: (-values[i], i))
    return order[:k]


def compress(embs, preds, mean_sil, cache_len):
    n, spk = preds.shape
    per_spk = cache_len // spk - SILENCE_FRAMES
    strong = math.floor(per_spk * STRONG_BOOST_RATE)
    weak = math.floor(per_spk * WEAK_BOOST_RATE)
    min_pos = math.floor(per_spk * MIN_POS_SCORES_RATE)
    scores = log_scores(preds).astype(np.float32)
    speech = preds > 0.5
    scores[~speech] = -np.inf
    positive = scores > 0
    for s in range(spk):
        if positive[:, s].sum() >= min_pos:
            scores[speech[:, s] & ~positive[:, s], s] = -np.inf
    scores[cache_len:] += np.float32(BOOST_LATEST)
    for count, factor in ((strong, 2.0), (weak, 1.0)):
        for s in range(spk):
            for i in top_indices(list(scores[:, s]), count):
                scores[i, s] -= np.float32(factor * math.log(0.5))
    scores = np.concatenate([scores, np.full((SILENCE_FRAMES, spk), np.inf, np.float32)])
    total = n + SILENCE_FRAMES
    flat = [float(scores[i, s]) for s in range(spk) for i in range(total)]
    chosen = []
    for j in top_indices(flat, cache_len):
        chosen.append(MAX_INDEX if flat[j] == -np.inf else j)
    chosen.sort()
    out_embs = np.zeros((cache_len, embs.shape[1]), np.float32)
    out_preds = np.zeros((cache_len, spk), np.float32)
    for k, j in enumerate(chosen):
        frame = j % total
        if j == MAX_INDEX or frame >= n:
            out_embs[k] = mean_sil
        else:
            out_embs[k], out_preds[k] = embs[frame], preds[frame]
    return out_embs, out_preds


def stream(step, torch, feats, preset):
    chunk_len, left, right, fifo_len, cache_len, period = PRESETS[preset]
    d = step.width
    cache = np.zeros((0, d), np.float32)
    cache_preds = np.zeros((0, SPEAKERS), np.float32)
    fifo = np.zeros((0, d), np.float32)
    fifo_preds = np.zeros((0, SPEAKERS), np.float32)
    mean_sil, n_sil = np.zeros(d, np.float32), 0
    total = feats.shape[1]
    out = []
    start = end = 0
    while end < total:
        lo = min(left * SUBSAMPLING, start)
        end = min(start + chunk_len * SUBSAMPLING, total)
        hi = min(right * SUBSAMPLING, total - end)
        chunk = feats[:, start - lo:end + hi].T[None].copy()
        lc, rc = round(lo / SUBSAMPLING), math.ceil(hi / SUBSAMPLING)
        start = end

        def padded(x, size):
            y = np.zeros((1, size, d), np.float32)
            y[0, :len(x)] = x
            return y

        with torch.no_grad():
            preds, embs, emb_len = step(torch.from_numpy(chunk), torch.tensor([chunk.shape[1]]),
                                        torch.from_numpy(padded(cache, cache_len)), torch.tensor([len(cache)]),
                                        torch.from_numpy(padded(fifo, fifo_len)), torch.tensor([len(fifo)]))
        preds, embs = preds[0].numpy(), embs[0].numpy()
        valid = embs.shape[0] - lc - rc
        n = min(max(int(emb_len[0]) - lc, 0), valid)
        fifo_preds = preds[len(cache):len(cache) + len(fifo)]
        chunk_preds = preds[len(cache) + len(fifo) + lc:len(cache) + len(fifo) + lc + n]
        out.append(chunk_preds)
        fifo = np.concatenate([fifo, embs[lc:lc + n]])
        fifo_preds = np.concatenate([fifo_preds, chunk_preds])
        if len(fifo) > fifo_len:
            pop = max(period, valid - fifo_len + (len(fifo) - n))
            pop = min(pop, len(fifo))
            pop_embs, pop_preds = fifo[:pop], fifo_preds[:pop]
            silent = pop_preds.sum(axis=1) < SIL_THRESHOLD
            if silent.any():
                new_n = n_sil + int(silent.sum())
                mean_sil = ((mean_sil * n_sil + pop_embs[silent].sum(axis=0)) / new_n).astype(np.float32)
                n_sil = new_n
            cache = np.concatenate([cache, pop_embs])
            cache_preds = np.concatenate([cache_preds, pop_preds])
            fifo, fifo_preds = fifo[pop:], fifo_preds[pop:]
            if len(cache) > cache_len:
                cache, cache_preds = compress(cache, cache_preds, mean_sil, cache_len)
    return np.concatenate(out) if out else np.zeros((0, SPEAKERS), np.float32)


def turns(probs, onset=0.5, offset=0.5):
    result = []
    for s in range(probs.shape[1]):
        begin = None
        for i, p in enumerate(probs[:, s]):
            if begin is None and p > onset:
                begin = i
            elif begin is not None and p < offset:
                result.append((s, begin, i))
                begin = None
        if begin is not None:
            result.append((s, begin, probs.shape[0]))
    return result


def stream_all(wav, out):
    torch, step, d = build(False)
    os.makedirs(out, exist_ok=True)
    feats = features(wav)
    save_tensor(f"{out}/features.pb", feats)
    for preset in PRESETS:
        probs = stream(step, torch, feats, preset)
        save_tensor(f"{out}/{preset}.probs.pb", probs)
        with open(f"{out}/{preset}.turns.txt", "w") as f:
            for s, a, b in turns(probs):
                f.write(f"{s} {a} {b}\n")


def voices_step(voice_a, voice_b):
    """A step of the published form that tells two voices apart: each 80 ms
    frame's mean log-mel spectrum as its pre-encoded embedding, the scripted
    join, then, per frame, a classifier fitted here on the two voices' frames
    and on silence (speaker 0, speaker 1, nobody), smoothed over seven
    frames, in place of the encoder and the Transformer. For the
    application's own test of a conversation, where a replica of random
    weights would find no turns to follow."""
    import torch
    import torch.nn.functional as F
    join = scripted_join(torch)
    d = FEATURES

    def frames(feats):
        n = -(-feats.shape[1] // SUBSAMPLING)
        padded = np.zeros((FEATURES, n * SUBSAMPLING), np.float32)
        padded[:, :feats.shape[1]] = feats
        return padded.reshape(FEATURES, n, SUBSAMPLING).mean(axis=2).T

    rows, labels = [], []
    for label, wav in ((0, voice_a), (1, voice_b)):
        embs = frames(features(wav))
        level = embs.mean(axis=1)
        loud = level > math.log(2.0 ** -24) + 3.0
        rows += [embs[loud], embs[~loud]]
        labels += [np.full(int(loud.sum()), label), np.full(int((~loud).sum()), 2)]
    silence = frames(np.full((FEATURES, 400), math.log(2.0 ** -24), np.float32))
    rows.append(silence)
    labels.append(np.full(len(silence), 2))
    x, y = np.concatenate(rows).astype(np.float64), np.concatenate(labels)
    mean, spread = x.mean(axis=0), x.std(axis=0) + 1e-3
    z = (x - mean) / spread
    w, b = np.zeros((d, 3)), np.zeros(3)
    target = np.eye(3)[y]
    for _ in range(3000):
        logits = z @ w + b
        p = np.exp(logits - logits.max(axis=1, keepdims=True))
        p /= p.sum(axis=1, keepdims=True)
        w -= 0.5 * (z.T @ (p - target) / len(z) + 1e-3 * w)
        b -= 0.5 * (p - target).mean(axis=0)
    weight = torch.from_numpy((w / spread[:, None]).astype(np.float32))
    bias = torch.from_numpy((b - (mean / spread) @ w).astype(np.float32))

    class VoicesStep(torch.nn.Module):
        width = d

        def __init__(self):
            super().__init__()
            self.classify = torch.nn.Linear(d, 3)
            self.smooth = torch.nn.Conv1d(3, 3, 7, padding=3, groups=3, bias=False)
            self.pool = torch.nn.Conv1d(d, d, SUBSAMPLING, stride=SUBSAMPLING, groups=d, bias=False)
            with torch.no_grad():
                self.pool.weight.fill_(1.0 / SUBSAMPLING)
                self.classify.weight.copy_(weight.T)
                self.classify.bias.copy_(bias)
                self.smooth.weight.fill_(1.0 / 7.0)

        def forward(self, chunk, chunk_lengths, spkcache, spkcache_lengths, fifo, fifo_lengths):
            # Each frame's mean, the last one's over what it has and zeros;
            # as many frames as the real pre-encoder gives.
            embs = self.pool(F.pad(chunk.transpose(1, 2), (0, SUBSAMPLING - 1))).transpose(1, 2)
            emb_lengths = chunk_lengths.to(torch.float32)
            for _ in range(3):
                emb_lengths = torch.floor((emb_lengths - 1) / 2 + 1)
            emb_lengths = emb_lengths.to(torch.int64)
            x, lengths = join([spkcache, fifo, embs], [spkcache_lengths, fifo_lengths, emb_lengths])
            logits = self.smooth(self.classify(x).transpose(1, 2)).transpose(1, 2)
            p = torch.softmax(logits, dim=-1)
            preds = torch.cat([p[:, :, :2], torch.zeros_like(p[:, :, :2])], dim=2)
            valid = torch.arange(x.size(1)).unsqueeze(0) < lengths.unsqueeze(1)
            return torch.where(valid.unsqueeze(2), preds, torch.zeros_like(preds)), embs, emb_lengths

    return torch, VoicesStep().eval(), d


def make_voices(out, voice_a, voice_b):
    torch, voices, d = voices_step(voice_a, voice_b)
    os.makedirs(out, exist_ok=True)
    example = [np.zeros((1, 112, FEATURES), np.float32), np.array([112], np.int64),
               np.zeros((1, 188, d), np.float32), np.array([60], np.int64),
               np.zeros((1, 40, d), np.float32), np.array([20], np.int64)]
    with torch.no_grad():
        torch.onnx.export(voices, tuple(torch.from_numpy(a) for a in example),
                          f"{out}/diar_streaming_sortformer_4spk-v2.onnx", opset_version=OPSET,
                          input_names=NAMES_IN, output_names=NAMES_OUT,
                          dynamic_axes={"chunk": {1: "chunk_frames"}, "spkcache": {1: "spkcache_frames"},
                                        "fifo": {1: "fifo_frames"}, "spkcache_fifo_chunk_preds": {1: "frames"},
                                        "chunk_pre_encode_embs": {1: "chunk_embs"}})


def make_scripted(out):
    """The scripted join alone, exported as the step exports it, with
    PyTorch's results for lengths that leave parts empty, full or partly
    used, over one row and two; and a loop written node by node that the
    step's export does not hold but Loop allows (a condition that stops it
    early, values gathered per iteration, one value carried twice), with
    NumPy's results."""
    import torch
    from onnx import helper, TensorProto
    import onnx
    join = scripted_join(torch)

    class Join(torch.nn.Module):
        def forward(self, a, a_lengths, b, b_lengths, c, c_lengths):
            return join([a, b, c], [a_lengths, b_lengths, c_lengths])

    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(3)
    names = ["a", "a_lengths", "b", "b_lengths", "c", "c_lengths"]
    def inputs(rows, sizes, lengths):
        result = []
        for size, length in zip(sizes, lengths):
            result += [rng.standard_normal((rows, size, 5)).astype(np.float32), np.array(length, np.int64)]
        return result
    cases = {
        "first_step": inputs(1, (7, 4, 6), ([0], [0], [6])),
        "partly_full": inputs(1, (7, 4, 6), ([3], [4], [5])),
        "all_full": inputs(1, (7, 4, 6), ([7], [4], [6])),
        "two_rows": inputs(2, (7, 4, 6), ([2, 7], [4, 0], [1, 6])),
    }
    with torch.no_grad():
        torch.onnx.export(Join(), tuple(torch.from_numpy(a) for a in cases["partly_full"]), f"{out}/join.onnx",
                          opset_version=OPSET, input_names=names, output_names=["joined", "lengths"],
                          dynamic_axes={"a": {0: "rows", 1: "a_frames"}, "b": {0: "rows", 1: "b_frames"},
                                        "c": {0: "rows", 1: "c_frames"}, "a_lengths": {0: "rows"},
                                        "b_lengths": {0: "rows"}, "c_lengths": {0: "rows"},
                                        "joined": {0: "rows", 1: "frames"}})
        for name, arrays in cases.items():
            results = Join()(*[torch.from_numpy(a) for a in arrays])
            for i, a in enumerate(arrays):
                save_tensor(f"{out}/{name}.in{i}.pb", a)
            for i, r in enumerate(results):
                save_tensor(f"{out}/{name}.out{i}.pb", r.numpy())

    # total = x; while i < limit and total < bound: total += x * i, gather total
    body = helper.make_graph(
        [helper.make_node("Cast", ["i"], ["i_float"], to=TensorProto.FLOAT),
         helper.make_node("Mul", ["x", "i_float"], ["step"]),
         helper.make_node("Add", ["total_in", "step"], ["total_out"]),
         helper.make_node("ReduceSum", ["total_out"], ["sum"], keepdims=0),
         helper.make_node("Less", ["sum", "bound"], ["going"]),
         helper.make_node("Identity", ["total_out"], ["gathered"])],
        "body",
        [helper.make_tensor_value_info("i", TensorProto.INT64, []),
         helper.make_tensor_value_info("cond_in", TensorProto.BOOL, []),
         helper.make_tensor_value_info("total_in", TensorProto.FLOAT, [3])],
        [helper.make_tensor_value_info("going", TensorProto.BOOL, []),
         helper.make_tensor_value_info("total_out", TensorProto.FLOAT, [3]),
         helper.make_tensor_value_info("gathered", TensorProto.FLOAT, [3])])
    graph = helper.make_graph(
        [helper.make_node("Loop", ["limit", "", "x"], ["total", "each"], body=body)],
        "loop",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [3]),
         helper.make_tensor_value_info("limit", TensorProto.INT64, []),
         helper.make_tensor_value_info("bound", TensorProto.FLOAT, [])],
        [helper.make_tensor_value_info("total", TensorProto.FLOAT, [3]),
         helper.make_tensor_value_info("each", TensorProto.FLOAT, [None, 3])])
    onnx.save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)]), f"{out}/loop.onnx")
    x = np.array([1.0, 2.0, 0.5], np.float32)
    for name, limit, bound in (("stops_at_its_count", 4, 1e9), ("stops_on_its_condition", 100, 40.0),
                               ("runs_no_iteration", 0, 1e9)):
        total, each = x.copy(), []
        for i in range(limit):
            total = (total + x * np.float32(i)).astype(np.float32)
            each.append(total.copy())
            if not total.sum() < bound:
                break
        save_tensor(f"{out}/{name}.x.pb", x)
        save_tensor(f"{out}/{name}.limit.pb", np.array(limit, np.int64))
        save_tensor(f"{out}/{name}.bound.pb", np.array(bound, np.float32))
        save_tensor(f"{out}/{name}.total.pb", total)
        save_tensor(f"{out}/{name}.each.pb", np.array(each, np.float32).reshape(len(each), 3))
    # One value of the body carried twice: both carried values get it.
    twice = helper.make_graph(
        [helper.make_node("Add", ["total_in", "x"], ["total_out"]),
         helper.make_node("Identity", ["cond_in"], ["going"])],
        "body",
        [helper.make_tensor_value_info("i", TensorProto.INT64, []),
         helper.make_tensor_value_info("cond_in", TensorProto.BOOL, []),
         helper.make_tensor_value_info("total_in", TensorProto.FLOAT, [3]),
         helper.make_tensor_value_info("other_in", TensorProto.FLOAT, [3])],
        [helper.make_tensor_value_info("going", TensorProto.BOOL, []),
         helper.make_tensor_value_info("total_out", TensorProto.FLOAT, [3]),
         helper.make_tensor_value_info("total_out", TensorProto.FLOAT, [3])])
    graph = helper.make_graph(
        [helper.make_node("Loop", ["limit", "", "x", "x"], ["total", "other"], body=twice)], "twice",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [3]),
         helper.make_tensor_value_info("limit", TensorProto.INT64, [])],
        [helper.make_tensor_value_info("total", TensorProto.FLOAT, [3]),
         helper.make_tensor_value_info("other", TensorProto.FLOAT, [3])])
    onnx.save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)]), f"{out}/twice.onnx")
    save_tensor(f"{out}/twice.total.pb", x * np.float32(5))
    with open(f"{out}/cases.txt", "w") as f:
        f.write("\n".join(cases) + "\n")


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) > 1 else ""
    if what == "models":
        export_models(sys.argv[2], "--real-sizes" in sys.argv)
    elif what == "voices":
        make_voices(sys.argv[2], sys.argv[3], sys.argv[4])
    elif what == "scripted":
        make_scripted(sys.argv[2])
    elif what == "stream":
        stream_all(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
