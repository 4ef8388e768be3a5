#!/usr/bin/env bash
# Runs the accessible-tree test on a session bus of its own.
#   run_test.sh DRIVER LANG_DIR CATALOGUE
# Exits 77 (skipped) when the accessibility stack is not installed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}

command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (package dbus)"
command -v Xvfb >/dev/null || skip "Xvfb is missing (package xvfb)"
command -v xdpyinfo >/dev/null || skip "xdpyinfo is missing (package x11-utils)"
command -v xdotool >/dev/null || skip "xdotool is missing (package xdotool)"
command -v sox >/dev/null || skip "sox is missing (package sox)"
[ -x "$python" ] || skip "$python is missing"
"$python" -c "import pyatspi" 2>/dev/null || skip "pyatspi is missing (package python3-pyatspi)"
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
done
[ -n "$launcher" ] || skip "at-spi-bus-launcher is missing (package at-spi2-core)"

# A fresh session bus: the test starts the accessibility bus on it, then
# the program, and ends both before it returns.
exec dbus-run-session -- "$python" "$here/accessible_tree_test.py" --launcher "$launcher" "$@"
