#!/usr/bin/python3
"""Masks guessed by a sky network, to be looked at before they are kept.

  guess_masks.py PHOTOS_DIR --only ID,... --model DESCRIPTION.json [--cli PATH] --overlays DIR

Runs `velmora-cli mask` (the application's own segmentation and decision, at the
network's input size) on each photo and writes data/masks/<id>.png at 512 px, and the
mask over the photo to DIR/<id>.jpg. The guess is only as fine as the network's grid
(160 px, a cell about 3 px here), so a band 3 px either side of its edge is left
undecided. Only masks found right everywhere in their overlay are kept, and their rows
in data/skylines.txt say `ID checked`; the others are deleted and their photos left out
of the manifest. A guess is never corrected by hand.
"""
import os
import subprocess
import sys
import tempfile

import cv2

import make_masks

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EDGE_BAND = 3


def main():
    photos = sys.argv[1]
    args = sys.argv[2:]
    option = lambda name, default=None: args[args.index(name) + 1] if name in args else default
    ids = option('--only').split(',')
    model = option('--model')
    cli = option('--cli', os.path.join(ROOT, 'build', 'bin', 'velmora-cli'))
    overlays = option('--overlays')
    os.makedirs(overlays, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for ident in ids:
            guess = os.path.join(scratch, ident + '.png')
            subprocess.run([cli, 'mask', os.path.join(photos, ident + '.png'), '-o', guess, '--model', model],
                           check=True, stdout=subprocess.DEVNULL)
            image = make_masks.load_photo(photos, ident)
            height, width = image.shape[:2]
            sky = cv2.resize(cv2.imread(guess, cv2.IMREAD_GRAYSCALE), (width, height),
                             interpolation=cv2.INTER_AREA) > 127
            mask = make_masks.with_uncertain_band(sky, EDGE_BAND)
            cv2.imwrite(os.path.join(make_masks.DATA, 'masks', ident + '.png'), mask,
                        [cv2.IMWRITE_PNG_COMPRESSION, 9])
            cv2.imwrite(os.path.join(overlays, ident + '.jpg'), make_masks.overlay(image, mask))


if __name__ == '__main__':
    main()
