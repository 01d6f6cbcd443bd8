#!/usr/bin/python3
"""Scores an exported sky model the way the application runs it (OpenCV DNN on the photo
stretched to the model's input) on one split of data/manifest.tsv, with the decisions
taken after the network: the score margin, dropping small or low sky regions, and
"no sky here" when the confident sky is tiny, and optionally the average with the
mirrored photo and a per-photo colour refinement. Choose those on the development split
(splits.py) only; the validation split is for the final figures.

  tools/skymodel/tune.py --photos /work/photos/photos --model sky-model.onnx --split dev --grid
"""
import argparse
import csv
import itertools
import os

import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from splits import dev_ids, split_of  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, 'data')


def manifest():
    with open(os.path.join(DATA, 'manifest.tsv')) as f:
        return [row for row in csv.DictReader((line for line in f if not line.startswith('#')), delimiter='\t')]


def sky_scores(nets, bgr, side, flip=False):
    """Sky minus not-sky logit at the model's input size, averaged over the networks;
    with flip, averaged with the mirrored photo's (mirrored back) too."""
    small = cv2.resize(bgr, (side, side), interpolation=cv2.INTER_AREA)
    rgb = cv2.cvtColor(small, cv2.COLOR_BGR2RGB)
    views = [rgb, rgb[:, ::-1]] if flip else [rgb]
    diffs = []
    for net in nets:
        for k, view in enumerate(views):
            blob = ((view.astype(np.float32) / 255 - 0.5) / 0.25).transpose(2, 0, 1)[None]
            net.setInput(np.ascontiguousarray(blob))
            out = net.forward()
            diff = out[0, 1] - out[0, 0]
            diffs.append(diff[:, ::-1] if k else diff)
    return np.mean(diffs, axis=0), small


