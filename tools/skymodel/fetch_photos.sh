#!/bin/sh
# Fetches the Debian packages that ship real photographs and unpacks them into a
# folder outside the repository (default /work/photos). Nothing is installed.
#   tools/skymodel/fetch_photos.sh [DIR]
# Then tools/skymodel/collect_photos.py DIR gathers the photos named in
# tools/skymodel/data/manifest.tsv into DIR/photos.
set -eu
DIR=${1:-/work/photos}
HERE=$(cd "$(dirname "$0")" && pwd)
PACKAGES="stellarium-data lomiri-wallpapers-16.04 lxqt-themes tuxpaint-data opencv-doc kphotoalbum
plasma-workspace-data gnome-control-center-data liblemonldap-ng-portal-perl gcompris-qt-data
python3-skimage python3-sklearn python3-skimage-lib python3-sklearn-lib budgie-core sddm-theme-maldives scribus-template palapeli-data
projectm-data golang-github-bep-gowebp-dev tagua-data lifeograph hugin-data gfxboot-dev cinnamon-common
darknet forensics-samples-files libjxl-testdata psychtoolbox-3-common scratch libjs-cropper libplack-perl
octave-vlfeat golang-github-rwcarlsen-goexif-dev darkslide librust-jpeg-decoder-dev"
# Kept for independent evaluation: these are never fetched or opened.
EXCLUDED="plasma-workspace-wallpapers mate-backgrounds lomiri-wallpapers-20.04"

mkdir -p "$DIR/debs" "$DIR/pkgs"
cd "$DIR/debs"
for p in $PACKAGES; do
    for x in $EXCLUDED; do [ "$p" = "$x" ] && { echo "refusing $p" >&2; exit 1; }; done
    ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download "$p" || echo "could not fetch $p" >&2
done
for deb in *.deb; do
    p=${deb%%_*}
    [ -d "$DIR/pkgs/$p" ] || dpkg -x "$deb" "$DIR/pkgs/$p"
done

# gcompris keeps its pictures inside Qt resource bundles: copy them out.
if [ -d "$DIR/pkgs/gcompris-qt-data" ] && [ ! -d "$DIR/pkgs/gcompris-qt-data/extracted" ]; then
    c++ -std=c++17 -fPIC -O1 -o "$DIR/rcc-extract" "$HERE/rcc_extract.cpp" $(pkg-config --cflags --libs Qt6Core)
    find "$DIR/pkgs/gcompris-qt-data" -name '*.rcc' | while read -r rcc; do
        "$DIR/rcc-extract" "$rcc" "$DIR/pkgs/gcompris-qt-data/extracted/$(basename "$rcc" .rcc)"
    done
fi
echo "unpacked into $DIR/pkgs"
