#!/usr/bin/python3
"""Trains the sky segmentation network and exports it to ONNX for OpenCV DNN.

  nice -n 10 tools/skymodel/train.py --photos /work/photos/photos --scenes /work/photos/scenes \
      --skies build/share/velmora/Skies --minutes 40 --seed 16 --out src/imaging/resources/sky-model.onnx

Training data, all made on the fly from the training split of data/manifest.tsv:
  * the photos with their hand masks (128 = uncertain, not trained on);
  * sky-swap composites: a photo's foreground (through its mask, or a transparent
    panorama slice) over another sky: a bundled sky or the sky of another photo;
  * generated scenes with exact masks (velmora-cli sky-eval --scenes DIR);
  * photos without sky as negatives;
  * synthetic skylines: the texture of a photo without sky (or the ground of one with
    sky) under a drawn skyline of hills, roofs, trees or a flat horizon, a sky above;
with crops, zoom, small rotations, mirroring, colour, exposure, dusk, night and afterglow grading,
blur, noise and JPEG augmentation. The photos the worst scored lately are drawn more
often. The validation split is never read, nor the development split (splits.py) unless
--with-dev asks for it.
CPU only, one thread.
"""
import argparse
import copy
import csv
import glob
import math
import os
import random
import sys
import time

import cv2
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from splits import dev_ids  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, 'data')
SIDE = 160          # the network's input: the photo stretched to a square, as the app does (--side)
ROTATE_SHARE = 0.3  # share of samples turned by up to 8 degrees (--rotate)
CACHE_SIDE = 320    # images are kept in memory at twice the input side, so a batch costs little