def colour_refined(diff, small, sure=3.0, weight=1.0, bins=8, min_pixels=50):
    """The network's lead plus weight times the log-ratio of how often the photo's own
    confident sky and confident ground show each colour (a coarse RGB histogram)."""
    if weight == 0:
        return diff
    q = (small.astype(np.int32) * bins // 256)
    index = (q[:, :, 0] * bins + q[:, :, 1]) * bins + q[:, :, 2]
    sky, ground = diff > sure, diff < -sure
    if sky.sum() < min_pixels or ground.sum() < min_pixels:
        return diff
    hs = np.bincount(index[sky], minlength=bins ** 3).astype(np.float32)
    hg = np.bincount(index[ground], minlength=bins ** 3).astype(np.float32)
    ratio = np.log((hs + 1) / (hs.sum() + bins ** 3)) - np.log((hg + 1) / (hg.sum() + bins ** 3))
    return diff + weight * np.clip(ratio[index], -4, 4)


def grabcut_refined(diff, small, sure=3.0, iterations=2):
    """GrabCut seeded by the confident sky and ground; the rest starts from the network."""
    if (diff > sure).sum() < 20 or (diff < -sure).sum() < 20:
        return diff
    mask = np.where(diff > 0, cv2.GC_PR_FGD, cv2.GC_PR_BGD).astype(np.uint8)
    mask[diff > sure] = cv2.GC_FGD
    mask[diff < -sure] = cv2.GC_BGD
    bgd, fgd = np.zeros((1, 65), np.float64), np.zeros((1, 65), np.float64)
    cv2.grabCut(small, mask, None, bgd, fgd, iterations, cv2.GC_INIT_WITH_MASK)
    return np.where((mask == cv2.GC_FGD) | (mask == cv2.GC_PR_FGD), np.maximum(diff, 1.0), np.minimum(diff, -1.0))


def cleaned(diff, margin=0.0, min_area=0.0, top_reach=1.0, confident=None, min_confident=0.0, relative=None):
    """The sky decision of a score map: sky where diff > margin, then regions (8-connected)
    smaller than min_area of the frame, or whose highest row lies below top_reach of the
    height, are dropped; with nothing left when the confident sky (diff > confident)
    covers less than min_confident of the frame. With relative, confident is that share
    of the frame's best lead (the 99th percentile of |diff|), so the rule follows how
    sure of itself the network is on this photo."""
    if relative is not None:
        confident = relative * float(np.percentile(np.abs(diff), 99))
    sky = (diff > margin).astype(np.uint8)
    h, w = sky.shape
    if min_area > 0 or top_reach < 1:
        count, labels, stats, _ = cv2.connectedComponentsWithStats(sky, connectivity=8)
        keep = np.zeros(count, np.uint8)
        for i in range(1, count):
            area = stats[i, cv2.CC_STAT_AREA] / (h * w)
            top = stats[i, cv2.CC_STAT_TOP] / h
            keep[i] = area >= min_area and top <= top_reach
        sky = keep[labels]
    if confident is not None and ((diff > confident) & (sky > 0)).mean() < min_confident:
        sky[:] = 0
    return sky


def score(sky, truth):
    found = cv2.resize(sky * 255, (truth.shape[1], truth.shape[0]), interpolation=cv2.INTER_LINEAR) > 127
    decided = (truth < 64) | (truth > 191)
    real = truth > 191
    found &= decided
    either = (found | real).sum()
    iou = 1.0 if either == 0 else (found & real).sum() / either
    return real.any(), iou, (found & ~real).sum() / max(1, decided.sum())


def summary(results):
    ious = [iou for has, iou, _ in results if has]
    falses = [f for has, _, f in results if not has]
    return np.mean(ious), np.mean(falses), max(falses)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--photos', required=True)
    parser.add_argument('--model', required=True)
    parser.add_argument('--side', type=int, default=160)
    parser.add_argument('--also-side', type=int, default=None,
                        help='average with the lead of the photo run at this size too (shrunk to --side)')
    parser.add_argument('--split', default='train')
    parser.add_argument('--unseen-from', type=int, default=None,
                        help='instead of a split: the training photos of manifest row N on, '
                             'the ones added after a model was trained')
    parser.add_argument('--grid', action='store_true', help='try a grid of decisions')
    parser.add_argument('--margin', type=float, default=0.0)
    parser.add_argument('--min-area', type=float, default=0.0)
    parser.add_argument('--top-reach', type=float, default=1.0)
    parser.add_argument('--confident', type=float, default=None)
    parser.add_argument('--min-confident', type=float, default=0.0)
    parser.add_argument('--relative', type=float, default=None,
                        help='confident lead as a share of the frame\'s best lead (instead of --confident)')
    parser.add_argument('--overlays', default='')
    parser.add_argument('--flip', action='store_true', help='average with the mirrored photo')
    parser.add_argument('--refine', default='none', help='none, colour or grabcut')
    parser.add_argument('--sure', type=float, default=3.0, help='the lead that seeds the refinement')
    parser.add_argument('--weight', type=float, default=1.0, help='colour: weight of the colour log-ratio')
    parser.add_argument('--bound', action='store_true',
                        help='also each sky photo\'s IoU at its own best margin: how far a decision that '
                             'knew where to cut each photo could go with these scores')
    args = parser.parse_args()

    # Several models joined by '+' are averaged, as one exported ensemble would be.
    nets = [cv2.dnn.readNetFromONNX(path) for path in args.model.split('+')]
    items = []
    rows = manifest()
    dev = dev_ids(rows)
    for index, row in enumerate(rows):
        if args.unseen_from is not None:
            if index < args.unseen_from or row['split'] == 'val':
                continue
        elif split_of(row, dev) != args.split:
            continue
        image = cv2.imread(os.path.join(args.photos, row['id'] + '.png'), cv2.IMREAD_UNCHANGED)
        truth = cv2.imread(os.path.join(DATA, 'masks', row['id'] + '.png'), cv2.IMREAD_GRAYSCALE)
        if image is None or truth is None:
            continue
        if image.ndim == 3 and image.shape[2] == 4:
            if (image[:, :, 3] < 8).any():
                continue  # transparent panorama slices are trained on as cut-outs only
            image = image[:, :, :3]
        elif image.ndim == 2:
            image = cv2.cvtColor(image, cv2.COLOR_GRAY2BGR)
        diff, small = sky_scores(nets, image, args.side, args.flip)
        if args.also_side:
            other, _ = sky_scores(nets, image, args.also_side, args.flip)
            diff = (diff + cv2.resize(other, (args.side, args.side), interpolation=cv2.INTER_AREA)) / 2
        if args.refine == 'colour':
            diff = colour_refined(diff, small, args.sure, args.weight)
        elif args.refine == 'grabcut':
            diff = grabcut_refined(diff, small, args.sure)
        items.append((row['id'], image, truth, diff))

    chosen = dict(margin=args.margin, min_area=args.min_area, top_reach=args.top_reach,
                  confident=args.confident, min_confident=args.min_confident, relative=args.relative)
    results = []
    for name, image, truth, diff in items:
        result = score(cleaned(diff, **chosen), truth)
        results.append(result)
        has, iou, false = result
        print(f'{name:34s} ' + (f'sky     IoU {iou:.3f}' if has else f'no sky  false sky {100 * false:.2f} %'))
        if args.overlays:
            os.makedirs(args.overlays, exist_ok=True)
            sky = cv2.resize(cleaned(diff, **chosen) * 255, (image.shape[1], image.shape[0])) > 127
            overlay = image.copy()
            overlay[sky] = (overlay[sky] * 0.5 + np.array([100, 20, 127])).astype(np.uint8)
            cv2.imwrite(os.path.join(args.overlays, name + '.png'), overlay)
    if args.bound:
        margins = np.arange(-12, 8.01, 0.5)
        best = []
        for name, _, truth, diff in items:
            if not (truth > 191).any():
                continue
            ious = [score((diff > m).astype(np.uint8), truth)[1] for m in margins]
            k = int(np.argmax(ious))
            best.append(ious[k])
            print(f'{name:34s} best margin {margins[k]:+.1f}: IoU {ious[k]:.3f}')
        print(f'mean IoU at each photo\'s best margin {np.mean(best):.4f}')
    iou, false, worst = summary(results)
    print(f'{args.split if args.unseen_from is None else "unseen"}: mean IoU {iou:.4f}, false sky mean {100 * false:.2f} % worst {100 * worst:.2f} %  {chosen}')

    if args.grid:
        # "No sky here": off, a fixed confident lead, or a share of the frame's best lead.
        no_sky_rules = [(None, 0.0, None), (2.0, 0.01, None), (2.0, 0.02, None), (3.0, 0.02, None), (3.0, 0.04, None)]
        no_sky_rules += [(None, area, share) for share in (0.2, 0.3, 0.4, 0.5) for area in (0.01, 0.02, 0.04)]
        for margin, min_area, top_reach, (confident, min_confident, relative) in itertools.product(
                (-0.5, 0.0, 0.5, 1.0, 1.5), (0.0, 0.005, 0.01, 0.02, 0.04), (1.0, 0.75, 0.5), no_sky_rules):
            choice = dict(margin=margin, min_area=min_area, top_reach=top_reach, confident=confident,
                          min_confident=min_confident, relative=relative)
            iou, false, worst = summary([score(cleaned(diff, **choice), truth) for _, _, truth, diff in items])
            print(f'grid IoU {iou:.4f} false {100 * false:5.2f} % worst {100 * worst:5.2f} %  {choice}')


if __name__ == '__main__':
    main()
