# Sourced by the Windows dependency scripts: the upstream tarball of a Debian
# source package, fetched once into $TARBALLS, and a fresh copy of it unpacked
# under $WORK, and the build of each package not yet stamped in $PREFIX. The
# caller sets PACKAGES, VERSION (package -> Debian version), TARBALLS, WORK,
# PREFIX, log() and a build_<package> function for each package.

# apt-get reports an error when a signature or the Debian part is missing
# from the mirror; only the .orig tarball matters.
fetch() {
  local pkg=$1 upstream=${VERSION[$1]#*:}
  upstream=${upstream%-*}
  local found
  found=$(ls "$TARBALLS/${pkg}_${upstream}.orig.tar."* 2>/dev/null | grep -v '\.asc$' | head -n1 || true)
  if [ -z "$found" ]; then
    (cd "$TARBALLS" && apt-get source --download-only "$pkg=${VERSION[$pkg]}" >/dev/null 2>&1) || true
    found=$(ls "$TARBALLS/${pkg}_${upstream}.orig.tar."* 2>/dev/null | grep -v '\.asc$' | head -n1 || true)
  fi
  if [ -z "$found" ]; then
    log "could not fetch the upstream tarball of $pkg ${VERSION[$pkg]}"
    exit 1
  fi
  echo "$found"
}

# Unpacks a fresh copy of the package's tarball and prints its folder.
unpack() {
  local pkg=$1 tarball dir
  tarball=$(fetch "$pkg")
  dir=$WORK/$pkg
  rm -rf "$dir" && mkdir -p "$dir"
  tar xf "$tarball" -C "$dir" --strip-components=1
  echo "$dir"
}

# Builds each of PACKAGES without a stamp, in order, then runs the optional
# command given (a fix-up of the installed files) and leaves the stamp; a
# failed build shows the end of its log and ends the script.
build_packages() {
  local after=${1:-} p stamp t0
  for p in "${PACKAGES[@]}"; do
    # The stamp names the recipe too: a changed build of a package redoes it.
    stamp=$PREFIX/.stamps/$p-${VERSION[$p]}-$(declare -f "build_$p" | sha256sum | cut -c1-8)
    [ -f "$stamp" ] && continue
    log "building $p ${VERSION[$p]}"
    t0=$(date +%s)
    if ! "build_$p"; then
      log "$p failed; its log: $WORK/$p/_build.log"
      tail -n 30 "$WORK/$p/_build.log" >&2 || true
      exit 1
    fi
    [ -n "$after" ] && "$after"
    touch "$stamp"
    rm -rf "${WORK:?}/$p"
    log "$p done in $(( $(date +%s) - t0 )) s"
  done
}
