"""Which photos of data/manifest.tsv each step may read.

The manifest's split column says train or val. A development split is carved out of the
training photos by a fixed rule, so settings can be chosen without ever looking at the
validation split: in the manifest's order, every 4th training photo with sky starting with
the first, and every 7th training photo without sky starting with the first. Photos added
at the end of the manifest leave the earlier choice as it was. The Stellarium panorama slices (transparent sky, trained on as cut-outs
only) are left out of the count and never land in it.

The photos added from the fourth round on (the manifest rows after the first
EARLIER_ROWS) were chosen where the networks failed: golden sunsets, pale dusk skies
behind branches, deep blue low skies, hazy ridges, water and blurred animal
backgrounds without sky. A development split of easy photos hid those failures, so
every 3rd of these, with and without sky, starting with the first, goes to it too.
"""
import csv
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, 'data')


def manifest():
    with open(os.path.join(DATA, 'manifest.tsv')) as f:
        return [row for row in csv.DictReader((line for line in f if not line.startswith('#')), delimiter='\t')]


EARLIER_ROWS = 176


def dev_ids(rows=None):
    rows = rows if rows is not None else manifest()
    chosen = set()
    for part, sky_every, nosky_every in ((rows[:EARLIER_ROWS], 4, 7), (rows[EARLIER_ROWS:], 3, 3)):
        train = [r for r in part if r['split'] == 'train' and r['package'] != 'stellarium-data']
        sky = [r['id'] for r in train if r['sky'] == 'yes']
        nosky = [r['id'] for r in train if r['sky'] != 'yes']
        chosen |= set(sky[::sky_every]) | set(nosky[::nosky_every])
    return chosen


def split_of(row, dev=None):
    """'train', 'dev' or 'val'."""
    if row['split'] == 'train' and row['id'] in (dev if dev is not None else dev_ids()):
        return 'dev'
    return row['split']
