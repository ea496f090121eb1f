#!/usr/bin/env python3
"""Makes the fixtures of the transducer (speech-to-text) tests and benchmark.

    make_transducer_models.py models OUT [--real-sizes]
        A replica of the FastConformer encoder and the token-and-duration
        transducer's decoder-joint, built in PyTorch with random weights and
        exported with torch.onnx.export the way the published export is
        (opset 17, dynamic axes, the same input and output names):
          encoder-model.onnx        audio_signal [B,128,T] f32, length [B] i64
                                    -> outputs [B,D,T/8] f32, encoded_lengths [B] i64
          decoder_joint-model.onnx  encoder_outputs [B,D,1], targets [B,1] i32,
                                    target_length [B] i32, input_states_1/2 [L,B,H]
                                    -> outputs [B,1,1,V+1+durations], prednet_lengths,
                                       output_states_1/2
          *.int8.onnx               the same with every weight product in eight bits
                                    (DynamicQuantizeLinear, MatMulInteger, ConvInteger)
          vocab.txt, config.json    the vocabulary and configuration
          encoder.in.pb / encoder.out.pb / ... PyTorch's outputs as reference
          tokens.txt                a plain greedy decoder's tokens over the
                                    PyTorch model: "token frame duration" lines
    make_transducer_models.py features WAV OUT
        The model's log-mel features of a 16-bit WAV as PyTorch and
        torchaudio compute them ([128, frames], normalised per band).
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, TensorProto

sys.dont_write_bytecode = True
import fastconformer
from fastconformer import save_tensor

OPSET = 17
DURATIONS = [0, 1, 2, 3, 4]
MAX_SYMBOLS = 10


def build(real):
    import torch
    import torch.nn as nn

    if real:
        d_model, heads, layers, ff, conv_ch, kernel, pred, vocab = 1024, 8, 24, 4096, 256, 9, 640, 8192
    else:
        d_model, heads, layers, ff, conv_ch, kernel, pred, vocab = 32, 4, 2, 64, 8, 9, 24, 40
    feat = 128

    parts = fastconformer.conformer_parts(torch, d_model, heads, ff, conv_ch, kernel, feat, 5000 if real else 600)
    Subsampling, RelPositions, Layer = parts.Subsampling, parts.RelPositions, parts.ConformerLayer

    class Encoder(nn.Module):
        def __init__(self):
            super().__init__()
            self.sub = Subsampling()
            self.positions = RelPositions()
            self.layers = nn.ModuleList(Layer() for _ in range(layers))

        def forward(self, audio_signal, length):
            x, lengths = self.sub(audio_signal.transpose(1, 2), length)
            x, pos = self.positions(x)
            t = x.size(1)
            valid = torch.arange(t, device=x.device).unsqueeze(0) < lengths.unsqueeze(1)
            att_mask = ~(valid.unsqueeze(1) & valid.unsqueeze(2))
            pad_mask = ~valid
            for layer in self.layers:
                x = layer(x, pos, att_mask, pad_mask)
            return x.transpose(1, 2), lengths

    class DecoderJoint(nn.Module):
        def __init__(self):
            super().__init__()
            self.embed = nn.Embedding(vocab + 1, pred, padding_idx=vocab)
            self.lstm = nn.LSTM(pred, pred, 2, batch_first=True)
            self.enc = nn.Linear(d_model, pred)
            self.pred = nn.Linear(pred, pred)
            self.joint = nn.Linear(pred, vocab + 1 + len(DURATIONS))

        def forward(self, encoder_outputs, targets, target_length, input_states_1, input_states_2):
            g, (h, c) = self.lstm(self.embed(targets.to(torch.int64)), (input_states_1, input_states_2))
            f = self.enc(encoder_outputs.transpose(1, 2))
            joint = self.joint(torch.relu(f.unsqueeze(2) + self.pred(g).unsqueeze(1)))
            return joint, target_length, h, c

    torch.manual_seed(7)
    enc, dec = Encoder().eval(), DecoderJoint().eval()
    fastconformer.vary_norm_statistics(torch, enc)
    with torch.no_grad():
        # Token logits wide apart, so that the greedy path does not hang on
        # rounding; the blank and the durations get a range of their own.
        dec.joint.weight.mul_(4.0)
    return torch, enc, dec, dict(d_model=d_model, pred=pred, vocab=vocab, layers=2)


def export_models(out, real):
    torch, enc, dec, dims = build(real)
    os.makedirs(out, exist_ok=True)
    frames = 40 * 8 if not real else 1000
    rng = np.random.default_rng(3)
    audio = rng.standard_normal((2, 128, frames)).astype(np.float32)
    length = np.array([frames, frames - 45], np.int64)
    with torch.no_grad():
        torch.onnx.export(enc, (torch.from_numpy(audio), torch.from_numpy(length)), f"{out}/encoder-model.onnx",
                          opset_version=OPSET, input_names=["audio_signal", "length"],
                          output_names=["outputs", "encoded_lengths"],
                          dynamic_axes={"audio_signal": {0: "batch", 2: "time"}, "length": {0: "batch"},
                                        "outputs": {0: "batch", 2: "frames"}, "encoded_lengths": {0: "batch"}})
        H, L = dims["pred"], dims["layers"]
        args = (torch.zeros(1, dims["d_model"], 1), torch.zeros(1, 1, dtype=torch.int32),
                torch.ones(1, dtype=torch.int32), torch.zeros(L, 1, H), torch.zeros(L, 1, H))
        torch.onnx.export(dec, args, f"{out}/decoder_joint-model.onnx", opset_version=OPSET,
                          input_names=["encoder_outputs", "targets", "target_length", "input_states_1",
                                       "input_states_2"],
                          output_names=["outputs", "prednet_lengths", "output_states_1", "output_states_2"],
                          dynamic_axes={"encoder_outputs": {0: "batch", 2: "frames"}, "targets": {0: "batch"},
                                        "target_length": {0: "batch"}, "input_states_1": {1: "batch"},
                                        "input_states_2": {1: "batch"}, "outputs": {0: "batch", 1: "frames"},
                                        "output_states_1": {1: "batch"}, "output_states_2": {1: "batch"}})
    for name in ("encoder-model", "decoder_joint-model"):
        quantize(f"{out}/{name}.onnx", f"{out}/{name}.int8.onnx")
    write_vocabulary(out, dims["vocab"])
    if real:
        return
    with torch.no_grad():
        encoded, lengths = enc(torch.from_numpy(audio), torch.from_numpy(length))
        save_tensor(f"{out}/encoder.in0.pb", audio)
        save_tensor(f"{out}/encoder.in1.pb", length)
        save_tensor(f"{out}/encoder.out0.pb", encoded.numpy())
        save_tensor(f"{out}/encoder.out1.pb", lengths.numpy())
        state = rng.standard_normal((L, 1, H)).astype(np.float32) * 0.5
        step_in = [encoded[:1, :, 3:4].numpy(), np.array([[5]], np.int32), np.array([1], np.int32), state, -state]
        step_out = dec(*[torch.from_numpy(a) for a in step_in])
        for i, a in enumerate(step_in):
            save_tensor(f"{out}/decoder.in{i}.pb", a)
        for i, a in enumerate(step_out):
            save_tensor(f"{out}/decoder.out{i}.pb", a.numpy())
        tokens = greedy(torch, dec, encoded[0, :, :int(lengths[0])], dims)
    with open(f"{out}/tokens.txt", "w") as f:
        for token, frame, duration in tokens:
            f.write(f"{token} {frame} {duration}\n")


def write_vocabulary(out, vocab):
    """Pieces of a letter and a number, every third marked as a word's
    start, then the blank; and the configuration the export carries."""
    with open(f"{out}/vocab.txt", "w") as f:
        for k in range(vocab):
            f.write(f"{'▁' if k % 3 == 0 else ''}{chr(97 + k % 26)}{k // 26 or ''} {k}\n")
        f.write(f"<blk> {vocab}\n")
    with open(f"{out}/config.json", "w") as f:
        json.dump({"model_type": "nemo-conformer-tdt", "features_size": 128, "subsampling_factor": 8}, f)


def quantize(source, target):
    """Rewrites every product with a weight as dynamic quantization does:
    the activation quantized to uint8 at run time, the weight stored as
    int8 with one symmetric scale, the product in integers, then scaled."""
    model = onnx.load(source)
    graph = model.graph
    weights = {t.name: t for t in graph.initializer}
    nodes, added = [], []
    for node in graph.node:
        weight = node.input[1] if len(node.input) > 1 else None
        if node.op_type not in ("MatMul", "Conv") or weight not in weights or \
                (node.op_type == "MatMul" and len(weights[weight].dims) != 2):
            nodes.append(node)
            continue
        w = numpy_helper.to_array(weights[weight])
        scale = np.float32(max(np.abs(w).max(), 1e-8) / 127.0)
        if node.op_type == "MatMul":
            q, zero = np.clip(np.round(w / scale), -127, 127).astype(np.int8), np.array(0, np.int8)
        else:
            # Convolution weights in uint8 about 128, the form ONNX Runtime's
            # CPU kernels of ConvInteger take.
            q, zero = np.clip(np.round(w / scale) + 128, 0, 255).astype(np.uint8), np.array(128, np.uint8)
        base = node.output[0]
        added += [numpy_helper.from_array(q, f"{weight}_quantized"),
                  numpy_helper.from_array(np.array(scale, np.float32), f"{weight}_scale"),
                  numpy_helper.from_array(zero, f"{weight}_zero_point")]
        x = node.input[0]
        nodes.append(helper.make_node("DynamicQuantizeLinear", [x], [f"{base}_xq", f"{base}_xs", f"{base}_xz"]))
        integer = f"{base}_integer"
        if node.op_type == "MatMul":
            nodes.append(helper.make_node("MatMulInteger", [f"{base}_xq", f"{weight}_quantized", f"{base}_xz",
                                                            f"{weight}_zero_point"], [integer]))
        else:
            attrs = {a.name: helper.get_attribute_value(a) for a in node.attribute}
            nodes.append(helper.make_node("ConvInteger", [f"{base}_xq", f"{weight}_quantized", f"{base}_xz",
                                                          f"{weight}_zero_point"], [integer], **attrs))
        nodes += [helper.make_node("Cast", [integer], [f"{base}_cast"], to=TensorProto.FLOAT),
                  helper.make_node("Mul", [f"{base}_xs", f"{weight}_scale"], [f"{base}_scale"])]
        if node.op_type == "Conv" and len(node.input) > 2:
            bias = numpy_helper.to_array(weights[node.input[2]])
            shape = [1, bias.size] + [1] * (len(w.shape) - 2)
            added.append(numpy_helper.from_array(bias.reshape(shape), f"{base}_bias"))
            nodes += [helper.make_node("Mul", [f"{base}_cast", f"{base}_scale"], [f"{base}_scaled"]),
                      helper.make_node("Add", [f"{base}_scaled", f"{base}_bias"], [base])]
        else:
            nodes.append(helper.make_node("Mul", [f"{base}_cast", f"{base}_scale"], [base]))
    used = {i for n in nodes for i in n.input}
    kept = [t for t in graph.initializer if t.name in used]
    del graph.node[:]
    graph.node.extend(nodes)
    del graph.initializer[:]
    graph.initializer.extend(kept + added)
    onnx.save(model, target)


def greedy(torch, dec, encoded, dims):
    """Token-and-duration greedy decoding, written plainly: at each frame the
    joint of the frame and the prediction of the last token; a token moves
    the prediction on, the duration the frame."""
    blank, L, H = dims["vocab"], dims["layers"], dims["pred"]
    h, c = torch.zeros(L, 1, H), torch.zeros(L, 1, H)
    last, t, emitted, result = blank, 0, 0, []
    frames = encoded.size(1)
    while t < frames:
        out, _, h2, c2 = dec(encoded[None, :, t:t + 1], torch.tensor([[last]], dtype=torch.int32),
                             torch.tensor([1], dtype=torch.int32), h, c)
        logits = out[0, 0, 0]
        token = int(torch.argmax(logits[:blank + 1]))
        duration = DURATIONS[int(torch.argmax(logits[blank + 1:]))]
        if token != blank:
            result.append((token, t, duration))
            last, h, c = token, h2, c2
            emitted += 1
        if duration > 0:
            t += duration
            emitted = 0
        elif token == blank or emitted == MAX_SYMBOLS:
            t += 1
            emitted = 0
    return result


def make_features(wav, out):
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
    power = spectrum.abs() ** 2
    banks = torchaudio.functional.melscale_fbanks(257, 0.0, 8000.0, 128, 16000, norm="slaney",
                                                  mel_scale="slaney").to(torch.float64)
    features = torch.log(banks.T @ power + 2.0 ** -24)
    mean = features.mean(dim=1, keepdim=True)
    spread = features.std(dim=1, keepdim=True) + 1e-5
    save_tensor(out, ((features - mean) / spread).numpy().astype(np.float32))


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "models":
        export_models(sys.argv[2], "--real-sizes" in sys.argv)
    elif what == "features":
        make_features(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
