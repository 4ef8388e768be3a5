#!/usr/bin/env bash
# Cross-builds the libraries the Windows programs link, from the upstream
# tarballs that Debian's source packages carry, into a prefix outside the
# checkout. Every library is static, so the programs need no DLLs beside them.
#
#   bash scripts/windows/build-deps.sh [--window]   # prints the prefix as its last line
#
# --window adds the window's toolkit: libpng, then wxWidgets 3.2 (the Windows
# port, static, Unicode) with only what the window uses.
#
# The prefix is $ZVUKOVID_WIN_CACHE (default ~/.cache/zvukovid-win) /
# deps-<key>, where the key is made from the compiler's version and the source
# versions of the batch tool's libraries: a new set of versions gets a new
# folder, and an old one stays usable. Each library leaves a stamp in
# <prefix>/.stamps once installed (the toolkit's with their versions in the
# names, as they are not part of the key) and is skipped on the next run.
# Libraries build two at a time where their order allows.
set -euo pipefail
cd "$(dirname "$0")/../.."
REPO=$PWD

HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix
CXX=$HOST-g++-posix
JOBS=${JOBS:-$(nproc)}
CACHE=${ZVUKOVID_WIN_CACHE:-$HOME/.cache/zvukovid-win}
TOOLCHAIN=$REPO/cmake/mingw-w64-x86_64.cmake

# Debian source package of each library, in build order (a library comes
# after those it links).
PACKAGES=(zlib libogg flac libvorbis opus mpg123 lame libsndfile taglib fftw3 libebur128 nlohmann-json3 googletest ffmpeg)
WINDOW_PACKAGES=(libpng1.6 wxwidgets3.2)
# What each library links from the others; a library starts once these are in.
declare -A NEEDS=(
  [flac]="libogg" [libvorbis]="libogg"
  [libsndfile]="libogg flac libvorbis opus mpg123 lame"
  [taglib]="zlib" [libpng1.6]="zlib" [wxwidgets3.2]="zlib libpng1.6"
)

log() { echo "build-deps: $*" >&2; }

source_version() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1
}

declare -A VERSION
key_text="$($CC --version | head -n1)"
for p in "${PACKAGES[@]}"; do
  VERSION[$p]=$(source_version "$p")
  if [ -z "${VERSION[$p]}" ]; then
    log "no source package '$p' known to apt; run scripts/windows/install-deps.sh first"
    exit 1
  fi
  key_text+=" $p=${VERSION[$p]}"
done
if [ "${1:-}" = --window ]; then
  for p in "${WINDOW_PACKAGES[@]}"; do
    VERSION[$p]=$(source_version "$p")
    if [ -z "${VERSION[$p]}" ]; then
      log "no source package '$p' known to apt; run scripts/windows/install-deps.sh first"
      exit 1
    fi
  done
  # zlib, libpng and wxWidgets in a row are the longest chain: first, so the
  # other lane builds the rest beside it.
  PACKAGES=(zlib "${WINDOW_PACKAGES[@]}" "${PACKAGES[@]:1}")
fi
KEY=$(printf '%s' "$key_text" | sha256sum | cut -c1-12)
PREFIX=$CACHE/deps-$KEY
TARBALLS=$CACHE/tarballs
WORK=$CACHE/work-$KEY
mkdir -p "$PREFIX/.stamps" "$TARBALLS" "$WORK"
printf '%s\n' $key_text > "$PREFIX/.stamps/versions"

. scripts/windows/source-packages.sh

cmake_build() {
  local src=$1; shift
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZVUKOVID_WIN_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF "$@" >"$src/_build.log" 2>&1
  cmake --build "$src/_build" -j "$JOBS" >>"$src/_build.log" 2>&1
  cmake --install "$src/_build" >>"$src/_build.log" 2>&1
}

autotools_build() {
  local src=$1; shift
  (cd "$src" &&
    PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH= \
    CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" CFLAGS="-O2" \
    ./configure --host=$HOST CC=$CC CXX=$CXX --prefix="$PREFIX" \
      --disable-shared --enable-static --disable-dependency-tracking "$@" &&
    make -j "$JOBS" && make install) >"$src/_build.log" 2>&1
}

