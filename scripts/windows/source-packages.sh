# Sourced by scripts/windows/build-deps.sh: the upstream tarball of a Debian
# source package, fetched once into $TARBALLS, a fresh copy of it unpacked
# under $WORK, and the build of each package not yet stamped in $PREFIX. The
# caller sets PACKAGES, NEEDS (package -> the packages it links), VERSION
# (package -> Debian version), TARBALLS, WORK, PREFIX, log() and a
# build_<package> function for each package.

# apt-get reports an error when a signature or the Debian part is missing
# from the mirror; only the .orig tarball matters.
fetch() {
  local pkg=$1 upstream=${VERSION[$1]#*:}
  upstream=${upstream%-*}
  local found
  found=$(ls "$TARBALLS/${pkg}_${upstream}.orig.tar."* 2>/dev/null | grep -v '\.asc$' | head -n1 || true)
  if [ -z "$found" ]; then
    (cd "$TARBALLS" && flock "$TARBALLS/.lock" apt-get source --download-only "$pkg=${VERSION[$pkg]}" >/dev/null 2>&1) || true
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

# The stamp names the recipe too: a changed build of a package redoes it.
stamp_of() { echo "$PREFIX/.stamps/$1-${VERSION[$1]}-$(declare -f "build_$1" | sha256sum | cut -c1-8)"; }

# One package: built against the prefix, installed into a staging folder
# (DESTDIR: from the environment for CMake, and as a command-line variable
# through MAKEFLAGS for make, as some makefiles set it), the optional fix-up run
# on the staged files, then copied into the prefix and stamped. Two packages
# built side by side so never write the same file, and a package reads only
# what the packages it needs had finished installing.
build_one() {  # build_one PACKAGE [FIX-UP]
  local p=$1 after=${2:-} t0 stage
  t0=$(date +%s)
  stage=$WORK/$p-stage
  rm -rf "$stage"
  log "building $p ${VERSION[$p]}"
  if ! DESTDIR=$stage MAKEFLAGS="DESTDIR=$stage" "build_$p"; then
    log "$p failed; its log: $WORK/$p/_build.log"
    tail -n 30 "$WORK/$p/_build.log" >&2 || true
    return 1
  fi
  [ -n "$after" ] && "$after" "$stage$PREFIX"
  cp -a "$stage$PREFIX/." "$PREFIX/"
  touch "$(stamp_of "$p")"
  rm -rf "${WORK:?}/$p" "$stage"
  log "$p done in $(( $(date +%s) - t0 )) s"
}

# Builds each of PACKAGES without a stamp, two at a time: the configure
# scripts, which take much of each build, run one process at a time, so a
# second package keeps the other processor busy. A package starts once the
# packages it NEEDS are stamped. A failed build shows the end of its log and
# ends the script once the other running build has ended.
build_packages() {
  local after=${1:-} lanes=${LANES:-2} p n failed=0
  local -A running=()   # pid -> package
  local -a waiting=()
  for p in "${PACKAGES[@]}"; do
    [ -f "$(stamp_of "$p")" ] || waiting+=("$p")
  done
  while [ ${#waiting[@]} -gt 0 ] || [ ${#running[@]} -gt 0 ]; do
    local started=0
    if [ "$failed" = 0 ] && [ ${#running[@]} -lt "$lanes" ]; then
      for n in "${!waiting[@]}"; do
        p=${waiting[$n]}
        local ready=1 need
        for need in ${NEEDS[$p]:-}; do
          [ -f "$(stamp_of "$need")" ] || ready=0
        done
        [ "$ready" = 1 ] || continue
        build_one "$p" "$after" &
        running[$!]=$p
        unset "waiting[$n]"
        waiting=("${waiting[@]}")
        started=1
        break
      done
    fi
    [ "$started" = 1 ] && continue
    if [ ${#running[@]} -eq 0 ]; then
      [ "$failed" = 1 ] && break
      log "nothing can start: ${waiting[*]} wait for packages that are not built"
      exit 1
    fi
    local done_pid
    wait -n -p done_pid "${!running[@]}" || failed=1
    unset "running[$done_pid]"
    [ "$failed" = 1 ] && waiting=()
  done
  [ "$failed" = 0 ] || exit 1
}
