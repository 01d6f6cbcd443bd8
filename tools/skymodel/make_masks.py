#!/usr/bin/python3
"""Makes the sky masks of data/manifest.tsv from skylines written by looking at each photo.

  make_masks.py PHOTOS_DIR [--only ID,...] [--overlays DIR] [--grid DIR]

A mask is 512 px on its long side: 255 sky, 0 not sky, 128 an uncertain band along the
edges (and through fine branches). Photos with a transparent sky (the Stellarium
panorama slices) take their mask from the alpha channel. The others take it from
data/skylines.txt, one instruction a line, coordinates in percent of width and height:

  ID sky x,y x,y ...     sky is everything above this line (drawn left to right)
  ID add x,y x,y ...     a further sky polygon
  ID cut x,y x,y ...     a polygon that is not sky
  ID band N              let the edge settle by the photo's colours within N px (default 16)
  ID bright T            within the sky drawn so far, only pixels brighter than T (0-255)
                         are sky: silhouettes of branches against a bright sky
  ID fuzzy N             widen the uncertain band to N px (fine branches)
  ID unsure x,y ...      a polygon left undecided (128): where looking could not tell
  ID nosky               no sky anywhere
  ID auto [TOP BOTTOM]   a first guess to look at: the photo's colours split from a band
                         along the top (TOP %, default 3) that is sky and one along the
                         bottom (from BOTTOM %, default 70) that is not
  ID checked             the mask in data/masks was made another way and is left as it
                         is: a network's mask, looked at over the photo and kept whole
                         (`guess_masks.py`)

--grid writes each photo with a percent grid (to write skylines against); --overlays
writes the masks over the photos (to check them).
"""
import collections
import csv
import os
import sys

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, 'data')
MASK_SIDE = 512


def manifest():
    with open(os.path.join(DATA, 'manifest.tsv')) as f:
        return [row for row in csv.DictReader((line for line in f if not line.startswith('#')), delimiter='\t')]


def skylines():
    notes = collections.defaultdict(list)
    for line in open(os.path.join(DATA, 'skylines.txt')):
        line = line.split('#')[0].split()
        if line:
            notes[line[0]].append((line[1], line[2:]))
    return notes


def load_photo(photos, ident):
    image = cv2.imread(os.path.join(photos, ident + '.png'), cv2.IMREAD_UNCHANGED)
    scale = MASK_SIDE / max(image.shape[:2])
    size = (round(image.shape[1] * scale), round(image.shape[0] * scale))
    return cv2.resize(image, size, interpolation=cv2.INTER_AREA)


def points(words, width, height):
    result = []
    for word in words:
        x, y = (float(v) for v in word.split(','))
        result.append((x / 100 * (width - 1), y / 100 * (height - 1)))
    return np.array(result, np.float32)


def polygon_mask(shape, polygon):
    mask = np.zeros(shape, np.uint8)
    cv2.fillPoly(mask, [np.round(polygon * 16).astype(np.int32)], 255, cv2.LINE_AA, shift=4)
    return mask > 127


def settled(bgr, rough, band):
    """The rough sky mask with its edge moved onto the photo's own edge, within `band` px."""
    if band <= 0 or rough.all() or not rough.any():
        return rough
    kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * band + 1, 2 * band + 1))
    sure_sky = cv2.erode(rough.astype(np.uint8), kernel).astype(bool)
    sure_ground = ~cv2.dilate(rough.astype(np.uint8), kernel).astype(bool)
    labels = np.where(rough, cv2.GC_PR_FGD, cv2.GC_PR_BGD).astype(np.uint8)
    labels[sure_sky] = cv2.GC_FGD
    labels[sure_ground] = cv2.GC_BGD
    if not sure_sky.any() or not sure_ground.any():
        return rough
    background, foreground = np.zeros((1, 65), np.float64), np.zeros((1, 65), np.float64)
    cv2.grabCut(bgr, labels, None, background, foreground, 4, cv2.GC_INIT_WITH_MASK)
    return (labels == cv2.GC_FGD) | (labels == cv2.GC_PR_FGD)


def first_guess(bgr, top=3.0, bottom=70.0):
    height, width = bgr.shape[:2]
    labels = np.full((height, width), cv2.GC_PR_BGD, np.uint8)
    labels[: int(height * 0.45)] = cv2.GC_PR_FGD
    labels[: max(1, int(height * top / 100))] = cv2.GC_FGD
    labels[int(height * bottom / 100):] = cv2.GC_BGD
    background, foreground = np.zeros((1, 65), np.float64), np.zeros((1, 65), np.float64)
    cv2.grabCut(bgr, labels, None, background, foreground, 5, cv2.GC_INIT_WITH_MASK)
    sky = ((labels == cv2.GC_FGD) | (labels == cv2.GC_PR_FGD)).astype(np.uint8)
    # Sky reaches the top: keep the parts connected to the top rows.
    count, parts = cv2.connectedComponents(sky)
    top_parts = set(np.unique(parts[0][sky[0] > 0]))
    return np.isin(parts, list(top_parts - {0})) if top_parts - {0} else sky.astype(bool)


