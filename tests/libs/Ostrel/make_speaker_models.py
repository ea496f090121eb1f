#!/usr/bin/env python3
"""Makes the speaker-model fixtures of the Ostrel tests and benchmark.

    make_speaker_models.py models OUT [--real-sizes]
        Replicas of the two model families, built in PyTorch with random
        weights and exported with torch.onnx.export the way the published
        models are exported (opset 14, dynamic axes). PyTorch's own outputs
        are kept beside them as the reference:
          segmentation.onnx  input [1,1,160000] -> "output" [1,589,7]
          embedding.onnx     "feats" [1,T,80]   -> "embs" [1,512]
          <name>.opset<N>.onnx the same two exported at opsets 11, 13, 17
          energy.onnx        an energy-threshold segmentation graph
          <name>.in.pb / <name>.out.pb reference tensors (TensorProto)
    make_speaker_models.py operators OUT
        One small graph per operator kernel with random inputs and the
        outputs NumPy (or PyTorch for convolutions and recurrences) computes.
    make_speaker_models.py fbank WAV OUT
        Kaldi-compatible filter banks of a 16-bit WAV as torchaudio computes
        them, with the options of the speaker library, mean-normalised.
    make_speaker_models.py voices OUT WAV [WAV...]
        Small graphs for tests that run detection end to end, without PyTorch
        export: energy.onnx (speech where the short-time energy passes a
        threshold, as the replica of the same name), voices.onnx (a voice is
        the spread of each filter-bank band over time, centred between the
        voices of the given 16 kHz WAV files, so those voices point apart) and
        empty.onnx (an embedding with no values).
    make_speaker_models.py voices OUT --weighted WAV [WAV...]
        The same, for speech whose short regions vary with what is said: each
        WAV holds one voice, measured over half-second pieces (about as short
        as the regions detection measures), and each band is weighted by how
        far the voices lie apart in it against its variance within a voice.
    make_speaker_models.py unsupported OUT
        A valid graph of one operator our inference does not run
        (NonMaxSuppression), for tests of a model file that is refused.
"""
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, TensorProto

OPSET = 14


def save_tensor(path, array, name=""):
    t = numpy_helper.from_array(np.array(array, copy=True, order="C"), name)
    with open(path, "wb") as f:
        f.write(t.SerializeToString())


# ---------------------------------------------------------------- replicas

