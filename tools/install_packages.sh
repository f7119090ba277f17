#!/bin/sh
# Installs those packages of the named groups in packages.txt that are missing.
set -eu

if ! command -v dpkg-query >/dev/null; then
    echo "This is not Debian: packages.txt lists what has to be installed." >&2
    exit 0
fi

missing=
for group in "$@"; do
    for package in $(sed -n "s/^$group://p" "$(dirname "$0")/../packages.txt"); do
        dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q ' installed$' || missing="$missing $package"
    done
done
[ -n "$missing" ] || exit 0

echo "Installing$missing"
sudo=
[ "$(id -u)" = 0 ] || sudo=sudo
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
