#!/usr/bin/env bash
# Starts the window under a virtual display and saves screenshots of it in the
# light and the dark theme and in each language, the top of the window and the
# window scrolled to its end, so the layout can be looked at.
#
#   tools/screenshots.sh [build-dir] [output-dir]
#
# The program runs from a scratch copy (it keeps its files beside itself), so
# the build folder's config.json and settings.ini stay as they are.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$(mkdir -p "${2:-$build/screenshots}" && cd "${2:-$build/screenshots}" && pwd)"

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1000x24" "$0" "$build" "$out"
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp "$build/zvukovid" "$scratch/"
cp -r "$build/lang" "$scratch/"
export TMPDIR="$scratch"

# One shot: language code, theme (light or dark), whether the optional
# slider groups are shown.
shoot() {
    local lang="$1" theme="$2" groups="$3"
    local dark=false
    [[ "$theme" == dark ]] && dark=true
    printf '[opste]\njezik = %s\n' "$lang" > "$scratch/settings.ini"
    cat > "$scratch/config.json" <<EOF
{
  "dark_mode": $dark,
  "enable_denoise": $groups,
  "peak_normalize": $groups
}
EOF
    "$scratch/zvukovid" > "$scratch/stdout.txt" 2>&1 &
    local pid=$!
    local window=""
    for _ in $(seq 1 100); do
        window="$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)"
        [[ -n "$window" ]] && break
        sleep 0.1
    done
    if [[ -z "$window" ]]; then
        echo "the window did not appear ($lang, $theme)" >&2
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" || true
        return 1
    fi
    sleep 1.5
    local name="$lang-$theme"
    [[ "$groups" == true ]] && name="$name-groups"
    import -window "$window" "$out/$name-top.png"
    # Scroll the content panel to its end with the mouse wheel, over the
    # empty part of the right column where no list takes the wheel.
    xdotool mousemove --window "$window" 900 600
    for _ in $(seq 1 30); do xdotool click 5; done
    sleep 0.5
    import -window "$window" "$out/$name-end.png"
    kill -TERM "$pid"
    wait "$pid" || true
    echo "$out/$name-top.png $out/$name-end.png"
}

for lang in sr en de; do
    for theme in light dark; do
        shoot "$lang" "$theme" false
    done
done
shoot sr light true
shoot de dark true
