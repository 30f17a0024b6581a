#!/bin/bash
# The Debian packages unpacked into a throw-away root (dpkg-deb -x) and their
# installed tree checked as a user meets it (check-installed.sh), against the
# first package's version; with python3-tavik among them, the Python module
# must be there. Nothing may land outside /usr.
# Usage: package-test.sh DEB [DEB...]
# Run it inside a network namespace of its own (tests/netns-run.sh).
set -u
DEB="$1"
ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT

PYTHON=
for deb in "$@"; do
    dpkg-deb -x "$deb" "$ROOT" || exit 1
    [ "$(dpkg-deb -f "$deb" Package)" = python3-tavik ] && PYTHON=with-python
done
VERSION=$(dpkg-deb -f "$DEB" Version) || exit 1
outside=$(cd "$ROOT" && find . -mindepth 1 -maxdepth 1 ! -name usr)
if [ -n "$outside" ]; then
    echo "FAIL: the package installs outside /usr: $outside"
    exit 1
fi
bash "$(dirname "${BASH_SOURCE[0]}")/check-installed.sh" "$ROOT/usr" "$VERSION" $PYTHON
