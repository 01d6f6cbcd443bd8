#!/bin/sh
# Fetches the Debian packages that hold the photographs named in photos.tsv and unpacks
# them outside the repository (default /work/photos/pkgs). Nothing is installed.
#   tools/upscalemodel/fetch_photos.sh [DIR]
set -eu
DIR=${1:-/work/photos}
HERE=$(cd "$(dirname "$0")" && pwd)
# Kept for independent evaluation: never fetched or opened.
EXCLUDED="plasma-workspace-wallpapers mate-backgrounds lomiri-wallpapers-20.04"
PACKAGES=$(grep -v '^#' "$HERE/photos.tsv" | cut -f1 | sort -u)
mkdir -p "$DIR/debs" "$DIR/pkgs"
cd "$DIR/debs"
for p in $PACKAGES; do
    for x in $EXCLUDED; do [ "$p" = "$x" ] && { echo "refusing $p" >&2; exit 1; }; done
    ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download "$p"
    deb=$(ls "${p}"_*.deb | head -n 1)
    [ -d "$DIR/pkgs/$p" ] || dpkg -x "$deb" "$DIR/pkgs/$p"
done
echo "unpacked into $DIR/pkgs"