def replicas(real):
    import torch
    import torch.nn as nn
    import torch.nn.functional as F

    class SincFilters(nn.Module):
        """Band-pass filters computed from learnable cut-offs at every call,
        as the segmentation models do (cosine and sine halves)."""

        def __init__(self, n_filters, kernel, sample_rate=16000):
            super().__init__()
            half = n_filters // 2
            self.kernel = kernel
            low = torch.linspace(30.0, 6000.0, half)
            self.low_hz_ = nn.Parameter((low - 50.0).view(-1, 1))
            self.band_hz_ = nn.Parameter(torch.full((half, 1), 100.0) + torch.rand(half, 1) * 200)
            n_lin = torch.linspace(0, kernel / 2 - 1, steps=kernel // 2)
            self.register_buffer("window_", 0.54 - 0.46 * torch.cos(2 * np.pi * n_lin / kernel))
            n = (kernel - 1) / 2.0
            self.register_buffer("n_", 2 * np.pi * torch.arange(-n, 0).view(1, -1) / sample_rate)
            self.sample_rate = sample_rate

        def filters(self):
            low = 50.0 + torch.abs(self.low_hz_)
            high = torch.clamp(low + 50.0 + torch.abs(self.band_hz_), 50.0, self.sample_rate / 2)
            cos_left = (torch.sin(torch.matmul(high, self.n_)) - torch.sin(torch.matmul(low, self.n_))) / (self.n_ / 2)
            sin_left = (torch.cos(torch.matmul(low, self.n_)) - torch.cos(torch.matmul(high, self.n_))) / (self.n_ / 2)
            band = (high - low)[:, 0]
            outs = []
            # The cosine half is even and the sine half odd about the centre.
            for left, centre, sign in ((cos_left * self.window_, 2 * band.view(-1, 1), 1),
                                       (sin_left * self.window_, torch.zeros_like(band.view(-1, 1)), -1)):
                right = torch.flip(left, dims=[1])
                if sign < 0:
                    right = -right
                full = torch.cat([left, centre, right], dim=1) / (2 * band[:, None])
                outs.append(full)
            return torch.cat(outs, dim=0).view(-1, 1, self.kernel)

        def forward(self, x):
            return F.conv1d(x, self.filters(), stride=10)

    class Segmentation(nn.Module):
        def __init__(self, sinc, conv, hidden, layers, linear, classes=7):
            super().__init__()
            self.wav_norm = nn.InstanceNorm1d(1, affine=True)
            self.sinc = SincFilters(sinc, 251)
            self.convs = nn.ModuleList([nn.Conv1d(sinc, conv, 5), nn.Conv1d(conv, conv, 5)])
            self.norms = nn.ModuleList([nn.InstanceNorm1d(c, affine=True) for c in (sinc, conv, conv)])
            self.lstm = nn.LSTM(conv, hidden, num_layers=layers, bidirectional=True, batch_first=True,
                                dropout=0.0)
            self.linear = nn.ModuleList([nn.Linear(2 * hidden, linear), nn.Linear(linear, linear)])
            self.classifier = nn.Linear(linear, classes)

        def forward(self, waveforms):
            x = self.wav_norm(waveforms)
            x = torch.abs(self.sinc(x))
            x = F.leaky_relu(self.norms[0](F.max_pool1d(x, 3, 3)))
            for conv, norm in zip(self.convs, self.norms[1:]):
                x = F.leaky_relu(norm(F.max_pool1d(conv(x), 3, 3)))
            x = x.permute(0, 2, 1)
            x, _ = self.lstm(x)
            for linear in self.linear:
                x = F.leaky_relu(linear(x))
            return F.log_softmax(self.classifier(x), dim=-1)

    class ResBlock(nn.Module):
        def __init__(self, channels, stride):
            super().__init__()
            self.conv1 = nn.Conv2d(channels, channels, 3, stride=(stride, 1), padding=1, bias=False)
            self.bn1 = nn.BatchNorm2d(channels)
            self.conv2 = nn.Conv2d(channels, channels, 3, stride=1, padding=1, bias=False)
            self.bn2 = nn.BatchNorm2d(channels)
            self.shortcut = nn.Sequential()
            if stride != 1:
                self.shortcut = nn.Sequential(nn.Conv2d(channels, channels, 1, stride=(stride, 1), bias=False),
                                              nn.BatchNorm2d(channels))

        def forward(self, x):
            out = F.relu(self.bn1(self.conv1(x)))
            out = self.bn2(self.conv2(out))
            return F.relu(out + self.shortcut(x))

    class Head(nn.Module):
        def __init__(self, m):
            super().__init__()
            self.conv1 = nn.Conv2d(1, m, 3, padding=1, bias=False)
            self.bn1 = nn.BatchNorm2d(m)
            self.layer1 = nn.Sequential(ResBlock(m, 2), ResBlock(m, 1))
            self.layer2 = nn.Sequential(ResBlock(m, 2), ResBlock(m, 1))
            self.conv2 = nn.Conv2d(m, m, 3, stride=(2, 1), padding=1, bias=False)
            self.bn2 = nn.BatchNorm2d(m)
            self.out_channels = m * 10

        def forward(self, x):
            x = x.unsqueeze(1)
            out = F.relu(self.bn1(self.conv1(x)))
            out = self.layer2(self.layer1(out))
            out = F.relu(self.bn2(self.conv2(out)))
            shape = out.shape
            return out.reshape(shape[0], shape[1] * shape[2], shape[3])

    class ContextMask(nn.Module):
        def __init__(self, bn_channels, out_channels, kernel, dilation, reduction=2):
            super().__init__()
            self.local = nn.Conv1d(bn_channels, out_channels, kernel, padding=(kernel - 1) // 2 * dilation,
                                   dilation=dilation, bias=False)
            self.linear1 = nn.Conv1d(bn_channels, bn_channels // reduction, 1)
            self.linear2 = nn.Conv1d(bn_channels // reduction, out_channels, 1)

        @staticmethod
        def segment_pooling(x, seg_len=100):
            seg = F.avg_pool1d(x, kernel_size=seg_len, stride=seg_len, ceil_mode=True)
            shape = seg.shape
            seg = seg.unsqueeze(-1).expand(*shape, seg_len).reshape(*shape[:-1], -1)
            return seg[..., :x.shape[-1]]

        def forward(self, x):
            y = self.local(x)
            context = x.mean(-1, keepdim=True) + self.segment_pooling(x)
            m = torch.sigmoid(self.linear2(F.relu(self.linear1(context))))
            return y * m

    class DenseLayer(nn.Module):
        def __init__(self, channels, growth, bn_size, kernel, dilation):
            super().__init__()
            self.bn1 = nn.BatchNorm1d(channels)
            self.linear1 = nn.Conv1d(channels, bn_size * growth, 1, bias=False)
            self.bn2 = nn.BatchNorm1d(bn_size * growth)
            self.cam = ContextMask(bn_size * growth, growth, kernel, dilation)

        def forward(self, x):
            y = self.linear1(F.relu(self.bn1(x)))
            return torch.cat([x, self.cam(F.relu(self.bn2(y)))], dim=1)

    class StatsPool(nn.Module):
        def forward(self, x):
            mean = x.mean(dim=-1)
            std = torch.sqrt(torch.var(x, dim=-1, unbiased=True) + 1e-7)
            return torch.cat([mean.flatten(start_dim=1), std.flatten(start_dim=1)], dim=1)

    class CamPlus(nn.Module):
        def __init__(self, m, growth, bn_size, init_channels, blocks, embedding=512):
            super().__init__()
            self.head = Head(m)
            channels = self.head.out_channels
            layers = [nn.Conv1d(channels, init_channels, 5, stride=2, padding=2, bias=False),
                      nn.BatchNorm1d(init_channels), nn.ReLU()]
            channels = init_channels
            for count, kernel, dilation in blocks:
                for _ in range(count):
                    layers.append(DenseLayer(channels, growth, bn_size, kernel, dilation))
                    channels += growth
                layers += [nn.BatchNorm1d(channels), nn.ReLU(), nn.Conv1d(channels, channels // 2, 1, bias=False)]
                channels //= 2
            layers += [nn.BatchNorm1d(channels), nn.ReLU()]
            self.xvector = nn.Sequential(*layers)
            self.stats = StatsPool()
            self.dense = nn.Conv1d(channels * 2, embedding, 1, bias=False)
            self.dense_bn = nn.BatchNorm1d(embedding, affine=False)

        def forward(self, feats):
            x = feats.permute(0, 2, 1)
            x = self.xvector(self.head(x))
            x = self.stats(x).unsqueeze(-1)
            return self.dense_bn(self.dense(x)).squeeze(-1)

    class Energy(nn.Module):
        """Speech where the short-time energy passes a threshold."""

        def forward(self, waveforms):
            power = F.avg_pool1d(waveforms * waveforms, 1442, 270)
            level = torch.log(power + 1.0)
            scores = torch.cat([10.0 - level, level - 10.0], dim=1)
            return scores.permute(0, 2, 1)

    def randomise(model):
        g = torch.Generator().manual_seed(1234)
        with torch.no_grad():
            for name, p in model.named_parameters():
                if "low_hz_" in name or "band_hz_" in name:
                    continue
                p.copy_(torch.randn(p.shape, generator=g) * (1.0 / max(1, p.shape[-1]) ** 0.5))
            for name, b in model.named_buffers():
                if name.endswith("running_mean"):
                    b.copy_(torch.randn(b.shape, generator=g) * 0.1)
                elif name.endswith("running_var"):
                    b.copy_(torch.rand(b.shape, generator=g) + 0.5)
        return model.eval()

    if real:
        seg = Segmentation(80, 60, 128, 4, 128)
        emb = CamPlus(32, 32, 4, 128, [(12, 3, 1), (24, 3, 2), (16, 3, 2)])
    else:
        seg = Segmentation(16, 8, 16, 2, 16)
        emb = CamPlus(8, 8, 2, 16, [(2, 3, 1), (2, 3, 2)])
    return torch, randomise(seg), randomise(emb), Energy().eval()


# The published models are exported at opset 14; the others are the ones a
# later export of the same families may use.
OTHER_OPSETS = (11, 13, 17)


def export(torch, model, args, path, inputs, outputs, axes, other_opsets=OTHER_OPSETS):
    torch.onnx.export(model, args, path, opset_version=OPSET, input_names=inputs, output_names=outputs,
                      dynamic_axes=axes, do_constant_folding=True)
    onnx.checker.check_model(onnx.load(path))
    for opset in other_opsets:
        other = path.replace(".onnx", f".opset{opset}.onnx")
        torch.onnx.export(model, args, other, opset_version=opset, input_names=inputs, output_names=outputs,
                          dynamic_axes=axes, do_constant_folding=True)
        onnx.checker.check_model(onnx.load(other))


def make_models(out, real):
    torch, seg, emb, energy = replicas(real)
    os.makedirs(out, exist_ok=True)
    g = torch.Generator().manual_seed(99)
    with torch.no_grad():
        wave = torch.randn(1, 1, 160000, generator=g) * 3000.0
        export(torch, seg, (wave,), f"{out}/segmentation.onnx", ["input_values"], ["output"],
               {"input_values": {0: "batch", 2: "samples"}, "output": {0: "batch", 1: "frames"}})
        save_tensor(f"{out}/segmentation.in.pb", wave.numpy())
        save_tensor(f"{out}/segmentation.out.pb", seg(wave).numpy())

        export(torch, emb, (torch.randn(1, 200, 80, generator=g),), f"{out}/embedding.onnx", ["feats"], ["embs"],
               {"feats": {0: "B", 1: "T"}, "embs": {0: "B"}})
        for frames in (98, 200, 523):
            feats = torch.randn(1, frames, 80, generator=g)
            save_tensor(f"{out}/embedding_{frames}.in.pb", feats.numpy())
            save_tensor(f"{out}/embedding_{frames}.out.pb", emb(feats).numpy())

        export(torch, energy, (wave,), f"{out}/energy.onnx", ["waveform"], ["output"],
               {"waveform": {0: "batch", 2: "samples"}, "output": {0: "batch", 1: "frames"}}, other_opsets=())


# --------------------------------------------------------------- operators

def make_operators(out):
    import torch
    import torch.nn.functional as F

    rng = np.random.default_rng(5)
    os.makedirs(out, exist_ok=True)
    names = []

    def r(*shape):
        return rng.standard_normal(shape).astype(np.float32)

    def case(name, op, inputs, expected, attrs=None, constants=None, outputs=1, opset=OPSET):
        """inputs: list of arrays fed at run time; constants: name->array
        given as initializers after the runtime inputs."""
        attrs = attrs or {}
        constants = constants or []
        in_names = [f"x{i}" for i in range(len(inputs))]
        init = []
        all_names = list(in_names)
        for i, c in enumerate(constants):
            if c is None:
                all_names.append("")
                continue
            cname = f"c{i}"
            init.append(numpy_helper.from_array(np.asarray(c), cname))
            all_names.append(cname)
        out_names = [f"y{i}" for i in range(outputs)]
        node = helper.make_node(op, all_names, out_names, **attrs)
        graph = helper.make_graph(
            [node], name,
            [helper.make_tensor_value_info(n, onnx.mapping.NP_TYPE_TO_TENSOR_TYPE[np.dtype(a.dtype)], list(a.shape))
             for n, a in zip(in_names, inputs)],
            [helper.make_tensor_value_info(n, onnx.mapping.NP_TYPE_TO_TENSOR_TYPE[np.asarray(e).dtype],
                                           list(np.asarray(e).shape))
             for n, e in zip(out_names, expected if isinstance(expected, (list, tuple)) else [expected])],
            init)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
        folder = f"{out}/{name}"
        os.makedirs(folder, exist_ok=True)
        onnx.save(model, f"{folder}/model.onnx")
        for i, a in enumerate(inputs):
            save_tensor(f"{folder}/in{i}.pb", a)
        if not isinstance(expected, (list, tuple)):
            expected = [expected]
        for i, e in enumerate(expected):
            save_tensor(f"{folder}/out{i}.pb", np.asarray(e))
        names.append(name)

    a, b = r(2, 3, 4), r(3, 1)
    for op, fn in (("Add", np.add), ("Sub", np.subtract), ("Mul", np.multiply), ("Div", np.divide)):
        case(f"{op}_broadcast", op, [a, b], fn(a, b))
        case(f"{op}_scalar", op, [a, np.float32(1.5).reshape(())], fn(a, np.float32(1.5)))
        case(f"{op}_empty", op, [r(0, 4), r(4)], fn(r(0, 4), r(4)))
    # Large enough to be split over the threads: many broadcast rows, and
    # one run long enough to be cut into pieces.
    big, column = r(4, 64, 300), r(64, 1)
    case("Add_split_over_threads", "Add", [big, column], big + column)
    long_run = r(100000)
    case("Mul_long_run_in_pieces", "Mul", [long_run, np.float32(0.5).reshape(())], long_run * np.float32(0.5))
    # Broadcast on either side or both, so every inner-loop layout runs.
    c, d = r(2, 3, 1), r(2, 1, 4)
    case("Sub_broadcast_first", "Sub", [c, a], c - a)
    case("Sub_broadcast_both", "Sub", [b, d], b - d)
    for op, fn in (("Abs", np.abs), ("Sin", np.sin), ("Cos", np.cos), ("Relu", lambda x: np.maximum(x, 0)),
                   ("Sigmoid", lambda x: 1 / (1 + np.exp(-x)))):
        case(f"{op}", op, [a], fn(a).astype(np.float32))
    pos = np.abs(a) + 0.01
    case("Sqrt", "Sqrt", [pos], np.sqrt(pos))
    case("Log", "Log", [pos], np.log(pos))
    case("Clip", "Clip", [a], np.clip(a, -0.5, 0.7), constants=[np.float32(-0.5), np.float32(0.7)])
    case("LeakyRelu", "LeakyRelu", [a], np.where(a > 0, a, 0.01 * a), {"alpha": 0.01})
    for axis in (-1, 1):
        x = a - a.max(axis=axis, keepdims=True)
        case(f"LogSoftmax_{axis}", "LogSoftmax", [a], x - np.log(np.exp(x).sum(axis=axis, keepdims=True)),
             {"axis": axis})
    m1, m2 = r(2, 3, 5), r(5, 4)
    case("MatMul_batched", "MatMul", [m1, m2], m1 @ m2)
    v = r(5)
    case("MatMul_matrix_vector", "MatMul", [m1, v], m1 @ v)
    m3 = r(2, 5, 3)
    case("MatMul_both_batched", "MatMul", [m1, m3], m1 @ m3)
    ga, gb, gc = r(3, 5), r(4, 5), r(4)
    case("Transpose", "Transpose", [a], a.transpose(2, 0, 1), {"perm": [2, 0, 1]})
    case("Transpose_default", "Transpose", [a], a.transpose())
    case("Transpose_rows_kept", "Transpose", [a], a.transpose(1, 0, 2), {"perm": [1, 0, 2]})
    # Matrices larger than the copy's tiles, partly filling the last ones.
    mats = r(3, 20, 37)
    case("Transpose_batched_matrices", "Transpose", [mats], mats.transpose(0, 2, 1), {"perm": [0, 2, 1]})
    case("Pad_constant", "Pad", [x1 := r(2, 3, 5)], np.pad(x1, ((0, 0), (1, 0), (2, 3))),
         {"mode": "constant"}, constants=[np.array([0, 1, 2, 0, 0, 3], np.int64)])
    case("Clip_min_only", "Clip", [a], np.maximum(a, -0.2), constants=[np.float32(-0.2), None])
    case("Reshape", "Reshape", [a], a.reshape(4, -1), constants=[np.array([4, -1], np.int64)])
    case("Reshape_zero", "Reshape", [a], a.reshape(2, 12), constants=[np.array([0, -1], np.int64)])
    c2 = r(2, 1, 4)
    case("Concat_axis1", "Concat", [a, c2], np.concatenate([a, c2], axis=1), {"axis": 1})
    case("Concat_negative", "Concat", [a, a], np.concatenate([a, a], axis=-1), {"axis": -1})
    case("Slice", "Slice", [a], a[:, 1:3, ::2],
         constants=[np.array([1, 0], np.int64), np.array([3, 100], np.int64), np.array([1, 2], np.int64),
                    np.array([1, 2], np.int64)])
    case("Slice_reverse", "Slice", [a], a[:, :, ::-1],
         constants=[np.array([-1], np.int64), np.array([-(2 ** 62)], np.int64), np.array([2], np.int64),
                    np.array([-1], np.int64)])
    case("Slice_clamped_end", "Slice", [a], a[..., :3],
         constants=[np.array([0], np.int64), np.array([3], np.int64), np.array([-1], np.int64)])
    s = r(2, 1, 3, 1)
    case("Squeeze_axes", "Squeeze", [s], s.reshape(2, 3), constants=[np.array([1, -1], np.int64)])
    case("Squeeze_all", "Squeeze", [s], s.reshape(2, 3))
    case("Unsqueeze_negative", "Unsqueeze", [a], a[..., None], constants=[np.array([-1], np.int64)])
    case("Unsqueeze_two", "Unsqueeze", [a], a[None, ..., None], constants=[np.array([0, 4], np.int64)])
    case("Expand", "Expand", [b], np.broadcast_to(b, (2, 3, 4)).copy(), constants=[np.array([2, 1, 4], np.int64)])
    case("Expand_shorter_shape", "Expand", [a], a.copy(), constants=[np.array([4], np.int64)])
    case("Shape", "Shape", [a], np.array(a.shape, np.int64))
    case("Gather_scalar", "Gather", [np.array([5, 6, 7], np.int64)], np.array(7, np.int64),
         constants=[np.array(-1, np.int64)])
    case("Gather_axis1", "Gather", [a], a[:, [2, 0]], {"axis": 1}, constants=[np.array([2, 0], np.int64)])
    case("ReduceMean_keep", "ReduceMean", [a], a.mean(axis=-1, keepdims=True), {"axes": [-1], "keepdims": 1})
    case("ReduceMean_drop", "ReduceMean", [a], a.mean(axis=(0, 2)), {"axes": [0, 2], "keepdims": 0})
    case("ReduceMean_middle", "ReduceMean", [a], a.mean(axis=1), {"axes": [1], "keepdims": 0})
    case("ReduceProd_int", "ReduceProd", [np.array([3, 4, 5], np.int64)], np.array(60, np.int64), {"keepdims": 0})
    case("Cast_int_to_float", "Cast", [np.array([3, -4], np.int64)], np.array([3, -4], np.float32),
         {"to": TensorProto.FLOAT})
    case("Cast_float_to_int", "Cast", [np.array([3.7, -4.2], np.float32)], np.array([3, -4], np.int64),
         {"to": TensorProto.INT64})
    case("ConstantOfShape", "ConstantOfShape", [np.array([2, 3], np.int64)], np.full((2, 3), 0.5, np.float32),
         {"value": numpy_helper.from_array(np.array([0.5], np.float32))})
    case("Equal", "Equal", [np.array([1, 2, 3], np.int64), np.array([1, 0, 3], np.int64)],
         np.array([True, False, True]))
    case("Where", "Where", [np.array([True, False, True]), np.array([1, 2, 3], np.int64),
                            np.array([9, 9, 9], np.int64)], np.array([1, 9, 3], np.int64))
    mask = np.array([[True], [False], [True]])
    case("Where_broadcast", "Where", [mask, a, np.float32(-1).reshape(())], np.where(mask, a, np.float32(-1)))

    t = torch.from_numpy
    x1, w1, b1 = r(2, 3, 20), r(4, 3, 5), r(4)
    case("MaxPool1d_ceil", "MaxPool", [x1], F.max_pool1d(t(x1), 3, 3, ceil_mode=True).numpy(),
         {"kernel_shape": [3], "strides": [3], "ceil_mode": 1})
    case("Conv1d_stride_pad_dilation", "Conv", [x1],
         F.conv1d(t(x1), t(w1), t(b1), stride=2, padding=3, dilation=2).numpy(),
         {"strides": [2], "pads": [3, 3], "dilations": [2], "kernel_shape": [5]}, constants=[w1, b1])
    case("Conv1d_no_bias", "Conv", [x1], F.conv1d(t(x1), t(w1)).numpy(), constants=[w1])
    x2, w2 = r(1, 2, 9, 7), r(3, 2, 3, 3)
    case("Conv2d_stride21", "Conv", [x2], F.conv2d(t(x2), t(w2), stride=(2, 1), padding=1).numpy(),
         {"strides": [2, 1], "pads": [1, 1, 1, 1]}, constants=[w2])
    # Long enough that the column matrix is built in several blocks.
    x6, w6 = r(1, 16, 40, 1000), r(4, 16, 3, 3) * np.float32(0.1)
    case("Conv2d_long_input_in_blocks", "Conv", [x6], F.conv2d(t(x6), t(w6), padding=1).numpy(),
         {"pads": [1, 1, 1, 1]}, constants=[w6])
    # Stride 1 along the last axis: the columns are read from the image as
    # the product goes, with padding, dilation, partial panels and a batch.
    case("Conv1d_stride1_pad_dilation", "Conv", [x1],
         F.conv1d(t(x1), t(w1), t(b1), padding=4, dilation=2).numpy(),
         {"pads": [4, 4], "dilations": [2], "kernel_shape": [5]}, constants=[w1, b1])
    x7, w7, b7 = r(2, 3, 11, 45), r(5, 3, 3, 2), r(5)
    case("Conv2d_dilated_uneven_pads", "Conv", [x7],
         F.conv2d(F.pad(t(x7), (1, 3, 2, 0)), t(w7), t(b7), dilation=(2, 3)).numpy(),
         {"pads": [2, 1, 0, 3], "dilations": [2, 3]}, constants=[w7, b7])
    # Few positions and many filters (not a whole number of the kernel's
    # row tiles): the filters are shared out over the threads.
    x8, w8, b8, w9 = r(1, 128, 150), r(45, 128, 3) * np.float32(0.1), r(45), r(45, 128, 1) * np.float32(0.1)
    case("Conv1d_filters_over_threads", "Conv", [x8], F.conv1d(t(x8), t(w8), t(b8), padding=2, dilation=2).numpy(),
         {"pads": [2, 2], "dilations": [2], "kernel_shape": [3]}, constants=[w8, b8])
    case("Conv1d_pointwise_filters_over_threads", "Conv", [x8], F.conv1d(t(x8), t(w9)).numpy(), constants=[w9])
    x3, w3 = r(1, 1, 600), r(3, 1, 251)
    case("Conv1d_sinc_shaped", "Conv", [x3], F.conv1d(t(x3), t(w3), stride=10).numpy(),
         {"strides": [10]}, constants=[w3])
    # A stride below the kernel's width, uneven padding and a batch: the
    # input is taken apart into its phases, a kernel not a whole number of
    # strides wide.
    x10, w10, b10 = r(2, 3, 47), r(5, 3, 8), r(5)
    case("Conv1d_stride_into_phases", "Conv", [x10],
         F.conv1d(F.pad(t(x10), (2, 5)), t(w10), t(b10), stride=3).numpy(),
         {"strides": [3], "pads": [2, 5], "kernel_shape": [8]}, constants=[w10, b10])
    case("MaxPool1d", "MaxPool", [x1], F.max_pool1d(t(x1), 3, 3).numpy(), {"kernel_shape": [3], "strides": [3]})
    case("AveragePool_ceil_short_input", "AveragePool", [x1],
         F.avg_pool1d(t(x1), 100, 100, ceil_mode=True).numpy(),
         {"kernel_shape": [100], "strides": [100], "ceil_mode": 1})
    x4 = r(2, 3, 250)
    case("AveragePool_ceil_partial", "AveragePool", [x4], F.avg_pool1d(t(x4), 100, 100, ceil_mode=True).numpy(),
         {"kernel_shape": [100], "strides": [100], "ceil_mode": 1})
    sc, bi = r(3), r(3)
    case("InstanceNormalization", "InstanceNormalization", [x1],
         F.instance_norm(t(x1), weight=t(sc), bias=t(bi), eps=1e-5).numpy(), {"epsilon": 1e-5},
         constants=[sc, bi])
    mean, var = r(3), np.abs(r(3)) + 0.5
    case("BatchNormalization", "BatchNormalization", [x1],
         F.batch_norm(t(x1), t(mean), t(var), t(sc), t(bi), eps=1e-5).numpy(), {"epsilon": 1e-5},
         constants=[sc, bi, mean, var])
    x5 = r(2, 4, 6, 3)
    case("BatchNormalization_2d", "BatchNormalization", [x5],
         F.batch_norm(t(x5), t(r(4) * 0 + mean[0]), t(np.ones(4, np.float32)), None, None).numpy(),
         {"epsilon": 1e-5}, constants=[np.ones(4, np.float32), np.zeros(4, np.float32),
                                       np.full(4, mean[0], np.float32), np.ones(4, np.float32)])

    # LSTM against PyTorch: one bidirectional layer, ONNX gate order i, o, f, c.
    seq, batch, inp, hid = 7, 2, 3, 4
    lstm = torch.nn.LSTM(inp, hid, bidirectional=True)
    xs = r(seq, batch, inp)
    with torch.no_grad():
        y, (hn, cn) = lstm(t(xs))

    def reorder(w):
        i, f, g, o = np.split(w, 4, axis=0)
        return np.concatenate([i, o, f, g], axis=0)
    W = np.stack([reorder(lstm.weight_ih_l0.detach().numpy()), reorder(lstm.weight_ih_l0_reverse.detach().numpy())])
    R = np.stack([reorder(lstm.weight_hh_l0.detach().numpy()), reorder(lstm.weight_hh_l0_reverse.detach().numpy())])
    B = np.stack([np.concatenate([reorder(lstm.bias_ih_l0.detach().numpy()), reorder(lstm.bias_hh_l0.detach().numpy())]),
                  np.concatenate([reorder(lstm.bias_ih_l0_reverse.detach().numpy()),
                                  reorder(lstm.bias_hh_l0_reverse.detach().numpy())])])
    Y = y.numpy().reshape(seq, batch, 2, hid).transpose(0, 2, 1, 3)
    h0 = np.zeros((2, batch, hid), np.float32)
    case("LSTM_bidirectional", "LSTM", [xs], [Y, hn.numpy(), cn.numpy()],
         {"hidden_size": hid, "direction": "bidirectional"},
         constants=[W.astype(np.float32), R.astype(np.float32), B.astype(np.float32), None, h0, h0], outputs=3)

    # The operators of later exports of both families, against PyTorch, in
    # the forms of the opsets that define them differently.
    tt = lambda v: torch.from_numpy(np.ascontiguousarray(v))
    n = lambda v: v.detach().numpy() if hasattr(v, "detach") else np.asarray(v)
    case("Neg", "Neg", [a], n(torch.neg(tt(a))))
    case("Neg_int", "Neg", [np.array([3, -4, 0], np.int64)], np.array([-3, 4, 0], np.int64))
    for axis in (0, 1, 2, -1):
        case(f"Flatten_axis{axis}".replace("-", "minus"), "Flatten", [a],
             n(tt(a).reshape(int(np.prod(a.shape[:axis % a.ndim])), -1)), {"axis": axis})
    case("Identity", "Identity", [a], a.copy())
    case("Dropout_inference", "Dropout", [a], n(F.dropout(tt(a), 0.3, training=False)),
         constants=[np.float32(0.3)])
    case("Dropout_attribute_with_mask", "Dropout", [a], [a.copy(), np.ones(a.shape, bool)], {"ratio": 0.5},
         outputs=2, opset=11)
    for op, fn in (("Tanh", torch.tanh), ("Exp", torch.exp), ("Erf", torch.erf)):
        case(op, op, [a], n(fn(tt(a))))
    for axis in (-1, 1):
        case(f"Softmax_{axis}".replace("-", "minus"), "Softmax", [a], n(torch.softmax(tt(a), axis)),
             {"axis": axis})
    # Before opset 13 both softmaxes run over the dimensions from the axis on.
    case("Softmax_opset11_rows", "Softmax", [a], n(torch.softmax(tt(a).reshape(2, 12), 1).reshape(a.shape)),
         {"axis": 1}, opset=11)
    case("LogSoftmax_opset11_rows", "LogSoftmax", [a],
         n(torch.log_softmax(tt(a).reshape(2, 12), 1).reshape(a.shape)), {"axis": 1}, opset=11)
    case("Pow_square", "Pow", [a], n(torch.pow(tt(a), 2.0)), constants=[np.float32(2.0)])
    case("Pow_broadcast", "Pow", [pos, np.array([0.5, 1.5, -1.0, 3.0], np.float32)],
         n(torch.pow(tt(pos), tt(np.array([0.5, 1.5, -1.0, 3.0], np.float32)))))
    case("Pow_integer_exponent", "Pow", [a], n(torch.pow(tt(a), 3)), constants=[np.int64(3)])
    e1, e2 = r(3, 1), r(4)
    case("Max_three_broadcast", "Max", [a, e1, e2], n(torch.maximum(torch.maximum(tt(a), tt(e1)), tt(e2))))
    case("Min_two", "Min", [a, e1], n(torch.minimum(tt(a), tt(e1))))
    case("Max_int", "Max", [np.array([1, 5, -2], np.int64), np.array([3, 0, -1], np.int64)],
         np.array([3, 5, -1], np.int64))
    case("ReduceSum_axes_input", "ReduceSum", [a], n(torch.sum(tt(a), dim=(0, 2), keepdim=True)),
         constants=[np.array([0, 2], np.int64)])
    case("ReduceSum_axes_attribute", "ReduceSum", [a], n(torch.sum(tt(a), dim=-1)), {"axes": [-1], "keepdims": 0},
         opset=11)
    case("ReduceSum_no_axes_noop", "ReduceSum", [a], a.copy(), {"noop_with_empty_axes": 1})
    case("ReduceSum_no_axes_all", "ReduceSum", [a], n(torch.sum(tt(a), dim=(0, 1, 2), keepdim=True)))
    case("ReduceMax_middle", "ReduceMax", [a], n(torch.amax(tt(a), dim=1)), {"axes": [1], "keepdims": 0})
    case("ReduceMax_int", "ReduceMax", [np.array([[1, 9], [7, 3]], np.int64)], np.array([[9], [7]], np.int64),
         {"axes": [1]})
    case("ReduceMin_middle", "ReduceMin", [a], n(torch.amin(tt(a), dim=1)), {"axes": [1], "keepdims": 0})
    case("ReduceMin_int_all", "ReduceMin", [np.array([3, 1, 2], np.int64)], np.array(1, np.int64), {"keepdims": 0})
    # Whole rows by one index, single elements by full tuples (negative ones
    # counted from the end), and no tuple at all, as a scripted loop's first
    # turn writes none.
    sd = r(4, 3, 2)
    rows = sd.copy()
    rows[[2, 0]] = (su := r(2, 3, 2))
    case("ScatterND_rows", "ScatterND", [sd, np.array([[2], [0]], np.int64), su], rows, opset=17)
    points = sd.copy()
    pu = r(2, 2)
    points[1, -1], points[3, 0] = pu[0], pu[1]
    case("ScatterND_points_negative", "ScatterND", [sd, np.array([[[1, -1]], [[3, 0]]], np.int64),
                                                    pu.reshape(2, 1, 2)], points, opset=17)
    case("ScatterND_no_tuples", "ScatterND", [sd, np.zeros((0, 2), np.int64), r(0, 2)], sd.copy(), opset=17)
    ints = np.arange(6, dtype=np.int64).reshape(3, 2)
    ints_out = ints.copy()
    ints_out[1] = [40, 50]
    case("ScatterND_int", "ScatterND", [ints, np.array([[1]], np.int64), np.array([[40, 50]], np.int64)], ints_out,
         opset=17)
    case("Split_sizes_input", "Split", [a], [n(p) for p in torch.split(tt(a), [1, 3], dim=2)], {"axis": 2},
         constants=[np.array([1, 3], np.int64)], outputs=2)
    case("Split_sizes_attribute", "Split", [a], [n(p) for p in torch.split(tt(a), [2, 1], dim=1)],
         {"axis": 1, "split": [2, 1]}, outputs=2, opset=11)
    case("Split_equal_parts", "Split", [a], [n(p) for p in torch.chunk(tt(a), 2, dim=-1)], {"axis": -1}, outputs=2)
    case("Range_float", "Range", [np.float32(0.5).reshape(()), np.float32(3.0).reshape(()),
                                  np.float32(0.75).reshape(())], n(torch.arange(0.5, 3.0, 0.75)))
    case("Range_int_down", "Range", [np.int64(10).reshape(()), np.int64(1).reshape(()), np.int64(-3).reshape(())],
         n(torch.arange(10, 1, -3)))
    case("Range_empty", "Range", [np.int64(5).reshape(()), np.int64(1).reshape(()), np.int64(1).reshape(())],
         np.zeros(0, np.int64))
    case("Tile", "Tile", [a], n(tt(a).repeat(1, 2, 3)), constants=[np.array([1, 2, 3], np.int64)])
    ga2, gb2 = r(5, 3), r(4, 5)
    case("Gemm_transposed_with_bias", "Gemm", [ga, gb], n(0.5 * tt(ga) @ tt(gb).T + 2.0 * tt(gc)),
         {"transB": 1, "alpha": 0.5, "beta": 2.0}, constants=[gc])
    case("Gemm_transposed_a_no_bias", "Gemm", [ga2, gb2.T.copy()], n(tt(ga2).T @ tt(gb2.T.copy())), {"transA": 1})
    case("Gemm_row_bias", "Gemm", [ga, gb.T.copy()], n(tt(ga) @ tt(gb.T.copy()) + 1.0),
         constants=[np.ones((3, 1), np.float32)])
    case("Squeeze_axes_attribute", "Squeeze", [s], s.reshape(2, 3), {"axes": [1, -1]}, opset=11)
    case("Unsqueeze_axes_attribute", "Unsqueeze", [a], a[None, ..., None], {"axes": [0, 4]}, opset=11)

    # The operators of the transducer's export (opset 17): normalisation over
    # the last axis, masks from comparisons and logic, depthwise convolutions.
    ln_scale, ln_bias = r(4), r(4)
    ln = F.layer_norm(tt(a), (4,), tt(ln_scale), tt(ln_bias), 1e-5)
    case("LayerNormalization_last_axis", "LayerNormalization", [a], n(ln), {"axis": -1, "epsilon": 1e-5},
         constants=[ln_scale, ln_bias], opset=17)
    ln2 = F.layer_norm(tt(a), (3, 4), tt(np.ones((3, 4), np.float32)), None, 1e-3)
    case("LayerNormalization_two_axes_no_bias", "LayerNormalization", [a], n(ln2), {"axis": 1, "epsilon": 1e-3},
         constants=[np.ones((3, 4), np.float32)], opset=17)
    lengths, positions = np.array([[3], [0], [5]], np.int64), np.arange(4, dtype=np.int64)
    for op, fn in (("Less", np.less), ("Greater", np.greater), ("LessOrEqual", np.less_equal),
                   ("GreaterOrEqual", np.greater_equal)):
        case(f"{op}_int_broadcast", op, [positions, lengths], fn(positions, lengths), opset=17)
        case(f"{op}_float", op, [a, b], fn(a, b), opset=17)
    p1, p2 = rng.random((3, 4)) > 0.5, rng.random((1, 4)) > 0.5
    for op, fn in (("And", np.logical_and), ("Or", np.logical_or), ("Xor", np.logical_xor)):
        case(f"{op}_broadcast", op, [p1, p2], fn(p1, p2), opset=17)
    case("Not", "Not", [p1], np.logical_not(p1), opset=17)
    case("Floor", "Floor", [a * 3], np.floor(a * 3), opset=17)
    case("Ceil", "Ceil", [a * 3], np.ceil(a * 3), opset=17)
    case("Cast_float_to_int32", "Cast", [np.array([3.7, -4.2], np.float32)], np.array([3, -4], np.int32),
         {"to": TensorProto.INT32}, opset=17)
    case("Cast_int32_to_int64", "Cast", [np.array([7, -2], np.int32)], np.array([7, -2], np.int64),
         {"to": TensorProto.INT64}, opset=17)
    xd, wd, bd = r(2, 6, 15), r(6, 1, 9), r(6)
    case("Conv1d_depthwise", "Conv", [xd], n(F.conv1d(tt(xd), tt(wd), tt(bd), padding=4, groups=6)),
         {"group": 6, "pads": [4, 4], "kernel_shape": [9]}, constants=[wd, bd], opset=17)
    xd2, wd2 = r(1, 4, 9, 11), r(4, 1, 3, 3)
    case("Conv2d_depthwise_stride2", "Conv", [xd2],
         n(F.conv2d(tt(xd2), tt(wd2), stride=2, padding=1, groups=4)),
         {"group": 4, "strides": [2, 2], "pads": [1, 1, 1, 1], "kernel_shape": [3, 3]}, constants=[wd2], opset=17)

    # Dynamic quantization: activations to uint8 with the range they hold,
    # products of uint8 activations and int8 weights summed exactly.
    def quantize(x):
        low, high = min(np.float32(0), x.min()), max(np.float32(0), x.max())
        scale = np.float32((high - low) / np.float32(255))
        zero = np.uint8(np.clip(np.round(-low / scale), 0, 255))
        return np.clip(np.round(x / scale) + zero, 0, 255).astype(np.uint8), np.array(scale, np.float32), \
            np.array(zero, np.uint8)
    qx = r(3, 7, 5) * 4
    case("DynamicQuantizeLinear", "DynamicQuantizeLinear", [qx], list(quantize(qx)), outputs=3, opset=17)
    positive = np.abs(qx) + 0.5
    case("DynamicQuantizeLinear_positive", "DynamicQuantizeLinear", [positive], list(quantize(positive)),
         outputs=3, opset=17)
    case("DynamicQuantizeLinear_zeros", "DynamicQuantizeLinear", [np.zeros((2, 3), np.float32)],
         [np.zeros((2, 3), np.uint8), np.array(0, np.float32), np.array(0, np.uint8)], outputs=3, opset=17)
    ua = rng.integers(0, 256, (2, 9, 37)).astype(np.uint8)
    sb = rng.integers(-128, 128, (37, 35)).astype(np.int8)
    za, zb = np.uint8(131), rng.integers(-5, 5, 35).astype(np.int8)
    wide = lambda v: v.astype(np.int32)
    case("MatMulInteger_batched_zero_points", "MatMulInteger", [ua],
         (wide(ua) - wide(za)) @ (wide(sb) - wide(zb)), constants=[sb, np.array(za), zb], opset=17)
    case("MatMulInteger_no_zero_points", "MatMulInteger", [ua[0], sb], wide(ua[0]) @ wide(sb), opset=17)
    # The extremes: every product at its largest, over a long depth.
    big_a, big_b = np.full((3, 301), 255, np.uint8), np.full((301, 5), -128, np.int8)
    case("MatMulInteger_extremes", "MatMulInteger", [big_a, big_b], (wide(big_a) - 0) @ wide(big_b),
         constants=[np.array(np.uint8(0)), np.array(np.int8(0))], opset=17)

    def conv_integer(x, w, zx, zw, **kw):
        y = F.conv1d if x.ndim == 3 else F.conv2d
        return n(y(torch.from_numpy(x.astype(np.float64) - float(zx)),
                   torch.from_numpy(w.astype(np.float64) - float(zw)), **kw)).round().astype(np.int32)
    cx = rng.integers(0, 256, (2, 6, 13)).astype(np.uint8)
    cw = rng.integers(-128, 128, (4, 6, 1)).astype(np.int8)
    case("ConvInteger_pointwise", "ConvInteger", [cx], conv_integer(cx, cw, 17, 0),
         constants=[cw, np.array(np.uint8(17))], opset=17)
    cw3 = rng.integers(-128, 128, (6, 1, 9)).astype(np.int8)
    case("ConvInteger_depthwise_padded", "ConvInteger", [cx], conv_integer(cx, cw3, 90, 3, padding=4, groups=6),
         {"group": 6, "pads": [4, 4]}, constants=[cw3, np.array(np.uint8(90)), np.array(np.int8(3))], opset=17)
    cx2 = rng.integers(0, 256, (1, 3, 9, 8)).astype(np.uint8)
    cw2 = rng.integers(-128, 128, (5, 3, 3, 3)).astype(np.int8)
    case("ConvInteger_2d_stride2", "ConvInteger", [cx2], conv_integer(cx2, cw2, 128, 0, stride=2, padding=1),
         {"strides": [2, 2], "pads": [1, 1, 1, 1]}, constants=[cw2, np.array(np.uint8(128))], opset=17)
    cw4 = rng.integers(-128, 128, (3, 1, 3, 3)).astype(np.int8)
    case("ConvInteger_depthwise_2d_stride2", "ConvInteger", [cx2],
         conv_integer(cx2, cw4, 200, -7, stride=2, padding=1, groups=3),
         {"group": 3, "strides": [2, 2], "pads": [1, 1, 1, 1]},
         constants=[cw4, np.array(np.uint8(200)), np.array(np.int8(-7))], opset=17)
    uw = rng.integers(0, 256, (5, 3, 3, 3)).astype(np.uint8)
    case("ConvInteger_uint8_weights", "ConvInteger", [cx2], conv_integer(cx2, uw, 7, 128, stride=2, padding=1),
         {"strides": [2, 2], "pads": [1, 1, 1, 1]}, constants=[uw, np.array(np.uint8(7)), np.array(np.uint8(128))],
         opset=17)
    dq = rng.integers(-128, 128, (3, 4)).astype(np.int8)
    dscale, dzero = np.array([0.5, 0.25, 2.0], np.float32), np.array([1, -2, 0], np.int8)
    case("DequantizeLinear_per_axis", "DequantizeLinear", [dq],
         ((dq.astype(np.float32) - dzero[:, None]) * dscale[:, None]).astype(np.float32), {"axis": 0},
         constants=[dscale, dzero], opset=17)

    with open(f"{out}/cases.txt", "w") as f:
        f.write("\n".join(names) + "\n")


def make_fbank(wav, out):
    import torch
    import torchaudio
    waveform, rate = torchaudio.load(wav, normalize=False)
    # In double precision: torchaudio's single-precision pass alone strays by
    # up to 5e-3 in weak bins after the mean is removed.
    waveform = waveform.to(torch.float64) / 32768.0
    feats = torchaudio.compliance.kaldi.fbank(
        waveform, num_mel_bins=80, frame_length=25, frame_shift=10, dither=0.0, sample_frequency=16000,
        window_type="povey", use_energy=False, energy_floor=0.0, preemphasis_coefficient=0.97,
        remove_dc_offset=True, round_to_power_of_two=True, snip_edges=True, low_freq=20.0, high_freq=0.0,
        raw_energy=True, htk_compat=False, use_log_fbank=True, use_power=True)
    feats = feats - feats.mean(dim=0, keepdim=True)
    save_tensor(out, feats.numpy().astype(np.float32))


def kaldi_fbank(wav):
    import torch
    import torchaudio
    waveform, rate = torchaudio.load(wav, normalize=False)
    waveform = waveform.to(torch.float64)[:1] / 32768.0
    return torchaudio.compliance.kaldi.fbank(
        waveform, num_mel_bins=80, frame_length=25, frame_shift=10, dither=0.0, sample_frequency=16000,
        window_type="povey", use_energy=False, energy_floor=0.0, preemphasis_coefficient=0.97,
        remove_dc_offset=True, round_to_power_of_two=True, snip_edges=True, low_freq=20.0, high_freq=0.0,
        raw_energy=True, htk_compat=False, use_log_fbank=True, use_power=True).numpy()


def voice_profile(wav):
    """The spread over time of each band, over the frames that carry speech,
    as the embedding graph computes it for one speech region."""
    feats = kaldi_fbank(wav)
    energy = feats.max(axis=1)
    speech = feats[energy > energy.max() - 8.0]
    speech = speech - speech.mean(axis=0, keepdims=True)
    return np.sqrt((speech * speech).mean(axis=0))


def save_graph(path, nodes, inputs, outputs, initializers):
    graph = helper.make_graph(nodes, os.path.basename(path), inputs, outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    onnx.checker.check_model(model)
    onnx.save(model, path)


def piece_profiles(wav, frames=50):
    """The spread of each band over each half-second piece of `wav`."""
    feats = kaldi_fbank(wav)
    pieces = []
    for start in range(0, len(feats) - frames // 2, frames):
        piece = feats[start:start + frames]
        piece = piece - piece.mean(axis=0, keepdims=True)
        pieces.append(np.sqrt((piece * piece).mean(axis=0)))
    return np.array(pieces)


def make_voices(out, wavs, weighted=False):
    os.makedirs(out, exist_ok=True)
    f = TensorProto.FLOAT
    scalar = lambda name, value: numpy_helper.from_array(np.array(value, np.float32), name)
    save_graph(f"{out}/energy.onnx", [
        helper.make_node("Mul", ["waveform", "waveform"], ["power"]),
        helper.make_node("AveragePool", ["power"], ["mean"], kernel_shape=[1442], strides=[270]),
        helper.make_node("Add", ["mean", "one"], ["shifted"]),
        helper.make_node("Log", ["shifted"], ["level"]),
        helper.make_node("Sub", ["ten", "level"], ["quiet"]),
        helper.make_node("Sub", ["level", "ten"], ["loud"]),
        helper.make_node("Concat", ["quiet", "loud"], ["scores"], axis=1),
        helper.make_node("Transpose", ["scores"], ["output"], perm=[0, 2, 1]),
    ], [helper.make_tensor_value_info("waveform", f, [1, 1, "samples"])],
        [helper.make_tensor_value_info("output", f, [1, "frames", 2])], [scalar("one", 1.0), scalar("ten", 10.0)])

    nodes = [
        helper.make_node("Mul", ["feats", "feats"], ["squares"]),
        helper.make_node("ReduceMean", ["squares"], ["variance"], axes=[1], keepdims=0),
        helper.make_node("Sqrt", ["variance"], ["spread"]),
    ]
    if weighted:
        pieces = [piece_profiles(w) for w in wavs]
        means = np.array([p.mean(axis=0) for p in pieces])
        within = np.mean([p.var(axis=0) for p in pieces], axis=0)
        centre = means.mean(axis=0).astype(np.float32)
        weight = (means.std(axis=0) / (within + 1e-3)).astype(np.float32)
        nodes += [helper.make_node("Sub", ["spread", "centre"], ["centred"]),
                  helper.make_node("Mul", ["centred", "weight"], ["embs"])]
        initializers = [numpy_helper.from_array(centre, "centre"), numpy_helper.from_array(weight, "weight")]
    else:
        centre = np.mean([voice_profile(w) for w in wavs], axis=0).astype(np.float32)
        nodes.append(helper.make_node("Sub", ["spread", "centre"], ["embs"]))
        initializers = [numpy_helper.from_array(centre, "centre")]
    save_graph(f"{out}/voices.onnx", nodes, [helper.make_tensor_value_info("feats", f, [1, "T", 80])],
        [helper.make_tensor_value_info("embs", f, [1, 80])], initializers)

    ints = lambda name, values: numpy_helper.from_array(np.array(values, np.int64), name)
    save_graph(f"{out}/empty.onnx", [
        helper.make_node("ReduceMean", ["feats"], ["means"], axes=[1], keepdims=0),
        helper.make_node("Slice", ["means", "zero", "zero", "axis"], ["embs"]),
    ], [helper.make_tensor_value_info("feats", f, [1, "T", 80])],
        [helper.make_tensor_value_info("embs", f, [1, 0])], [ints("zero", [0]), ints("axis", [1])])


def make_unsupported(path):
    f = TensorProto.FLOAT
    save_graph(path, [helper.make_node("NonMaxSuppression", ["boxes", "scores"], ["selected"])],
        [helper.make_tensor_value_info("boxes", f, [1, 4, 4]), helper.make_tensor_value_info("scores", f, [1, 1, 4])],
        [helper.make_tensor_value_info("selected", TensorProto.INT64, ["K", 3])], [])


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "models":
        make_models(sys.argv[2], "--real-sizes" in sys.argv)
    elif what == "operators":
        make_operators(sys.argv[2])
    elif what == "fbank":
        make_fbank(sys.argv[2], sys.argv[3])
    elif what == "voices":
        weighted = "--weighted" in sys.argv[3:]
        make_voices(sys.argv[2], [a for a in sys.argv[3:] if a != "--weighted"], weighted)
    elif what == "unsupported":
        make_unsupported(sys.argv[2])
    else:
        sys.exit(__doc__)