def with_uncertain_band(sky, width):
    mask = np.where(sky, 255, 0).astype(np.uint8)
    if width > 0 and sky.any() and not sky.all():
        kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * width + 1, 2 * width + 1))
        edge = cv2.morphologyEx(mask, cv2.MORPH_GRADIENT, kernel) > 0
        mask[edge] = 128
    return mask


def mask_of(image, notes):
    height, width = image.shape[:2]
    if image.ndim == 3 and image.shape[2] == 4 and (image[:, :, 3] < 8).any() and not notes:
        alpha = image[:, :, 3]
        mask = np.where(alpha < 8, 255, np.where(alpha > 247, 0, 128)).astype(np.uint8)
        # A one-pixel band where the slice's cut-out meets the sky.
        sky = mask == 255
        return np.where(with_uncertain_band(sky, 1) == 128, 128, mask).astype(np.uint8)
    bgr = image[:, :, :3].copy()
    rough = np.zeros((height, width), bool)
    band, fuzzy, bright = 16, 1, None
    unsure = np.zeros((height, width), bool)
    for kind, words in notes:
        if kind == 'nosky':
            return np.zeros((height, width), np.uint8)
        if kind == 'auto':
            rough |= first_guess(bgr, *(float(w) for w in words))
            band = 0
        if kind == 'band':
            band = int(words[0])
        elif kind == 'fuzzy':
            fuzzy = int(words[0])
        elif kind == 'bright':
            bright = int(words[0])
        elif kind == 'sky':
            line = points(words, width, height)
            line = line[np.argsort(line[:, 0], kind='stable')]
            polygon = np.vstack([[[-1, -1]], [[-1, line[0, 1]]], line, [[width, line[-1, 1]]], [[width, -1]]])
            rough |= polygon_mask(rough.shape, polygon.astype(np.float32))
        elif kind == 'add':
            rough |= polygon_mask(rough.shape, points(words, width, height))
        elif kind == 'cut':
            rough &= ~polygon_mask(rough.shape, points(words, width, height))
        elif kind == 'unsure':
            unsure |= polygon_mask(rough.shape, points(words, width, height))
    sky = settled(bgr, rough, band)
    if bright is not None:
        sky &= cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY) > bright
    mask = with_uncertain_band(sky, fuzzy)
    mask[unsure] = 128
    return mask


def overlay(image, mask):
    bgr = image[:, :, :3].astype(np.float32)
    tint = np.zeros_like(bgr)
    tint[:] = (255, 0, 255)
    alpha = (mask.astype(np.float32) / 255 * 0.55)[:, :, None]
    out = bgr * (1 - alpha) + tint * alpha
    out[mask == 128] = (0, 255, 255)
    return out.astype(np.uint8)


def with_grid(image):
    out = image[:, :, :3].copy()
    if image.ndim == 3 and image.shape[2] == 4:
        out[image[:, :, 3] < 128] = (255, 0, 255)
    height, width = out.shape[:2]
    for p in range(0, 101, 5):
        x, y = round(p / 100 * (width - 1)), round(p / 100 * (height - 1))
        colour = (0, 255, 255) if p % 10 == 0 else (0, 140, 255)
        cv2.line(out, (x, 0), (x, height - 1), colour, 1)
        cv2.line(out, (0, y), (width - 1, y), colour, 1)
        if p % 10 == 0:
            cv2.putText(out, str(p), (x + 1, 10), cv2.FONT_HERSHEY_PLAIN, 0.7, (255, 255, 255), 1)
            cv2.putText(out, str(p), (1, y + 10), cv2.FONT_HERSHEY_PLAIN, 0.7, (255, 255, 255), 1)
    return out


def main():
    photos = sys.argv[1]
    args = sys.argv[2:]
    option = lambda name: args[args.index(name) + 1] if name in args else None
    only = option('--only')
    only = set(only.split(',')) if only else None
    overlays, grid = option('--overlays'), option('--grid')
    for folder in (overlays, grid):
        if folder:
            os.makedirs(folder, exist_ok=True)
    os.makedirs(os.path.join(DATA, 'masks'), exist_ok=True)
    notes = skylines()
    for row in manifest():
        ident = row['id']
        if only and ident not in only:
            continue
        image = load_photo(photos, ident)
        if grid:
            cv2.imwrite(os.path.join(grid, ident + '.jpg'), with_grid(image))
            continue
        transparent = image.ndim == 3 and image.shape[2] == 4 and (image[:, :, 3] < 8).any()
        default = [('nosky', [])] if row['sky'] == 'no' else ([] if transparent else [('auto', [])])
        if any(kind == 'checked' for kind, _ in notes.get(ident, [])):
            mask = cv2.imread(os.path.join(DATA, 'masks', ident + '.png'), cv2.IMREAD_GRAYSCALE)
            if overlays and mask is not None:
                cv2.imwrite(os.path.join(overlays, ident + '.jpg'), overlay(image, mask))
            continue
        mask = mask_of(image, notes.get(ident, default))
        cv2.imwrite(os.path.join(DATA, 'masks', ident + '.png'), mask, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        if overlays:
            cv2.imwrite(os.path.join(overlays, ident + '.jpg'), overlay(image, mask))


if __name__ == '__main__':
    main()
