#!/usr/bin/python3
"""Finds, lists and gathers the photographs of the unpacked packages.

  collect_photos.py scan DIR           DIR/candidates.tsv: every image of DIR/pkgs big enough to use
  collect_photos.py sheets DIR OUT     numbered contact sheets of the candidates, for choosing by eye
  collect_photos.py gather DIR         copies the photos of data/manifest.tsv to DIR/photos/<id>.png,
                                       downscaled to at most 1024 px on the long side
"""
import csv
import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST = os.path.join(HERE, 'data', 'manifest.tsv')
EXCLUDED = ('plasma-workspace-wallpapers', 'mate-backgrounds', 'lomiri-wallpapers-20.04')
EXTENSIONS = ('.jpg', '.jpeg', '.png', '.webp')
LONG_SIDE = 1024


def scan(root):
    rows = []
    pkgs = os.path.join(root, 'pkgs')
    for package in sorted(os.listdir(pkgs)):
        if package in EXCLUDED:
            continue
        for folder, _, files in os.walk(os.path.join(pkgs, package)):
            for name in sorted(files):
                if not name.lower().endswith(EXTENSIONS):
                    continue
                path = os.path.join(folder, name)
                try:
                    with Image.open(path) as image:
                        width, height = image.size
                except Exception:
                    continue
                if min(width, height) >= 200 and max(width, height) >= 320:
                    rows.append((len(rows), package, os.path.relpath(path, os.path.join(pkgs, package)), width, height))
    with open(os.path.join(root, 'candidates.tsv'), 'w') as out:
        for row in rows:
            out.write('\t'.join(map(str, row)) + '\n')
    print(len(rows), 'candidates')


def sheets(root, out, per_sheet=30, tile=220):
    os.makedirs(out, exist_ok=True)
    rows = [line.rstrip('\n').split('\t') for line in open(os.path.join(root, 'candidates.tsv'))]
    for start in range(0, len(rows), per_sheet):
        sheet = Image.new('RGB', (tile * 6, (tile + 14) * 5), 'black')
        draw = ImageDraw.Draw(sheet)
        for k, (index, package, path, _, _) in enumerate(rows[start:start + per_sheet]):
            with Image.open(os.path.join(root, 'pkgs', package, path)) as image:
                image = image.convert('RGB')
                image.thumbnail((tile - 4, tile - 4))
            x, y = (k % 6) * tile, (k // 6) * (tile + 14)
            sheet.paste(image, (x + 2, y + 14))
            draw.text((x + 2, y), f'{index} {package[:12]} {os.path.basename(path)[:14]}', fill='yellow')
        sheet.save(os.path.join(out, f'sheet-{start // per_sheet:03d}.jpg'), quality=85)


def manifest_rows():
    with open(MANIFEST) as f:
        return [row for row in csv.DictReader((line for line in f if not line.startswith('#')), delimiter='\t')]


def gather(root):
    target = os.path.join(root, 'photos')
    os.makedirs(target, exist_ok=True)
    for row in manifest_rows():
        assert row['package'] not in EXCLUDED
        out = os.path.join(target, row['id'] + '.png')
        if os.path.exists(out):
            continue
        with Image.open(os.path.join(root, 'pkgs', row['package'], row['file'])) as image:
            image = image.convert('RGBA')
            image.thumbnail((LONG_SIDE, LONG_SIDE), Image.LANCZOS)
            image.save(out)
    print('gathered into', target)


if __name__ == '__main__':
    command, root = sys.argv[1], sys.argv[2]
    if command == 'scan':
        scan(root)
    elif command == 'sheets':
        sheets(root, sys.argv[3])
    elif command == 'gather':
        gather(root)
