#!/usr/bin/env bash
# Installs what Velmora needs on Debian 12: the packages in debian-packages.txt,
# Node.js when npm is missing, and the npm assets of assets/package.json.
# Quick when everything is already there; exits non-zero with a clear message
# when something cannot be installed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
package_list="$root/scripts/debian-packages.txt"

fail() {
    echo "velmora: $*" >&2
    exit 1
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        fail "installing packages needs root; run as root or install sudo"
    fi
}

missing_packages() {
    local package
    for package in "$@"; do
        if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
            echo "$package"
        fi
    done
}

apt_install() {
    echo "velmora: installing Debian packages: $*"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q || fail "apt-get update failed; check the network and the apt sources"
    as_root apt-get install -y -q --no-install-recommends "$@" \
        || fail "could not install: $* (see the apt-get messages above)"
}

command -v dpkg-query >/dev/null 2>&1 || fail "this script needs a Debian system (dpkg-query not found)"

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$package_list" | grep -v '^$')
if ! command -v npm >/dev/null 2>&1; then
    wanted+=(nodejs npm)
fi
mapfile -t missing < <(missing_packages "${wanted[@]}")
if [ "${#missing[@]}" -gt 0 ]; then
    apt_install "${missing[@]}"
    mapfile -t still_missing < <(missing_packages "${missing[@]}")
    [ "${#still_missing[@]}" -eq 0 ] || fail "still missing after install: ${still_missing[*]}"
fi

# Static assets (icons, fonts) from npm, reinstalled only when the lock file changes.
assets="$root/assets"
if [ -f "$assets/package.json" ]; then
    stamp="$assets/node_modules/.velmora-installed"
    if [ ! -f "$stamp" ] || [ "$assets/package-lock.json" -nt "$stamp" ] || [ "$assets/package.json" -nt "$stamp" ]; then
        echo "velmora: installing npm assets"
        if [ -f "$assets/package-lock.json" ]; then
            npm ci --prefix "$assets" --no-audit --no-fund --ignore-scripts \
                || fail "npm could not install the assets in assets/package.json"
        else
            npm install --prefix "$assets" --no-audit --no-fund --ignore-scripts \
                || fail "npm could not install the assets in assets/package.json"
        fi
        touch "$stamp"
    fi
fi
