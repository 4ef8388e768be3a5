#!/usr/bin/env bash
# Cross-builds the window's toolkit into the prefix that
# scripts/windows/build-deps.sh made (after it: libpng needs its zlib):
# libpng, then wxWidgets 3.2 (the Windows port, static, Unicode) with only
# the base and core libraries the window uses, from the upstream tarballs
# that Debian's source packages carry.
#
#   bash scripts/windows/build-window-deps.sh PREFIX
#
# The prefix's key is not touched: these libraries leave stamps of their own
# in PREFIX/.stamps, with their versions in the names, and are skipped once
# built. The toolkit's wx-config lands in PREFIX/bin.
set -euo pipefail
cd "$(dirname "$0")/../.."
REPO=$PWD

PREFIX=${1:?usage: build-window-deps.sh PREFIX}
HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix
CXX=$HOST-g++-posix
JOBS=${JOBS:-$(nproc)}
CACHE=${ZVUKOVID_WIN_CACHE:-$HOME/.cache/zvukovid-win}
TARBALLS=$CACHE/tarballs
WORK=$CACHE/work-window
mkdir -p "$PREFIX/.stamps" "$TARBALLS" "$WORK"

PACKAGES=(libpng1.6 wxwidgets3.2)

log() { echo "build-window-deps: $*" >&2; }

source_version() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1
}

declare -A VERSION
for p in "${PACKAGES[@]}"; do
  VERSION[$p]=$(source_version "$p")
  if [ -z "${VERSION[$p]}" ]; then
    log "no source package '$p' known to apt; run scripts/windows/install-deps.sh first"
    exit 1
  fi
done

. scripts/windows/source-packages.sh

build_libpng1.6() {
  local src; src=$(unpack libpng1.6)
  (cd "$src" &&
    CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" CFLAGS="-O2" \
    ./configure --host=$HOST CC=$CC --prefix="$PREFIX" --disable-shared --enable-static &&
    make -j "$JOBS" && make install) >"$src/_build.log" 2>&1
}

# The Windows port with what the window needs and nothing it does not: no
# HTML, XRC, XML, web view, media, OpenGL, networking or the optional
# libraries, and none of the controls and frameworks the window never makes
# (grid, data view, printing, document/view, MDI, pickers, wizards); the
# accessibility layer on, so screen readers get the controls' names. JPEG
# and TIFF are not read by the window; PNG comes from the prefix, as does
# zlib; regular expressions from the bundled PCRE. Precompiled headers: every
# one of the toolkit's files starts with the same large set of headers
# (windows.h among them), and reading them once per library rather than once
# per file halves the build.
build_wxwidgets3.2() {
  local src; src=$(unpack wxwidgets3.2)
  (cd "$src" && mkdir -p _build && cd _build &&
    PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH= \
    CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" CFLAGS="-O2" CXXFLAGS="-O2" \
    ../configure --host=$HOST CC=$CC CXX=$CXX --prefix="$PREFIX" \
      --with-msw --disable-shared --enable-unicode --disable-debug --disable-debug_info \
      --enable-accessibility \
      --with-zlib=sys --with-libpng=sys --without-libjpeg --without-libtiff --without-liblzma \
      --without-expat --with-regex=builtin --without-opengl --without-libcurl \
      --disable-html --disable-htmlhelp --disable-xrc --disable-webview --disable-mediactrl \
      --disable-propgrid --disable-ribbon --disable-richtext --disable-stc --disable-aui \
      --disable-sockets --disable-protocols --disable-url --disable-fs_inet --disable-webrequest \
      --disable-debugreport --disable-secretstore --disable-sound --disable-svg \
      --disable-grid --disable-dataviewctrl --disable-treelist --disable-printarch --disable-postscript \
      --disable-docview --disable-mdi --disable-mdidoc --disable-calendar --disable-datepick \
      --disable-timepick --disable-wizarddlg --disable-joystick --disable-splash --disable-tipdlg \
      --disable-animatectrl --disable-taskbaricon --disable-notifmsg --disable-fswatcher \
      --enable-pch --disable-dependency-tracking &&
    make -j "$JOBS" && make install) >"$src/_build.log" 2>&1
}

start=$(date +%s)
build_packages
log "the window's libraries ready in $(( $(date +%s) - start )) s"
echo "$PREFIX"
