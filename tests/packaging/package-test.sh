#!/bin/sh
# Builds the Debian package from the finished build, unpacks it into a scratch root
# and runs the installed programs from there, with no help from the environment.
# Usage: package-test.sh BUILD_DIR SCRATCH_DIR VERSION
set -eu

build=$1
scratch=$2
version=$3
root="$scratch/root"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch/home"

# gzip packs fastest among the formats dpkg reads; the release package uses xz.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" \
        -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack could not build the package"
fi
deb=$(ls "$scratch"/out/velmora_*.deb)
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# Found by dpkg-shlibdeps from the programs' libraries, and named for what Qt loads.
for dependency in libc6 libvips42 libqt6core6 libqt6quick6 libopencv-imgproc406 qml6-module-qtquick-controls qt6-qpa-plugins; do
    case ", $depends," in
        *", $dependency "* | *", $dependency,"*) ;;
        *) fail "the package does not depend on $dependency" ;;
    esac
done

dpkg -x "$deb" "$root"

# The window reads image files through a module it loads after its first frame.
module="$root/usr/lib/velmora/libvelmora-imageio.so"
[ -f "$module" ] || fail "the package has no image I/O module"
if ldd "$module" | grep -q "not found"; then
    ldd "$module" >&2
    fail "the image I/O module misses libraries"
fi

# Nothing may point the programs at the build tree.
run() {
    env -u VELMORA_RESOURCES HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" \
        XDG_DATA_HOME="$scratch/home/data" XDG_CACHE_HOME="$scratch/home/cache" "$@"
}

installed_version=$(run "$root/usr/bin/velmora" --version)
[ "$installed_version" = "velmora $version" ] || fail "velmora --version said '$installed_version'"
run "$root/usr/bin/velmora-cli" --help >/dev/null || fail "velmora-cli --help failed"
run "$root/usr/bin/velmora-server" --help >/dev/null || fail "velmora-server --help failed"

# The skies come from the package's own resource folder: one taken out of it is gone.
run "$root/usr/bin/velmora-cli" skies >"$scratch/skies.txt" || fail "velmora-cli skies failed"
skies=$(wc -l <"$scratch/skies.txt")
[ "$skies" -gt 0 ] || fail "velmora-cli skies listed no sky"
one_sky=$(find "$root/usr/share/velmora/Skies" -type f | head -n 1)
rm "$one_sky"
run "$root/usr/bin/velmora-cli" skies >"$scratch/skies-less.txt" || fail "velmora-cli skies failed"
[ "$(wc -l <"$scratch/skies-less.txt")" -eq $((skies - 1)) ] \
    || fail "velmora-cli skies does not read the installed resource folder"
echo "skies: $skies from $root/usr/share/velmora"

share="$root/usr/share"
desktop-file-validate "$share/applications/app.velmora.Velmora.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$share/metainfo/app.velmora.Velmora.metainfo.xml" || fail "AppStream metadata"
for size in 16 22 24 32 48 64 128 256 512; do
    icon="$share/icons/hicolor/${size}x${size}/apps/app.velmora.Velmora.png"
    [ -s "$icon" ] || fail "no ${size}px icon"
done
[ -s "$share/icons/hicolor/scalable/apps/app.velmora.Velmora.svg" ] || fail "no scalable icon"
for page in velmora velmora-cli velmora-server; do
    zcat "$share/man/man1/$page.1.gz" | grep -q '^\.SH' || fail "no manual page for $page"
done

echo "installed tree:"
(cd "$root" && find . -path ./usr/share/velmora/Skies -prune -o -type f -print | sort)