def conv_bn(cin, cout, stride=1):
    return nn.Sequential(nn.Conv2d(cin, cout, 3, stride, 1, bias=False), nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


class Block(nn.Module):
    """Depthwise-separable residual block: cheap on a CPU, loads in OpenCV DNN."""

    def __init__(self, channels):
        super().__init__()
        self.depthwise = nn.Conv2d(channels, channels, 3, 1, 1, groups=channels, bias=False)
        self.bn1 = nn.BatchNorm2d(channels)
        self.pointwise = nn.Conv2d(channels, channels, 1, bias=False)
        self.bn2 = nn.BatchNorm2d(channels)

    def forward(self, x):
        y = F.relu(self.bn1(self.depthwise(x)))
        return F.relu(x + self.bn2(self.pointwise(y)))


class SkyNet(nn.Module):
    """A small U-Net: five scales down to 1/32, so the deepest cells see the whole frame."""

    def __init__(self, widths=(16, 24, 40, 64, 96), dropout=0.0, inputs=3):
        super().__init__()
        self.dropout = dropout
        self.stem = conv_bn(inputs, widths[0], 2)                # 1/2
        downs, cin = [], widths[0]
        for w in widths[1:]:
            downs.append(nn.Sequential(conv_bn(cin, w, 2), Block(w), Block(w)))
            cin = w
        self.downs = nn.ModuleList(downs)                           # 1/4 .. 1/32
        self.context = nn.Sequential(Block(widths[-1]), Block(widths[-1]))
        ups = []
        for skip, w in zip(reversed(widths[:-1]), reversed(widths[1:])):
            ups.append(conv_bn(w + skip, skip))
        self.ups = nn.ModuleList(ups)
        self.head = nn.Sequential(conv_bn(widths[0] + inputs, 16), nn.Conv2d(16, 2, 1))

    def forward(self, x):
        skips = [x]
        y = self.stem(x)
        skips.append(y)
        for down in self.downs:
            y = down(y)
            skips.append(y)
        y = self.context(F.dropout2d(skips.pop(), self.dropout, self.training))
        for up in self.ups:
            skip = skips.pop()
            y = F.interpolate(y, scale_factor=2.0, mode='bilinear', align_corners=False)
            y = up(torch.cat([y, skip], 1))
        skip = skips.pop()
        y = F.interpolate(y, scale_factor=2.0, mode='bilinear', align_corners=False)
        return self.head(torch.cat([y, skip], 1))


class Stacked(nn.Module):
    """A second network that reads the photo beside a frozen first network's sky lead and
    corrects its scores. Seeing at once where the first is sure and where it doubts, it can
    settle a doubtful band by what lies around it: a pale ridge under a surer sky, a low sky
    below the sky it continues. Its last layer starts at zero, so training begins exactly at
    the first network's scores, and the export is one graph the application runs as before."""

    LEAD_SCALE = 8.0    # the first network's leads run to about +-12

    def __init__(self, base, widths):
        super().__init__()
        self.base = base
        for p in base.parameters():
            p.requires_grad_(False)
        self.refiner = SkyNet(widths, inputs=4)
        nn.init.zeros_(self.refiner.head[-1].weight)
        nn.init.zeros_(self.refiner.head[-1].bias)

    def train(self, mode=True):
        super().train(mode)
        self.base.eval()    # its norms carry the exported weights' folded biases
        return self

    def forward(self, x):
        scores = self.base(x)
        lead = (scores[:, 1:2] - scores[:, 0:1]) / self.LEAD_SCALE
        return scores + self.refiner(torch.cat([x, lead], 1))


def load_exported(net, path):
    """Starts from an exported model: its convolutions carry their batch norms folded in, so
    each norm becomes the identity with the folded bias (and must stay frozen while training,
    or batch statistics would replace what the export learnt)."""
    import onnx
    from onnx import numpy_helper
    graph = onnx.load(path).graph
    weights = {i.name: numpy_helper.to_array(i) for i in graph.initializer}
    folded = [[weights[name] for name in node.input[1:]] for node in graph.node if node.op_type == 'Conv']
    order = []
    hooks = [m.register_forward_hook(lambda m, i, o: order.append(m))
             for m in net.modules() if isinstance(m, nn.Conv2d)]
    net.eval()
    with torch.no_grad():
        net(torch.zeros(1, 3, SIDE, SIDE))
    for h in hooks:
        h.remove()
    norm_after = {}
    for module in net.modules():
        children = list(module.children())
        for a, b in zip(children, children[1:]):
            if isinstance(a, nn.Conv2d) and isinstance(b, nn.BatchNorm2d):
                norm_after[a] = b
    for block in (m for m in net.modules() if isinstance(m, Block)):
        norm_after[block.depthwise], norm_after[block.pointwise] = block.bn1, block.bn2
    assert len(order) == len(folded), (len(order), len(folded))
    with torch.no_grad():
        for conv, params in zip(order, folded):
            assert tuple(conv.weight.shape) == params[0].shape, (conv, params[0].shape)
            conv.weight.copy_(torch.from_numpy(params[0].copy()))
            bias = torch.from_numpy(params[1].copy()) if len(params) > 1 else torch.zeros(conv.out_channels)
            if conv in norm_after:
                bn = norm_after[conv]
                bn.running_mean.zero_()
                bn.running_var.fill_(1 - bn.eps)
                bn.weight.fill_(1)
                bn.bias.copy_(bias)
            else:
                conv.bias.copy_(bias)


def freeze_norms(net):
    for m in net.modules():
        if isinstance(m, nn.BatchNorm2d):
            m.eval()


# ---------------------------------------------------------------- data

def manifest():
    with open(os.path.join(DATA, 'manifest.tsv')) as f:
        return [row for row in csv.DictReader((line for line in f if not line.startswith('#')), delimiter='\t')]


def fit(image, side=None, interpolation=cv2.INTER_AREA):
    side = side or CACHE_SIDE
    scale = side / max(image.shape[:2])
    if scale >= 1:
        return image
    return cv2.resize(image, (round(image.shape[1] * scale), round(image.shape[0] * scale)), interpolation=interpolation)


def load_training_set(photos_dir, with_dev=False):
    sky, nosky, cutouts = [], [], []
    rows = manifest()
    held_out = set() if with_dev else dev_ids(rows)
    for row in rows:
        if row['split'] != 'train' or row['id'] in held_out:
            continue
        image = cv2.imread(os.path.join(photos_dir, row['id'] + '.png'), cv2.IMREAD_UNCHANGED)
        mask = cv2.imread(os.path.join(DATA, 'masks', row['id'] + '.png'), cv2.IMREAD_GRAYSCALE)
        if image is None or mask is None:
            print('missing', row['id'], file=sys.stderr)
            continue
        image = fit(image)
        mask = cv2.resize(mask, (image.shape[1], image.shape[0]), interpolation=cv2.INTER_NEAREST)
        transparent = image.ndim == 3 and image.shape[2] == 4 and (image[:, :, 3] < 8).any()
        bgr = image[:, :, :3].copy() if image.ndim == 3 else cv2.cvtColor(image, cv2.COLOR_GRAY2BGR)
        if transparent:
            cutouts.append((bgr, mask))
        elif row['sky'] == 'yes':
            sky.append((bgr, mask))
        else:
            nosky.append((bgr, mask))
    return sky, nosky, cutouts


def sky_plates(sky_photos, skies_dir):
    """Skies to put behind a foreground: the bundled ones, and the largest all-sky
    band at the top of each training photo."""
    plates = []
    for path in sorted(glob.glob(os.path.join(skies_dir, '**', '*.*'), recursive=True)):
        image = cv2.imread(path, cv2.IMREAD_COLOR)
        if image is not None:
            plates.append(fit(image))
    for bgr, mask in sky_photos:
        rows = (mask == 255).mean(axis=1)
        depth = 0
        while depth < len(rows) and rows[depth] > 0.995:
            depth += 1
        if depth >= 0.2 * mask.shape[0]:
            plates.append(bgr[:depth].copy())
    return plates


def load_scenes(scenes_dir):
    scenes = []
    for truth_path in sorted(glob.glob(os.path.join(scenes_dir, '*-truth.png'))):
        photo = cv2.imread(truth_path.replace('-truth.png', '.png'), cv2.IMREAD_COLOR)
        truth = cv2.imread(truth_path, cv2.IMREAD_GRAYSCALE)
        if photo is not None and truth is not None:
            photo = fit(photo)
            scenes.append((photo, cv2.resize(truth, (photo.shape[1], photo.shape[0]), interpolation=cv2.INTER_NEAREST)))
    return scenes


def random_view(rng, bgr, mask, side=None):
    """A random crop keeping most of the frame (the app sees whole photos), stretched to
    the square input the way the app stretches them, maybe mirrored."""
    side = side or SIDE
    if rng.random() < ROTATE_SHARE:
        # A slightly tilted camera: the corners brought in are not trained on (128).
        h, w = mask.shape
        turn = cv2.getRotationMatrix2D((w / 2, h / 2), rng.uniform(-8, 8), 1.0)
        bgr = cv2.warpAffine(np.ascontiguousarray(bgr), turn, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
        mask = cv2.warpAffine(np.ascontiguousarray(mask), turn, (w, h), flags=cv2.INTER_NEAREST,
                              borderMode=cv2.BORDER_CONSTANT, borderValue=128)
    h, w = mask.shape
    keep = rng.uniform(0.6, 1.0)
    ch, cw = max(8, int(h * rng.uniform(keep, 1.0))), max(8, int(w * rng.uniform(keep, 1.0)))
    y, x = rng.randint(0, h - ch), rng.randint(0, w - cw)
    bgr, mask = bgr[y:y + ch, x:x + cw], mask[y:y + ch, x:x + cw]
    if rng.random() < 0.5:
        bgr, mask = bgr[:, ::-1], mask[:, ::-1]
    return (cv2.resize(np.ascontiguousarray(bgr), (side, side), interpolation=cv2.INTER_AREA),
            cv2.resize(np.ascontiguousarray(mask), (side, side), interpolation=cv2.INTER_NEAREST))


def swap_sky(rng, bgr, mask, plate):
    """The foreground kept through the mask, a new sky behind it."""
    h, w = mask.shape
    ph, pw = plate.shape[:2]
    scale = max(w / pw, h * rng.uniform(0.5, 1.0) / ph)
    plate = cv2.resize(plate, (max(w, math.ceil(pw * scale)), max(4, math.ceil(ph * scale))), interpolation=cv2.INTER_LINEAR)
    x = rng.randint(0, plate.shape[1] - w)
    sky = plate[:, x:x + w]
    if sky.shape[0] < h:  # a short plate: stretched to the full height
        sky = cv2.resize(sky, (w, h), interpolation=cv2.INTER_LINEAR)
    else:
        sky = sky[:h]
    if rng.random() < 0.5:
        sky = sky[:, ::-1]
    alpha = (mask.astype(np.float32) / 255)
    alpha = cv2.GaussianBlur(alpha, (0, 0), 0.8)[:, :, None]
    out = sky.astype(np.float32) * alpha + bgr.astype(np.float32) * (1 - alpha)
    return np.clip(out, 0, 255).astype(np.uint8), mask


def skyline_row(mask):
    """The row under the lowest one still holding sky, or None without a mask or sky."""
    if mask is None:
        return None
    rows = np.nonzero((mask > 191).mean(axis=1) > 0.03)[0]
    return rows[-1] + 1 if len(rows) else None


def dusk(rng, bgr, mask):
    """The light of dusk or dawn: a sky graded from a cool top to a warm horizon over a
    darkened foreground. Few training photos show it, and the bundled warm skies behind
    a daylit foreground do not look like it."""
    h = bgr.shape[0]
    top = np.array([rng.uniform(0.5, 1.1), rng.uniform(0.3, 0.7), rng.uniform(0.2, 0.9)], np.float32)      # B, G, R
    horizon = np.array([rng.uniform(0.05, 0.4), rng.uniform(0.35, 0.8), rng.uniform(0.9, 1.3)], np.float32)
    # Warmest at the skyline.
    skyline = skyline_row(mask) or int(h * rng.uniform(0.4, 0.8))
    t = np.clip(np.arange(h, dtype=np.float32) / max(1, skyline), 0, 1) ** rng.uniform(0.5, 2.0)
    t = t[:, None, None]
    gain = top * (1 - t) + horizon * t
    img = bgr.astype(np.float32) * gain
    if mask is not None:
        ground = (mask < 128).astype(np.float32)
        ground = cv2.GaussianBlur(ground, (0, 0), 1.0)[:, :, None]
        img = img * (1 - ground * (1 - rng.uniform(0.1, 0.7)))
    return np.clip(img, 0, 255).astype(np.uint8)


# Warm ramps for skies lit by a low sun, dark to bright (B, G, R): a golden sunset, a
# crimson one, and the pastel of the hour after (lilac, pink, peach).
AFTERGLOW_RAMPS = (
    ((0.10, 0.05, 0.25), (0.05, 0.25, 0.85), (0.10, 0.60, 1.00), (0.55, 0.92, 1.00)),
    ((0.25, 0.05, 0.20), (0.20, 0.10, 0.70), (0.15, 0.40, 0.95), (0.45, 0.80, 1.00)),
    ((0.55, 0.35, 0.35), (0.75, 0.55, 0.70), (0.70, 0.65, 0.95), (0.75, 0.85, 1.00)),
)


def afterglow(rng, bgr, mask):
    """A sky lit by a low sun: the sky's own clouds, lit or backlit, recoloured along a
    warm ramp that brightens towards a glow near the skyline, over a foreground darkened
    towards a silhouette. The dusk grading only tints the skies it gets, so a blue sky
    stays a dull one; real sunsets glow yellow and orange, or pink and lilac after.
    Without a mask the whole frame is recoloured by its own light and shade only, so that
    the warm colours alone do not mean sky, while the glow of a low sun does."""
    h, w = bgr.shape[:2]
    img = bgr.astype(np.float32) / 255
    lum = img @ np.array([0.114, 0.587, 0.299], np.float32)
    sky = mask > 191 if mask is not None else np.ones((h, w), bool)
    if sky.sum() < 16:
        return bgr
    low, high = np.percentile(lum[sky], (2, 98))
    shade = np.clip((lum - low) / max(high - low, 1e-3), 0, 1)
    if rng.random() < 0.5:
        shade = 1 - shade                               # clouds backlit, darker than the sky
    skyline = skyline_row(mask) or int(h * rng.uniform(0.4, 0.9))
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    sun_x, sun_y = w * rng.uniform(-0.2, 1.2), skyline * rng.uniform(0.6, 1.05)
    reach = rng.uniform(0.15, 0.7) * math.hypot(h, w)
    glow = np.exp(-((x - sun_x) ** 2 + (y - sun_y) ** 2) / reach ** 2)
    height = np.clip(y / max(1, skyline), 0, 1)
    if mask is None:
        t = 0.5 + rng.uniform(0.4, 1.0) * (shade - 0.5)
    else:
        t = rng.uniform(0.3, 0.8) * glow + rng.uniform(0.0, 0.4) * height + rng.uniform(0.2, 0.6) * (shade - 0.5)
    t = np.clip(t + rng.uniform(-0.1, 0.3), 0, 1)
    ramp = np.array(rng.choice(AFTERGLOW_RAMPS), np.float32)
    ramp = np.clip(ramp + np.array([[rng.uniform(-0.08, 0.08) for _ in range(3)] for _ in range(4)], np.float32), 0, 1)
    stops = np.linspace(0, 1, len(ramp))
    lit = np.stack([np.interp(t, stops, ramp[:, c]) for c in range(3)], axis=2).astype(np.float32)
    lit *= rng.uniform(0.6, 1.1)
    if mask is None:
        out = lit * rng.uniform(0.5, 1.0) + img * lit * rng.uniform(0.0, 0.5)
    else:
        alpha = cv2.GaussianBlur(mask.astype(np.float32) / 255, (0, 0), 0.8)[:, :, None]
        tint = np.array([rng.uniform(0.4, 0.9), rng.uniform(0.6, 0.9), 1.0], np.float32)
        horizon = lit[min(h - 1, max(0, skyline - 1))].mean(axis=0)
        ground = img * tint * rng.uniform(0.03, 1.0) ** 1.5 + horizon * rng.uniform(0.0, 0.15)
        out = lit * alpha + ground * (1 - alpha)
    return np.clip(out * 255, 0, 255).astype(np.uint8)


def night(rng, bgr, mask):
    """Night or deep twilight: everything dark and blue, the sky a little lighter than the
    ground or darker, with the sensor noise of a long exposure."""
    img = bgr.astype(np.float32) * rng.uniform(0.15, 0.45)
    img *= np.array([rng.uniform(1.0, 1.6), rng.uniform(0.8, 1.1), rng.uniform(0.5, 0.9)], np.float32)
    if mask is not None:
        ground = cv2.GaussianBlur((mask < 128).astype(np.float32), (0, 0), 1.0)[:, :, None]
        img = img * (1 - ground * (1 - rng.uniform(0.2, 1.0)))
    img += np.random.normal(0, rng.uniform(1, 6), img.shape).astype(np.float32)
    return np.clip(img, 0, 255).astype(np.uint8)


def skyline_profile(rng, w, h):
    """The row of the skyline in each column: hills, roofs, a tree line or a flat horizon."""
    base = h * rng.uniform(0.2, 0.85)
    kind = rng.random()
    x = np.arange(w, dtype=np.float32)
    if kind < 0.25:    # flat horizon (sea, plain), maybe tilted
        rows = base + (x - w / 2) * rng.uniform(-0.05, 0.05)
    elif kind < 0.55:  # hills and mountains: a few smooth waves and a ragged edge
        rows = np.full(w, base, np.float32)
        for _ in range(rng.randint(2, 5)):
            rows += h * rng.uniform(0.02, 0.15) * np.sin(x / w * rng.uniform(1, 8) * math.pi + rng.uniform(0, 6.3))
        rows += np.cumsum(np.random.normal(0, h * 0.004, w)).astype(np.float32)
    elif kind < 0.8:   # buildings: flat roofs and towers
        rows = np.empty(w, np.float32)
        at = 0
        while at < w:
            width = rng.randint(max(2, w // 30), max(3, w // 4))
            rows[at:at + width] = base - h * rng.uniform(-0.05, 0.3) * (rng.random() < 0.7)
            at += width
    else:              # a tree line: lumpy and fine-grained
        rows = base - np.abs(np.cumsum(np.random.normal(0, h * 0.02, w))).astype(np.float32) % (h * 0.15)
        rows = cv2.GaussianBlur(rows[None], (0, 0), rng.uniform(0.5, 3))[0]
    return np.clip(rows, h * 0.05, h * 0.95)


def synthetic_skyline(rng, ground, plate):
    """A sky plate above a drawn skyline, the texture of a photo below it; the skyline
    itself is left undecided (128), so no wrong edge is learned."""
    h, w = ground.shape[:2]
    rows = skyline_profile(rng, w, h)
    grid = np.arange(h, dtype=np.float32)[:, None]
    mask = np.where(grid < rows[None, :], 255, 0).astype(np.uint8)
    band = np.abs(grid - rows[None, :]) < 1.5
    sky, _ = swap_sky(rng, ground, mask, plate)
    mask[band] = 128
    return sky, mask


def upper_sky(rng, plate, w, h, deepest):
    """A piece of a sky plate's upper part (some bundled skies end in a sea or a hazy
    horizon), at most `deepest` of its height, stretched to w x h."""
    ph, pw = plate.shape[:2]
    ch, cw = max(8, int(ph * rng.uniform(0.3, deepest))), max(8, int(pw * rng.uniform(0.4, 1.0)))
    y, x = rng.randint(0, int(ph * 0.6) - ch), rng.randint(0, pw - cw)
    return cv2.resize(plate[y:y + ch, x:x + cw], (w, h), interpolation=cv2.INTER_LINEAR)


def sky_filling_frame(rng, plate, things):
    """A frame filled by sky, maybe with something flying in it (a balloon, a bird, a
    plane): a blob cut from a photo without sky. Few photos show the sky alone, so the
    network otherwise learns that there must be ground somewhere."""
    h = round(CACHE_SIDE * rng.uniform(0.6, 1.0))
    w = CACHE_SIDE
    sky = upper_sky(rng, plate, w, h, 0.55)
    mask = np.full((h, w), 255, np.uint8)
    if rng.random() < 0.6:
        thing = rng.choice(things)[0]
        th, tw = thing.shape[:2]
        size = rng.uniform(0.15, 0.5)
        bh, bw = max(4, int(h * size)), max(4, int(h * size * rng.uniform(0.6, 1.6)))
        bw = min(bw, w - 1)
        ty, tx = rng.randint(0, th - min(th, bh)), rng.randint(0, tw - min(tw, bw))
        patch = cv2.resize(thing[ty:ty + bh, tx:tx + bw], (bw, bh))
        blob = np.zeros((bh, bw), np.uint8)
        cv2.ellipse(blob, (bw // 2, bh // 2), (bw // 2 - 1, bh // 2 - 1), rng.uniform(0, 180), 0, 360, 255, -1)
        oy, ox = rng.randint(0, h - bh), rng.randint(0, w - bw)
        region = sky[oy:oy + bh, ox:ox + bw]
        region[blob > 0] = patch[blob > 0]
        mask[oy:oy + bh, ox:ox + bw][blob > 0] = 0
        edge = cv2.morphologyEx(mask, cv2.MORPH_GRADIENT, np.ones((3, 3), np.uint8)) > 0
        mask[edge] = 128
    return sky, mask


def draw_limb(rng, ink, x, y, angle, length, width, depth):
    """One limb of a bare tree and, recursively, the limbs it forks into; each limb a few
    slightly bent pieces, thinner towards its end."""
    for _ in range(3):
        angle += rng.uniform(-0.25, 0.25)
        nx, ny = x + math.cos(angle) * length / 3, y - math.sin(angle) * length / 3
        cv2.line(ink, (round(x * 16), round(y * 16)), (round(nx * 16), round(ny * 16)), 1.0,
                 max(1, round(width)), cv2.LINE_AA, 4)
        x, y, width = nx, ny, width * 0.9
    if depth == 0 or length < 4:
        return
    for _ in range(rng.choice((2, 2, 3, 3, 4))):
        draw_limb(rng, ink, x, y, angle + rng.uniform(-0.8, 0.8), length * rng.uniform(0.55, 0.85),
                  width * rng.uniform(0.5, 0.75), depth - 1)


def bare_trees(rng, plate, things):
    """Sky seen through the limbs of bare trees, drawn as silhouettes over a sky plate:
    the branches are not sky, the twigs too fine to call are left undecided (128). Few
    photos show a sky behind a tangle of branches, and the network otherwise takes the
    whole frame for a texture with no sky in it."""
    h = round(CACHE_SIDE * rng.uniform(0.6, 1.0))
    w = CACHE_SIDE
    sky = upper_sky(rng, plate, w, h, 0.6).astype(np.float32)
    ink = np.zeros((h, w), np.float32)
    for _ in range(rng.randint(1, 4)):
        side = rng.random()
        if side < 0.6:       # a trunk from the bottom edge
            x0, y0, angle = rng.uniform(0, w), h + 2, math.pi / 2 + rng.uniform(-0.5, 0.5)
        else:                # a limb reaching in from the left or right edge
            left = side < 0.8
            x0, y0 = (-2 if left else w + 2), rng.uniform(0.2, 1.0) * h
            angle = (0.0 if left else math.pi) + (1 if left else -1) * rng.uniform(0.1, 0.9)
        draw_limb(rng, ink, x0, y0, angle, h * rng.uniform(0.35, 0.8), w * rng.uniform(0.02, 0.07),
                  rng.randint(3, 7))
    ink = np.clip(ink, 0, 1)
    # Bark: a darkened patch of a photo without sky, or a flat dark colour.
    thing = rng.choice(things)[0]
    bark = cv2.resize(thing, (w, h), interpolation=cv2.INTER_AREA).astype(np.float32) * rng.uniform(0.05, 0.5)
    if rng.random() < 0.5:
        bark = np.full((h, w, 3), [rng.uniform(5, 60) for _ in range(3)], np.float32)
    a = ink[:, :, None]
    out = sky * (1 - a) + bark * a
    mask = np.full((h, w), 255, np.uint8)
    mask[ink > 0.02] = 128
    solid = cv2.erode((ink > 0.9).astype(np.uint8), np.ones((3, 3), np.uint8))
    mask[solid > 0] = 0
    return np.clip(out, 0, 255).astype(np.uint8), mask


def augment(rng, bgr):
    img = bgr.astype(np.float32) / 255
    img = img ** rng.uniform(0.6, 1.6)                      # exposure curve
    img = img * rng.uniform(0.5, 1.4)                       # exposure
    img = img * np.array([rng.uniform(0.8, 1.2) for _ in range(3)], np.float32)  # white balance
    grey = img.mean(axis=2, keepdims=True)
    img = grey + (img - grey) * (0.0 if rng.random() < 0.04 else rng.uniform(0.3, 1.7))  # saturation, some grey
    if rng.random() < 0.25:                                 # haze: a veil towards a light grey
        veil = rng.uniform(0.0, 0.45)
        img = img * (1 - veil) + veil * rng.uniform(0.6, 0.95)
    mean = img.mean()
    img = mean + (img - mean) * rng.uniform(0.7, 1.3)       # contrast
    if rng.random() < 0.3:
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.5, 2.0))
    if rng.random() < 0.4:
        img = img + np.random.normal(0, rng.uniform(0.005, 0.04), img.shape).astype(np.float32)
    img = np.clip(img * 255, 0, 255).astype(np.uint8)
    if rng.random() < 0.4:
        ok, data = cv2.imencode('.jpg', img, [cv2.IMWRITE_JPEG_QUALITY, rng.randint(30, 90)])
        img = cv2.imdecode(data, cv2.IMREAD_COLOR)
    return img


class Hardness:
    """Draws the items of a pool more often the worse the network did on them lately,
    never less than half as often as a uniform draw."""

    def __init__(self, size):
        self.loss = np.ones(size, np.float64)

    def draw(self, rng):
        weights = self.loss + 0.5 * self.loss.mean()
        return rng.choices(range(len(self.loss)), weights=weights)[0]

    def update(self, index, loss):
        self.loss[index] = 0.7 * self.loss[index] + 0.3 * loss


class Sampler:
    def __init__(self, rng, sky, nosky, cutouts, plates, scenes, dusk=0.0, night=0.0, shares=None, glow=0.0):
        self.dusk, self.night, self.glow = dusk, night, glow
        self.rng, self.sky, self.nosky, self.cutouts, self.plates, self.scenes = rng, sky, nosky, cutouts, plates, scenes
        self.hard = {'photo': Hardness(len(sky)), 'nosky': Hardness(len(nosky))}
        shares = shares or {}
        kinds = [('photo', 0.22, sky), ('swap', 0.22, sky), ('cutout', 0.08, cutouts), ('nosky', 0.26, nosky),
                 ('skyline', 0.14, nosky), ('scene', 0.08, scenes), ('plate', 0.0, nosky), ('trees', 0.0, nosky)]
        self.kinds = [(k, shares.get(k, p), pool) for k, p, pool in kinds]
        self.kinds = [(k, p) for k, p, pool in self.kinds
                      if p > 0 and pool and (k not in ('swap', 'cutout', 'skyline', 'plate', 'trees') or plates)]

    def sample(self):
        rng = self.rng
        r, kind = rng.random() * sum(p for _, p in self.kinds), self.kinds[-1][0]
        for k, p in self.kinds:
            if r < p:
                kind = k
                break
            r -= p
        source = None
        if kind == 'photo':
            source = ('photo', self.hard['photo'].draw(rng))
            bgr, mask = self.sky[source[1]]
        elif kind == 'swap':
            bgr, mask = swap_sky(rng, *rng.choice(self.sky), rng.choice(self.plates))
        elif kind == 'cutout':
            bgr, mask = swap_sky(rng, *rng.choice(self.cutouts), rng.choice(self.plates))
        elif kind == 'nosky':
            source = ('nosky', self.hard['nosky'].draw(rng))
            bgr, mask = self.nosky[source[1]]
        elif kind == 'plate':
            bgr, mask = sky_filling_frame(rng, rng.choice(self.plates), self.nosky)
        elif kind == 'trees':
            bgr, mask = bare_trees(rng, rng.choice(self.plates), self.nosky)
        elif kind == 'skyline':
            bgr, mask = synthetic_skyline(rng, rng.choice(self.nosky)[0], rng.choice(self.plates))
        else:
            bgr, mask = rng.choice(self.scenes)
        grade = rng.random()
        if grade < self.dusk:
            # No-sky photos get the same grading, so that warm light alone does not mean sky.
            bgr = dusk(rng, bgr, None if kind == 'nosky' else mask)
        elif grade < self.dusk + self.night:
            bgr = night(rng, bgr, None if kind == 'nosky' else mask)
        elif grade < self.dusk + self.night + self.glow:
            bgr = afterglow(rng, bgr, None if kind == 'nosky' else mask)
        bgr, mask = random_view(rng, bgr, mask)
        return augment(rng, bgr), mask, source

    def batch(self, size):
        images, targets, sources = [], [], []
        for _ in range(size):
            bgr, mask, source = self.sample()
            rgb = cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB).astype(np.float32) / 255
            images.append(rgb.transpose(2, 0, 1))
            target = np.full(mask.shape, 255, np.int64)     # 255 = not trained on
            target[mask < 64] = 0
            target[mask > 191] = 1
            targets.append(target)
            sources.append(source)
        return torch.from_numpy(np.stack(images)), torch.from_numpy(np.stack(targets)), sources

    def learned(self, sources, losses):
        for source, loss in zip(sources, losses):
            if source is not None:
                self.hard[source[0]].update(source[1], loss)


# ---------------------------------------------------------------- training

def normalise(x):
    # Same numbers as the model description's normalisation (mean 0.5, std 0.25).
    return (x - 0.5) / 0.25


def set_side(side):
    global SIDE, CACHE_SIDE
    SIDE, CACHE_SIDE = side, 2 * side


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--photos', required=True)
    parser.add_argument('--scenes', default='')
    parser.add_argument('--skies', default='')
    parser.add_argument('--minutes', type=float, default=40)
    parser.add_argument('--seed', type=int, default=16)
    parser.add_argument('--batch', type=int, default=12)
    parser.add_argument('--out', required=True)
    parser.add_argument('--resume', default='')
    parser.add_argument('--resume-onnx', default='',
                        help='start from an exported model (batch norms folded in, so they stay frozen)')
    parser.add_argument('--stack-on', default='',
                        help='train only a second network (--stack-widths) that corrects this exported model')
    parser.add_argument('--stack-widths', default='8,12,16,24,32')
    parser.add_argument('--reload-minutes', type=float, default=0)
    parser.add_argument('--side', type=int, default=160)
    parser.add_argument('--dusk', type=float, default=0.15, help='share of samples graded as dusk or dawn')
    parser.add_argument('--night', type=float, default=0.0, help='share of samples graded as night')
    parser.add_argument('--afterglow', type=float, default=0.0,
                        help='share of samples whose sky is recoloured as lit by a low sun')
    parser.add_argument('--rotate', type=float, default=0.3, help='share of samples turned by up to 8 degrees')
    parser.add_argument('--dropout', type=float, default=0.0, help='channel dropout before the deepest blocks')
    parser.add_argument('--weight-decay', type=float, default=1e-4)
    parser.add_argument('--iou-weight', type=float, default=0.0,
                        help='weight of a per-sample term beside the pixels\' cross-entropy: one minus the soft IoU '
                             'of the sky, or the share taken for sky where there is none')
    parser.add_argument('--shares', default='', help='sample kinds, e.g. photo=0.2,nosky=0.3,skyline=0.15')
    parser.add_argument('--lr', type=float, default=3e-3, help='peak learning rate, decayed to a tenth')
    parser.add_argument('--widths', default='16,24,40,64,96')
    parser.add_argument('--threads', type=int, default=1)
    parser.add_argument('--with-dev', action='store_true',
                        help='train on the development split too (settings are then chosen on the training split)')
    parser.add_argument('--ema', type=float, default=0.998, help='decay of the averaged weights that are exported')
    parser.add_argument('--snapshot-minutes', type=float, default=10,
                        help='export the averaged weights this often, so a usable model exists if time runs out')
    args = parser.parse_args()
    set_side(args.side)
    global ROTATE_SHARE
    ROTATE_SHARE = args.rotate
    shares = {k: float(v) for k, v in (item.split('=') for item in args.shares.split(',') if item)}

    # One thread by default: on a machine shared with builders, two threads mostly wait for each other.
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    np.random.seed(args.seed)
    rng = random.Random(args.seed)
    cv2.setNumThreads(1)

    def load():
        sky, nosky, cutouts = load_training_set(args.photos, args.with_dev)
        plates = sky_plates(sky, args.skies) if args.skies else sky_plates(sky, '/nonexistent')
        scenes = load_scenes(args.scenes) if args.scenes else []
        print(f'sky photos {len(sky)}, no-sky {len(nosky)}, cut-outs {len(cutouts)}, sky plates {len(plates)}, '
              f'scenes {len(scenes)}', flush=True)
        return Sampler(rng, sky, nosky, cutouts, plates, scenes, args.dusk, args.night, shares, args.afterglow)

    sampler = load()
    reloaded = time.time()

    net = SkyNet(tuple(int(w) for w in args.widths.split(',')), args.dropout)
    if args.stack_on:
        load_exported(net, args.stack_on)
        net = Stacked(net, tuple(int(w) for w in args.stack_widths.split(',')))
    if args.resume:
        net.load_state_dict(torch.load(args.resume))
    if args.resume_onnx and not args.stack_on:
        load_exported(net, args.resume_onnx)
    print('parameters', sum(p.numel() for p in net.parameters() if p.requires_grad), 'input', SIDE, flush=True)
    # An average of the recent weights generalises better than the last noisy step.
    averaged = copy.deepcopy(net)
    snapshot_at = time.time()
    optimiser = torch.optim.AdamW([p for p in net.parameters() if p.requires_grad], lr=args.lr,
                                  weight_decay=args.weight_decay)
    budget = args.minutes * 60
    start = time.time()
    step, smoothed = 0, None
    checkpoint = args.out + '.pt'
    while True:
        elapsed = time.time() - start
        if elapsed > budget:
            break
        for group in optimiser.param_groups:  # cosine decay over the time budget
            group['lr'] = args.lr / 10 + (args.lr - args.lr / 10) * 0.5 * (1 + math.cos(math.pi * min(1.0, elapsed / budget)))
        if args.reload_minutes and time.time() - reloaded > args.reload_minutes * 60:
            sampler, reloaded = load(), time.time()  # masks corrected meanwhile are picked up
        images, targets, sources = sampler.batch(args.batch)
        net.train()
        if args.resume_onnx:
            freeze_norms(net)
        logits = net(normalise(images))
        pixels = F.cross_entropy(logits, targets, ignore_index=255, reduction='none')
        counted = (targets != 255).float()
        loss = (pixels * counted).sum() / counted.sum().clamp(min=1)
        if args.iou_weight:
            loss = loss + args.iou_weight * per_sample_iou_loss(logits, targets, counted).mean()
        with torch.no_grad():
            sampler.learned(sources, ((pixels * counted).sum((1, 2)) / counted.sum((1, 2)).clamp(min=1)).tolist())
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        step += 1
        with torch.no_grad():
            decay = min(args.ema, (1 + step) / (10 + step))
            for a, p in zip(averaged.parameters(), net.parameters()):
                a.mul_(decay).add_(p, alpha=1 - decay)
            for a, b in zip(averaged.buffers(), net.buffers()):
                a.copy_(b)
        smoothed = loss.item() if smoothed is None else 0.95 * smoothed + 0.05 * loss.item()
        if step % 25 == 0:
            print(f'step {step}  {elapsed / 60:.1f} min  loss {smoothed:.4f}', flush=True)
        if step % 200 == 0:
            torch.save(net.state_dict(), checkpoint)
            torch.save(averaged.state_dict(), args.out + '.avg.pt')
        if args.snapshot_minutes and time.time() - snapshot_at > args.snapshot_minutes * 60:
            snapshot_at = time.time()
            export(averaged, f'{args.out}.step{step}.onnx')
    torch.save(net.state_dict(), checkpoint)
    torch.save(averaged.state_dict(), args.out + '.avg.pt')
    export(averaged, args.out)


def per_sample_iou_loss(logits, targets, counted):
    """Counts every sample alike, as the per-photo IoU does: a small or low sky weighs as much
    as a frame full of it. A sample without sky is charged the share taken for sky."""
    sky = torch.softmax(logits, 1)[:, 1] * counted
    truth = (targets == 1).float() * counted
    inter = (sky * truth).sum((1, 2))
    union = (sky + truth - sky * truth).sum((1, 2))
    has_sky = truth.sum((1, 2)) > 0
    false_share = sky.sum((1, 2)) / counted.sum((1, 2)).clamp(min=1)
    return torch.where(has_sky, 1 - inter / union.clamp(min=1e-6), false_share)


class Exported(nn.Module):
    """The network with its input normalisation left to the model description."""

    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        return self.net(x)


def export(net, out):
    net.eval()
    dummy = torch.zeros(1, 3, SIDE, SIDE)
    torch.onnx.export(Exported(net), dummy, out, opset_version=11, input_names=['image'], output_names=['scores'],
                      do_constant_folding=True)
    print('exported', out, os.path.getsize(out), 'bytes', flush=True)


if __name__ == '__main__':
    main()