build_zlib() {
  local src; src=$(unpack zlib)
  (cd "$src" && CHOST=$HOST CC=$CC CFLAGS=-O2 ./configure --static --prefix="$PREFIX" &&
    make -j "$JOBS" libz.a && make install) >"$src/_build.log" 2>&1
}
build_libogg()   { autotools_build "$(unpack libogg)"; }
build_flac() {
  autotools_build "$(unpack flac)" --disable-cpplibs --disable-programs --disable-examples \
    --disable-doxygen-docs --disable-xmms-plugin --disable-oggtest --disable-stack-smash-protection
}
build_libvorbis() { autotools_build "$(unpack libvorbis)" --disable-oggtest --disable-docs --disable-examples; }
# Opus builds itself with _FORTIFY_SOURCE, whose checked memcpy lives in
# the compiler's libssp: its .pc file says so, so every link takes it.
build_opus() {
  autotools_build "$(unpack opus)" --disable-doc --disable-extra-programs --disable-stack-protector &&
    sed -i 's/^Libs: .*/& -lssp/' "${DESTDIR:-}$PREFIX/lib/pkgconfig/opus.pc"
}
build_mpg123() {
  autotools_build "$(unpack mpg123)" --disable-components --enable-libmpg123 --with-cpu=x86-64
}
build_lame()     { autotools_build "$(unpack lame)" --disable-frontend --disable-gtktest --disable-decoder; }
build_libsndfile() {
  cmake_build "$(unpack libsndfile)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DENABLE_CPACK=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DINSTALL_MANPAGES=OFF
}
build_taglib() {
  cmake_build "$(unpack taglib)" -DWITH_ZLIB=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF \
    -DZLIB_ROOT="$PREFIX"
}
build_fftw3() {
  autotools_build "$(unpack fftw3)" --enable-float --enable-sse2 --disable-fortran \
    --disable-doc --with-our-malloc
}
build_libebur128() { cmake_build "$(unpack libebur128)" -DENABLE_INTERNAL_QUEUE_H=ON; }
build_nlohmann-json3() { cmake_build "$(unpack nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON; }
# Only what M4A, M4B and AAC need (their demuxers, AAC and ALAC decoding,
# AAC encoding into an M4B), and the demuxers of the other sources for their
# chapters (ID3 CHAP frames in MP3 and WAV, Vorbis comments in FLAC and Ogg).
# Everything else is left out, which keeps the build to a few minutes.
# Threads stay on (Windows' own): the workers open files side by side, and
# without them the libraries' one-time set-up and locks do nothing, so two
# files read at once can corrupt each other or hang.
build_ffmpeg() {
  local src; src=$(unpack ffmpeg)
  (cd "$src" &&
    PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH= \
    ./configure --prefix="$PREFIX" --target-os=mingw32 --arch=x86_64 --enable-cross-compile \
      --cross-prefix=$HOST- --cc=$CC --cxx=$CXX --pkg-config=pkg-config \
      --enable-static --disable-shared --disable-programs --disable-doc --disable-debug \
      --disable-autodetect --enable-w32threads --disable-network --disable-everything --disable-x86asm \
      --disable-avdevice --disable-swscale --disable-postproc --disable-avfilter \
      --enable-protocol=file --enable-demuxer=mov,aac,mp3,wav,flac,ogg \
      --enable-parser=aac,mpegaudio,flac,vorbis,opus \
      --enable-decoder=aac,aac_latm,alac --enable-encoder=aac --enable-muxer=ipod,mp4 \
      --enable-bsf=aac_adtstoasc &&
    make -j "$JOBS" && make install) >"$src/_build.log" 2>&1
}
build_googletest() { cmake_build "$(unpack googletest)" -DBUILD_GMOCK=OFF -Dgtest_force_shared_crt=ON; }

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

# The prefix holds only static libraries, so a link needs every library a
# library uses: fold the private parts of each .pc file into the public ones.
# The headers that declare their functions as imported from a DLL unless told
# otherwise are told so once, here.
fix_for_static() {  # fix_for_static ROOT (where a library's files were staged)
  local root=$1 pc
  for pc in "$root"/lib/pkgconfig/*.pc; do
    [ -f "$pc" ] || continue
    awk '
      /^Libs\.private:/    { sub(/^Libs\.private:/, "");    lp = lp $0; next }
      /^Requires\.private:/ { sub(/^Requires\.private:/, ""); rp = rp $0; next }
      { lines[n++] = $0 }
      END {
        for (i = 0; i < n; i++) {
          l = lines[i]
          if (l ~ /^Libs:/) l = l lp
          if (l ~ /^Requires:/) { l = l " " rp; hadreq = 1 }
          print l
        }
        if (!hadreq && rp != "") print "Requires:" rp
      }' "$pc" >"$pc.tmp" && mv "$pc.tmp" "$pc"
  done
  local h
  for h in "$root/include/FLAC/export.h:FLAC__NO_DLL" "$root/include/taglib/taglib_export.h:TAGLIB_STATIC"; do
    local file=${h%%:*} macro=${h##*:}
    if [ -f "$file" ] && ! grep -q "static-only prefix" "$file"; then
      printf '/* static-only prefix */\n#ifndef %s\n#define %s\n#endif\n' "$macro" "$macro" | cat - "$file" >"$file.tmp"
      mv "$file.tmp" "$file"
    fi
  done
}

start=$(date +%s)
build_packages fix_for_static
log "dependencies ready in $(( $(date +%s) - start )) s"
echo "$PREFIX"
