#!/usr/bin/python3
"""Trains the local upscaler's learned models from real photographs (self-supervised:
each photo, shrunk in linear light, is the input; the photo is the target).

  nice -n 10 /usr/bin/python3 tools/upscalemodel/train.py --photos /work/photos/pkgs \
      --model wonder --factor 2 --minutes 35 --out tools/upscalemodel/models

Models, each exported to ONNX (opset 11) at any input size:
  wonder  (factor 2 or 4): clean photos
  recover (factor 2): photos damaged by blur, noise, JPEG blocking and slight colour shifts

The network works on the small image and outputs factor² colour sub-pixels per pixel
(input: sRGB 0…1, NCHW; output: 3·factor² channels, channel c·factor² + i·factor + j
being row i, column j of the enlarged pixel). It adds its prediction to a fixed Lanczos
enlargement, so an untrained network is Lanczos. The engine does the depth-to-space
step itself (and pads the image's edges by repeating them), so the model has no fixed
input size.
"""
import argparse
import io
import json
import os
import random
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
HR_SIDE = 1600  # photos are first shrunk to this (longer side) so that JPEG noise is gone


def srgb_to_linear(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(v):
    v = np.clip(v, 0, 1)
    return np.where(v <= 0.0031308, 12.92 * v, 1.055 * np.power(v, 1 / 2.4) - 0.055)


def shrink_linear(srgb, factor):
    """Box average over factor × factor blocks in linear light (sRGB in and out, float)."""
    h, w = srgb.shape[0] // factor * factor, srgb.shape[1] // factor * factor
    lin = srgb_to_linear(srgb[:h, :w])
    lin = lin.reshape(h // factor, factor, w // factor, factor, -1).mean(axis=(1, 3))
    return linear_to_srgb(lin)


def load_photos(root, split, listing='photos.tsv'):
    """The photos of one split named by the lists (comma-separated, next to this script)."""
    photos = []
    lines = []
    for name in listing.split(','):
        with open(os.path.join(HERE, name)) as f:
            lines += f.readlines()
    for line in lines:
        if line.startswith('#') or not line.strip():
            continue
        package, path, which, _ = line.rstrip('\n').split('\t')
        if which != split:
            continue
        image = Image.open(os.path.join(root, package, path))
        # JPEG decodes straight at 1/2, 1/4 or 1/8 size; the rest is a Lanczos shrink.
        image.draft('RGB', (HR_SIDE, HR_SIDE))
        image = image.convert('RGB')
        scale = HR_SIDE / max(image.size)
        if scale < 1:
            image = image.resize((round(image.width * scale), round(image.height * scale)), Image.LANCZOS)
        photos.append(np.asarray(image))
    return photos


DAMAGE = {'blur': 1.0, 'noise': 8.0, 'quality': (15, 75)}


def degrade(lr, rng):
    """The damage an old or heavily compressed photo shows: blur, noise, colour shift, JPEG
    (each up to the strength DAMAGE gives)."""
    img = Image.fromarray((np.clip(lr, 0, 1) * 255 + 0.5).astype(np.uint8))
    from PIL import ImageFilter
    sigma = rng.uniform(0, DAMAGE['blur'])
    if sigma > 0.2:
        img = img.filter(ImageFilter.GaussianBlur(sigma))
    arr = np.asarray(img, dtype=np.float32) / 255
    arr = arr * rng.uniform(0.97, 1.03, size=(1, 1, 3)).astype(np.float32)
    arr = arr + rng.normal(0, rng.uniform(0, DAMAGE['noise']) / 255, size=arr.shape).astype(np.float32)
    img = Image.fromarray((np.clip(arr, 0, 1) * 255 + 0.5).astype(np.uint8))
    buffer = io.BytesIO()
    img.save(buffer, format='JPEG', quality=int(rng.uniform(*DAMAGE['quality'])))
    return np.asarray(Image.open(io.BytesIO(buffer.getvalue())).convert('RGB'), dtype=np.float32) / 255


def lanczos_subpixel_weights(factor, lobes=3):
    """A fixed convolution that is Lanczos enlargement written in sub-pixel order."""
    size = 2 * lobes + 1
    w = np.zeros((3 * factor * factor, 3, size, size), dtype=np.float32)

    def kernel(offset):
        taps = np.arange(size) - lobes - offset
        k = np.sinc(taps) * np.sinc(taps / lobes) * (np.abs(taps) < lobes)
        return k / k.sum()

    for i in range(factor):
        for j in range(factor):
            ky = kernel((i + 0.5) / factor - 0.5)
            kx = kernel((j + 0.5) / factor - 0.5)
            for c in range(3):
                w[c * factor * factor + i * factor + j, c] = np.outer(ky, kx)
    return torch.from_numpy(w)


def conv_stack(first_kernel, width, dilations, out_channels):
    """A first convolution from the photo's three channels, 3 x 3 layers of the given
    dilations, and a last layer that starts at zero (so the stack adds nothing untrained)."""
    layers = [nn.Conv2d(3, width, first_kernel, padding=first_kernel // 2), nn.ReLU(inplace=True)]
    for d in dilations:
        layers += [nn.Conv2d(width, width, 3, padding=d, dilation=d), nn.ReLU(inplace=True)]
    layers += [nn.Conv2d(width, out_channels, 3, padding=1)]
    nn.init.zeros_(layers[-1].weight)
    nn.init.zeros_(layers[-1].bias)
    return nn.Sequential(*layers)


def reach(stack):
    """Source pixels a stack's output depends on, on each side."""
    return sum(m.kernel_size[0] // 2 * m.dilation[0] for m in stack if isinstance(m, nn.Conv2d))


class Upscaler(nn.Module):
    def __init__(self, factor, width=32, dilations=(1, 1, 1, 1, 1)):
        super().__init__()
        self.factor = factor
        # Dilated layers widen what each output sees (JPEG blocks are 8 pixels) at no cost
        # in speed, and keep the network shift-invariant, so tiles still join exactly.
        self.body = conv_stack(5, width, dilations, 3 * factor * factor)
        # The network learns what Lanczos misses; untrained, it is Lanczos.
        self.base = nn.Conv2d(3, 3 * factor * factor, 7, padding=3, bias=False)
        self.base.weight.data.copy_(lanczos_subpixel_weights(factor))
        self.base.weight.requires_grad_(False)

    def receptive_radius(self):
        """Source pixels each output depends on, on each side (the engine reads it from the
        graph and gives each tile at least that much context)."""
        return max(3, reach(self.body))

    def forward(self, x):
        return self.body(x) + self.base(x)


class HalfUpscaler(nn.Module):
    """Works at half resolution inside: a stride-2 convolution folds each 2 x 2 block into
    channels, residual blocks run there with four times the width for the cost of plain
    layers at full resolution (and twice the reach: 8 x 8 JPEG blocks are 4 x 4 inside),
    and a fixed transposed convolution puts the blocks back (depth-to-space). The engine
    starts every tile on an even pixel, so tiles still join exactly."""

    stride = 2

    def __init__(self, factor, width=64, blocks=3):
        super().__init__()
        self.factor = factor
        r2 = factor * factor
        self.down = nn.Conv2d(3, width, 4, stride=2, padding=1)
        self.blocks = nn.ModuleList(
            nn.Sequential(nn.Conv2d(width, width, 3, padding=1), nn.ReLU(inplace=True),
                          nn.Conv2d(width, width, 3, padding=1)) for _ in range(blocks))
        self.tail = nn.Conv2d(width, 3 * r2 * 4, 3, padding=1)
        nn.init.zeros_(self.tail.weight)
        nn.init.zeros_(self.tail.bias)
        # Channel c*4 + i*2 + j of a half-resolution pixel goes to row i, column j of its block.
        self.up = nn.ConvTranspose2d(3 * r2 * 4, 3 * r2, 2, stride=2, bias=False)
        w = torch.zeros(3 * r2 * 4, 3 * r2, 2, 2)
        for c in range(3 * r2):
            for i in range(2):
                for j in range(2):
                    w[c * 4 + i * 2 + j, c, i, j] = 1
        self.up.weight.data.copy_(w)
        self.up.weight.requires_grad_(False)
        self.base = nn.Conv2d(3, 3 * r2, 7, padding=3, bias=False)
        self.base.weight.data.copy_(lanczos_subpixel_weights(factor))
        self.base.weight.requires_grad_(False)

    def receptive_radius(self):
        # Full-resolution pixels beyond an output's own 2 x 2 block: 1 for the folding, 2 per
        # 3 x 3 layer inside, none for the unfolding.
        return 1 + 2 * (2 * len(self.blocks) + 1)

    def forward(self, x):
        h = F.relu(self.down(x))
        for block in self.blocks:
            h = F.relu(h + block(h))
        return self.up(self.tail(h)) + self.base(x)


class Cleaned(nn.Module):
    """A cleaning stage in front of an enlarging network: it works on the small photo itself,
    with a reach across a JPEG block, and adds its correction to it. Its last layer starts at
    zero, so untrained it changes nothing and a trained enlarging network can be started from."""

    def __init__(self, upscaler, width=32, dilations=(1, 2, 4, 2, 1)):
        super().__init__()
        self.factor = upscaler.factor
        self.clean = conv_stack(3, width, dilations, 3)
        self.up = upscaler

    def base(self, x):
        """Lanczos of the input as it arrives (the baseline the gains are measured against)."""
        return self.up.base(x)

    def receptive_radius(self):
        return reach(self.clean) + self.up.receptive_radius()

    def forward(self, x):
        return self.up(x + self.clean(x))


def initial_weights(path):
    """Weights to start from: an earlier run's .pt, or the initialisers of an exported .onnx of
    the same shape (the committed models keep their parameter names)."""
    if path.endswith('.onnx'):
        import onnx
        from onnx import numpy_helper
        return {i.name: torch.from_numpy(numpy_helper.to_array(i).copy()) for i in onnx.load(path).graph.initializer}
    return torch.load(path)


def pairs(photos, factor):
    """Each photo once as (small, large): the small one shrunk in linear light, the large one
    kept in its 8 bits (a float copy of every photo would not fit in memory)."""
    out = []
    for photo in photos:
        h, w = photo.shape[0] // factor * factor, photo.shape[1] // factor * factor
        hr = np.ascontiguousarray(photo[:h, :w])
        out.append((shrink_linear(hr.astype(np.float32) / 255, factor).astype(np.float32), hr))
    return out


def batches(pairs_, factor, patch, batch, rng, damaged):
    """Random aligned crops of the precomputed pairs, flipped at random."""
    while True:
        lrs, hrs = [], []
        # The damage is done to a larger piece, cut at a random offset: a patch's edge must
        # not tell the network where the JPEG blocks lie (a tile's edge in the engine does not).
        side = patch + 8 if damaged else patch
        for _ in range(batch):
            lr_photo, hr_photo = pairs_[rng.integers(len(pairs_))]
            y = rng.integers(0, lr_photo.shape[0] - side + 1)
            x = rng.integers(0, lr_photo.shape[1] - side + 1)
            lr = lr_photo[y:y + side, x:x + side]
            hr = hr_photo[y * factor:(y + side) * factor, x * factor:(x + side) * factor]
            if rng.random() < 0.5:
                lr, hr = lr[:, ::-1], hr[:, ::-1]
            if rng.random() < 0.5:
                lr, hr = lr[::-1], hr[::-1]
            if damaged:
                lr = degrade(np.ascontiguousarray(lr), rng)
                oy, ox = rng.integers(0, side - patch + 1, size=2)
                lr = lr[oy:oy + patch, ox:ox + patch]
                hr = hr[oy * factor:(oy + patch) * factor, ox * factor:(ox + patch) * factor]
            else:
                lr = np.round(lr * 255) / 255  # photos arrive in 8 bits
            lrs.append(np.ascontiguousarray(lr.transpose(2, 0, 1)))
            hrs.append(hr.transpose(2, 0, 1).astype(np.float32) / 255)
        yield torch.from_numpy(np.stack(lrs).astype(np.float32)), torch.from_numpy(np.stack(hrs).astype(np.float32))


def luma_psnr(a, b):
    ya = 0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2]
    yb = 0.299 * b[..., 0] + 0.587 * b[..., 1] + 0.114 * b[..., 2]
    return 10 * np.log10(1.0 / max(1e-12, float(np.mean((ya - yb) ** 2))))


def fixed_damage(lr):
    """The damaged copy `velmora-cli upscale-eval` makes: blur 0.6, noise 3, JPEG 40."""
    import cv2
    bgr = (np.clip(lr, 0, 1) * 255 + 0.5).astype(np.uint8)[..., ::-1]
    blurred = cv2.GaussianBlur(bgr, (0, 0), 0.6)
    noise = np.zeros(blurred.shape, np.int16)
    # Per channel: a bare 3.0 would be read as the scalar (3, 0, 0) and leave green and red clean.
    cv2.randn(noise, (0, 0, 0), (3.0, 3.0, 3.0))
    noisy = np.clip(blurred.astype(np.int16) + noise, 0, 255).astype(np.uint8)
    ok, data = cv2.imencode('.jpg', noisy, [cv2.IMWRITE_JPEG_QUALITY, 40])
    return cv2.imdecode(data, cv2.IMREAD_COLOR)[..., ::-1].astype(np.float32) / 255


def probe_batch(pairs_, factor, damaged, count=64, side=64):
    """Fixed training crops (their own seed), with the fixed damage for the damaged model: a
    training-side score that runs of different shape, loss, patch or schedule can be compared on."""
    rng = np.random.default_rng(4242)
    lrs, hrs = [], []
    for _ in range(count):
        lr_photo, hr_photo = pairs_[rng.integers(len(pairs_))]
        y = rng.integers(0, lr_photo.shape[0] - side + 1) // 8 * 8
        x = rng.integers(0, lr_photo.shape[1] - side + 1) // 8 * 8
        lr = np.ascontiguousarray(lr_photo[y:y + side, x:x + side])
        lr = fixed_damage(lr) if damaged else np.round(lr * 255) / 255
        lrs.append(lr.transpose(2, 0, 1))
        hrs.append(hr_photo[y * factor:(y + side) * factor, x * factor:(x + side) * factor].transpose(2, 0, 1) / 255)
    return torch.from_numpy(np.stack(lrs).astype(np.float32)), torch.from_numpy(np.stack(hrs).astype(np.float32))


def probe_score(model, probe, factor):
    lr, hr = probe
    m = 8 * factor
    model.eval()
    with torch.no_grad():
        out = F.pixel_shuffle(model(lr), factor).clamp(0, 1)
        base = F.pixel_shuffle(model.base(lr), factor).clamp(0, 1)
    model.train()
    weights = torch.tensor([0.299, 0.587, 0.114]).view(1, 3, 1, 1)

    def psnr(a):
        err = ((a - hr) * weights).sum(1)[:, m:-m, m:-m]
        return 10 * torch.log10(1 / err.pow(2).mean())
    return float(psnr(out) - psnr(base))


def evaluate(model, photos, factor, damaged, seed, fixed=False):
    rng = np.random.default_rng(seed)
    rows = []
    model.eval()
    with torch.no_grad():
        for photo in photos:
            h, w = photo.shape[0] // factor * factor, photo.shape[1] // factor * factor
            hr = photo[:h, :w].astype(np.float32) / 255
            lr = shrink_linear(hr, factor)
            if damaged:
                lr = fixed_damage(lr) if fixed else degrade(lr, rng)
            else:
                lr = np.round(lr * 255) / 255
            lanczos = np.asarray(Image.fromarray((lr * 255 + 0.5).astype(np.uint8)).resize((w, h), Image.LANCZOS),
                                 dtype=np.float32) / 255
            out = F.pixel_shuffle(model(torch.from_numpy(lr.transpose(2, 0, 1)[None].copy())), factor)
            out = np.clip(out[0].numpy().transpose(1, 2, 0), 0, 1)
            # Edges excluded: both methods guess beyond the image there.
            m = 8
            rows.append((luma_psnr(lanczos[m:-m, m:-m], hr[m:-m, m:-m]), luma_psnr(out[m:-m, m:-m], hr[m:-m, m:-m])))
    model.train()
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--photos', default='/work/photos/pkgs')
    parser.add_argument('--list', default='photos.tsv',
                        help='the lists of photographs, comma-separated (next to this script), e.g. photos.tsv,photos-wide.tsv')
    parser.add_argument('--model', choices=['wonder', 'recover'], required=True)
    parser.add_argument('--factor', type=int, choices=[2, 4], default=2)
    parser.add_argument('--minutes', type=float, default=9)
    parser.add_argument('--seed', type=int, default=17)
    parser.add_argument('--threads', type=int, default=1)
    parser.add_argument('--width', type=int, default=32)
    parser.add_argument('--depth', type=int, default=6)
    parser.add_argument('--dilations', default='',
                        help='comma-separated dilations of the 3x3 layers (replaces --depth), e.g. 1,2,4,2,1,2,1')
    parser.add_argument('--arch', choices=['plain', 'half'], default='plain',
                        help='half: the body runs at half resolution (--width channels, --blocks residual blocks)')
    parser.add_argument('--blocks', type=int, default=3)
    parser.add_argument('--cleaner', default='',
                        help='dilations of a cleaning stage in front (e.g. 1,2,4,2,1); --init may then name '
                             'weights of the enlarging network alone')
    parser.add_argument('--cleaner-width', type=int, default=32)
    parser.add_argument('--steps', type=int, default=0, help='stop after this many steps (and not --minutes)')
    parser.add_argument('--patch', type=int, default=0, help='low-resolution patch side (default 32, 24 at 4x)')
    parser.add_argument('--blur', type=float, default=1.0, help='largest blur (Gaussian sigma) of the damaged model')
    parser.add_argument('--noise', type=float, default=8.0, help='largest noise (sigma, of 255) of the damaged model')
    parser.add_argument('--quality', default='15,75', help='JPEG quality range of the damaged model')
    parser.add_argument('--lr', type=float, default=1e-3, help='the learning rate at the start (a tenth at the end)')
    parser.add_argument('--init', default='', help='weights (.pt or .onnx) of an earlier run of the same shape to start from')
    parser.add_argument('--loss', choices=['l1', 'charbonnier', 'mse'], default='l1',
                        help='mse optimises PSNR itself, e.g. for a last stretch after l1')
    parser.add_argument('--batch', type=int, default=16)
    parser.add_argument('--no-validation', action='store_true', help='skip the validation photos (trial runs judged on the training probe)')
    parser.add_argument('--out', required=True)
    args = parser.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    random.seed(args.seed)
    rng = np.random.default_rng(args.seed)
    damaged = args.model == 'recover'
    low, high = (int(q) for q in args.quality.split(','))
    DAMAGE.update(blur=args.blur, noise=args.noise, quality=(low, high))

    train = pairs(load_photos(args.photos, 'train', args.list), args.factor)
    validation = load_photos(args.photos, 'validation', args.list)
    patch = args.patch or (32 if args.factor == 2 else 24)
    dilations = [int(d) for d in args.dilations.split(',')] if args.dilations else [1] * (args.depth - 1)
    if args.arch == 'half':
        model = HalfUpscaler(args.factor, args.width, args.blocks)
    else:
        model = Upscaler(args.factor, args.width, dilations)
    cleaner = [int(d) for d in args.cleaner.split(',')] if args.cleaner else []
    if cleaner:
        model = Cleaned(model, args.cleaner_width, cleaner)
    print(f'{sum(p.numel() for p in model.parameters() if p.requires_grad)} trained parameters, '
          f'receptive radius {model.receptive_radius()}', flush=True)
    if args.init:
        weights = initial_weights(args.init)
        if cleaner and not any(k.startswith('clean.') for k in weights):
            model.up.load_state_dict(weights)
        else:
            model.load_state_dict(weights)
    optimiser = torch.optim.Adam([p for p in model.parameters() if p.requires_grad], lr=args.lr)
    start = time.time()
    deadline = start + args.minutes * 60
    step = 0
    data = batches(train, args.factor, patch, args.batch, rng, damaged)
    probe = probe_batch(train, args.factor, damaged)
    while (step < args.steps) if args.steps else (time.time() < deadline):
        lr, hr = next(data)
        out = F.pixel_shuffle(model(lr), args.factor)
        if args.loss == 'charbonnier':
            loss = torch.sqrt((out - hr) ** 2 + 1e-6).mean()
        elif args.loss == 'mse':
            loss = F.mse_loss(out, hr)
        else:
            loss = F.l1_loss(out, hr)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        step += 1
        if step % 200 == 0:
            print(f'step {step} loss {loss.item():.4f} ({time.time() - start:.0f} s)', flush=True)
        # The rate falls along a cosine to a tenth by the deadline.
        done = step / args.steps if args.steps else min(1.0, (time.time() - start) / (deadline - start))
        optimiser.param_groups[0]['lr'] = args.lr * (0.1 + 0.9 * 0.5 * (1 + np.cos(np.pi * done)))

    probe_gain = probe_score(model, probe, args.factor)
    print(f'training probe (64 training patches{", blur 0.6, noise 3, JPEG 40" if damaged else ""}): '
          f'gain {probe_gain:+.3f} dB', flush=True)
    rows = [] if args.no_validation else evaluate(model, validation, args.factor, damaged, args.seed)
    for lanczos, learned in rows:
        print(f'validation: lanczos3 {lanczos:.2f} dB, model {learned:.2f} dB, gain {learned - lanczos:+.2f} dB')
    gain = float(np.mean([b - a for a, b in rows])) if rows else float('nan')
    print(f'mean gain {gain:+.2f} dB over {len(rows)} photos after {step} steps')
    fixed_gain = None
    if damaged and rows:
        fixed = evaluate(model, validation, args.factor, damaged, args.seed, fixed=True)
        fixed_gain = float(np.mean([b - a for a, b in fixed]))
        print(f'blur 0.6, noise 3, JPEG 40: mean gain {fixed_gain:+.2f} dB', flush=True)

    os.makedirs(args.out, exist_ok=True)
    name = f'{args.model}-x{args.factor}'
    path = os.path.join(args.out, name + '.onnx')
    model.eval()
    example = torch.zeros(1, 3, 32, 32)
    torch.onnx.export(model, example, path, opset_version=11, input_names=['image'], output_names=['subpixels'],
                      dynamic_axes={'image': {2: 'height', 3: 'width'}, 'subpixels': {2: 'height', 3: 'width'}})
    with open(os.path.join(args.out, name + '.json'), 'w') as f:
        json.dump({'model': args.model, 'factor': args.factor, 'seed': args.seed, 'steps': step,
                   'minutes': args.minutes, 'patch': patch, 'width': args.width, 'depth': len(dilations) + 1,
                   'dilations': dilations, 'loss': args.loss, 'damage': DAMAGE if damaged else None,
                   'batch': args.batch, 'arch': args.arch, 'blocks': args.blocks if args.arch == 'half' else None,
                   'cleaner': {'width': args.cleaner_width, 'dilations': cleaner} if cleaner else None,
                   'trainingProbeGainDb': round(probe_gain, 3),
                   'receptiveRadius': model.receptive_radius(),
                   'validationGainDb': round(gain, 3),
                   'fixedDamageGainDb': None if fixed_gain is None else round(fixed_gain, 3),
                   'validation': [{'lanczos3': round(a, 3), 'model': round(b, 3)} for a, b in rows],
                   'command': 'nice -n 10 /usr/bin/python3 tools/upscalemodel/train.py --model %s --factor %d '
                              '%s%s --seed %d --threads %d --width %d %s --patch %d --loss %s '
                              '--batch %d --lr %g%s%s%s --out tools/upscalemodel/models'
                              % (args.model, args.factor,
                                 '--steps %d' % args.steps if args.steps else '--minutes %g' % args.minutes,
                                 '' if args.list == 'photos.tsv' else ' --list ' + args.list, args.seed, args.threads, args.width,
                                 '--arch half --blocks %d' % args.blocks if args.arch == 'half'
                                 else '--dilations ' + ','.join(map(str, dilations)), patch, args.loss, args.batch, args.lr,
                                 ' --cleaner %s --cleaner-width %d' % (args.cleaner, args.cleaner_width) if cleaner else '',
                                 ' --init %s' % args.init if args.init else '',
                                 ' --blur %g --noise %g --quality %d,%d' % (args.blur, args.noise, low, high)
                                 if damaged else '')}, f, indent=2)
    torch.save(model.state_dict(), os.path.join(args.out, name + '.pt'))
    print('wrote', path)


if __name__ == '__main__':
    main()
