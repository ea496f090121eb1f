"""What the replica scripts beside this one share: the FastConformer
encoder's parts in PyTorch (subsampling, relative positions and the
conformer layer) and how reference tensors are written."""
import math
import types

import numpy as np
from onnx import numpy_helper


def save_tensor(path, array, name=""):
    t = numpy_helper.from_array(np.array(array, copy=True, order="C"), name)
    with open(path, "wb") as f:
        f.write(t.SerializeToString())


def vary_norm_statistics(torch, model):
    """Gives the batch norms running statistics of their own, so that an
    engine that left them out or applied them wrongly would show it."""
    with torch.no_grad():
        for m in model.modules():
            if isinstance(m, torch.nn.BatchNorm1d):
                m.running_mean.uniform_(-0.2, 0.2)
                m.running_var.uniform_(0.5, 1.5)


def conformer_parts(torch, d, heads, ff, conv_ch, kernel, features, max_len):
    """The encoder's modules for width d over `features` mel bands, with
    relative positions up to max_len frames either way."""
    nn = torch.nn
    F = torch.nn.functional

    class Subsampling(nn.Module):
        """Three stride-2 convolutions, the last two depthwise then pointwise:
        8x fewer frames, then a projection to the encoder's width."""

        def __init__(self):
            super().__init__()
            self.conv = nn.Sequential(
                nn.Conv2d(1, conv_ch, 3, 2, 1), nn.ReLU(),
                nn.Conv2d(conv_ch, conv_ch, 3, 2, 1, groups=conv_ch), nn.Conv2d(conv_ch, conv_ch, 1), nn.ReLU(),
                nn.Conv2d(conv_ch, conv_ch, 3, 2, 1, groups=conv_ch), nn.Conv2d(conv_ch, conv_ch, 1), nn.ReLU())
            self.out = nn.Linear(conv_ch * (features // 8), d)

        def forward(self, x, lengths):
            x = self.conv(x.unsqueeze(1))
            b, c, t, f = x.size()
            x = self.out(x.transpose(1, 2).reshape(b, t, -1))
            for _ in range(3):
                lengths = torch.floor((lengths.to(torch.float32) + 2 - 3) / 2 + 1)
            return x, lengths.to(torch.int64)

    class RelPositions(nn.Module):
        def __init__(self):
            super().__init__()
            positions = torch.arange(max_len - 1, -max_len, -1, dtype=torch.float32).unsqueeze(1)
            div = torch.exp(torch.arange(0, d, 2, dtype=torch.float32) * -(math.log(10000.0) / d))
            pe = torch.zeros(positions.size(0), d)
            pe[:, 0::2] = torch.sin(positions * div)
            pe[:, 1::2] = torch.cos(positions * div)
            self.register_buffer("pe", pe.unsqueeze(0))
            self.center = max_len

        def forward(self, x):
            t = x.size(1)
            return x * (d ** 0.5), self.pe[:, self.center - t:self.center + t - 1]

    class RelAttention(nn.Module):
        def __init__(self):
            super().__init__()
            self.dk = d // heads
            self.q, self.k, self.v = (nn.Linear(d, d) for _ in range(3))
            self.pos = nn.Linear(d, d, bias=False)
            self.out = nn.Linear(d, d)
            self.u = nn.Parameter(torch.randn(heads, self.dk) * 0.1)
            self.w = nn.Parameter(torch.randn(heads, self.dk) * 0.1)

        def forward(self, x, pos, mask):
            b, t, _ = x.size()
            q = self.q(x).view(b, t, heads, self.dk)
            k = self.k(x).view(b, t, heads, self.dk).transpose(1, 2)
            v = self.v(x).view(b, t, heads, self.dk).transpose(1, 2)
            p = self.pos(pos).view(1, -1, heads, self.dk).transpose(1, 2)
            ac = torch.matmul((q + self.u).transpose(1, 2), k.transpose(-2, -1))
            bd = torch.matmul((q + self.w).transpose(1, 2), p.transpose(-2, -1))
            # The relative shift: position j - i of row i read from column
            # t - 1 - i + j.
            bb, h, qlen, plen = bd.size()
            bd = F.pad(bd, pad=(1, 0))
            bd = bd.view(bb, h, -1, qlen)[:, :, 1:].view(bb, h, qlen, plen)[:, :, :, :t]
            scores = (ac + bd) / (self.dk ** 0.5)
            scores = scores.masked_fill(mask.unsqueeze(1), -10000.0)
            attn = torch.softmax(scores, dim=-1).masked_fill(mask.unsqueeze(1), 0.0)
            return self.out(torch.matmul(attn, v).transpose(1, 2).reshape(b, t, d))

    class Convolution(nn.Module):
        def __init__(self):
            super().__init__()
            self.pw1 = nn.Conv1d(d, 2 * d, 1)
            self.dw = nn.Conv1d(d, d, kernel, padding=kernel // 2, groups=d)
            self.bn = nn.BatchNorm1d(d)
            self.pw2 = nn.Conv1d(d, d, 1)

        def forward(self, x, pad_mask):
            x = F.glu(self.pw1(x.transpose(1, 2)), dim=1)
            x = x.masked_fill(pad_mask.unsqueeze(1), 0.0)
            x = self.bn(self.dw(x))
            x = x * torch.sigmoid(x)
            return self.pw2(x).transpose(1, 2)

    class FeedForward(nn.Module):
        def __init__(self):
            super().__init__()
            self.a, self.b = nn.Linear(d, ff), nn.Linear(ff, d)

        def forward(self, x):
            x = self.a(x)
            return self.b(x * torch.sigmoid(x))

    class ConformerLayer(nn.Module):
        def __init__(self):
            super().__init__()
            self.n1, self.n2, self.n3, self.n4, self.n5 = (nn.LayerNorm(d) for _ in range(5))
            self.ff1, self.ff2 = FeedForward(), FeedForward()
            self.att, self.conv = RelAttention(), Convolution()

        def forward(self, x, pos, att_mask, pad_mask):
            x = x + 0.5 * self.ff1(self.n1(x))
            x = x + self.att(self.n2(x), pos, att_mask)
            x = x + self.conv(self.n3(x), pad_mask)
            x = x + 0.5 * self.ff2(self.n4(x))
            return self.n5(x)

    return types.SimpleNamespace(Subsampling=Subsampling, RelPositions=RelPositions, ConformerLayer=ConformerLayer)
