# Sourced by the Windows dependency scripts: the upstream tarball of a Debian
# source package, fetched once into $TARBALLS, and a fresh copy of it unpacked
# under $WORK. The caller sets VERSION (package -> Debian version), TARBALLS,
# WORK and log().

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
