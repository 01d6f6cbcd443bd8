#!/usr/bin/python3
"""How far a linear filter gets on the damaged 2x task: the least-squares best filter over a
(2R+1)^2 neighbourhood of the small photo, fitted on the training photos with exactly the
evaluation's damage (blur 0.6, noise 3, JPEG 40), scored on the validation photos beside
Lanczos. A network that does no better than this has learnt nothing a filter could not.

  nice -n 10 /usr/bin/python3 tools/upscalemodel/linear_bound.py --radius 6
"""
import argparse

import numpy as np
import torch

import train


def neighbourhoods(lr, ys, xs, radius):
    padded = np.pad(lr, ((radius, radius), (radius, radius), (0, 0)), mode='edge')
    side = 2 * radius + 1
    columns = [padded[ys + dy, xs + dx] for dy in range(side) for dx in range(side)]
    return np.concatenate(columns + [np.ones((len(ys), 1), np.float32)], 1)


def subpixels(hr, ys, xs):
    return np.concatenate([hr[2 * ys + i, 2 * xs + j] for i in range(2) for j in range(2)], 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--photos', default='/work/photos/pkgs')
    parser.add_argument('--radius', type=int, default=6)
    parser.add_argument('--samples', type=int, default=60000, help='pixels drawn from each training photo')
    args = parser.parse_args()
    rng = np.random.default_rng(1)

    gram, cross = 0, 0
    for photo in train.load_photos(args.photos, 'train'):
        h, w = photo.shape[0] // 2 * 2, photo.shape[1] // 2 * 2
        hr = photo[:h, :w].astype(np.float32) / 255
        lr = train.fixed_damage(train.shrink_linear(hr, 2))
        ys, xs = rng.integers(0, lr.shape[0], args.samples), rng.integers(0, lr.shape[1], args.samples)
        f = neighbourhoods(lr, ys, xs, args.radius).astype(np.float64)
        gram = gram + f.T @ f
        cross = cross + f.T @ subpixels(hr, ys, xs).astype(np.float64)
    weights = np.linalg.solve(gram + 1e-3 * np.eye(gram.shape[0]), cross).astype(np.float32)

    # As a convolution in the networks' sub-pixel order (channel c*4 + i*2 + j), so that it is
    # scored exactly as the training script scores a network.
    side = 2 * args.radius + 1
    taps = weights[:-1].reshape(side, side, 3, 2, 2, 3)  # dy, dx, source channel, i, j, channel
    conv = torch.nn.Conv2d(3, 12, side, padding=args.radius, padding_mode='replicate')
    with torch.no_grad():
        conv.weight.copy_(torch.from_numpy(taps.transpose(5, 3, 4, 2, 0, 1).reshape(12, 3, side, side).copy()))
        conv.bias.copy_(torch.from_numpy(weights[-1].reshape(2, 2, 3).transpose(2, 0, 1).reshape(12).copy()))
    rows = train.evaluate(conv, train.load_photos(args.photos, 'validation'), 2, True, 0, fixed=True)
    for base, linear in rows:
        print(f'lanczos3 {base:.2f} dB, best linear filter {linear:.2f} dB, gain {linear - base:+.2f} dB')
    print(f'mean gain {np.mean([b - a for a, b in rows]):+.2f} dB')


if __name__ == '__main__':
    main()
