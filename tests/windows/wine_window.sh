# Sourced by the Windows window tests: Wine quiet in the project's prefix,
# a virtual display of the test's own, and the window found, pictured and
# closed from outside as a user would.
#
#   need_tools            skips the test (status 77) without Wine, Xvfb, xdotool or ImageMagick
#   start_display DIR     starts Xvfb on a free display (DIR keeps its number), before
#                         any Wine program of the test runs
#   wait_window TITLE S   prints the id of the visible window titled TITLE, waiting up to S seconds
#   close_window ID PID S Alt+F4 to the window; waits up to S seconds for the process PID to end
#   fake_browser DIR      an xdg-open in DIR/bin, first on the PATH, copies the page it is given
#                         to DIR/browser-page.html; .html files open in the browser as on Windows
#   screen_scale PERCENT  the prefix's screen scaling (100 or 150) for the programs started next

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# A Wine prefix of the window tests' own: the prefix's desktop process keeps
# the display of the program that started it, so windows would not show
# while console programs of other tests (no display) hold the shared one.
# The tests take turns in it (one resource lock) and wait for its
# processes to end before they finish.
export WINEPREFIX=${ZVUKOVID_WIN_CACHE:-$HOME/.cache/zvukovid-win}/wine-window

need_tools() {
  local tool
  for tool in wine Xvfb xdotool import; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
}

XVFB_PID=
start_display() {
  local dir=$1
  Xvfb -displayfd 5 -screen 0 2400x1800x24 -nolisten tcp 5>"$dir/display" 2>/dev/null &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  [ -s "$dir/display" ] || { echo "FAIL: the virtual display did not start"; return 1; }
  export DISPLAY=:$(tr -d '\n' <"$dir/display")
}

stop_display() {
  # Every program of the prefix ends before the display goes.
  timeout 60 wineserver -w 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
}

wait_window() {
  local title=$1 seconds=$2 i id
  for i in $(seq $((seconds * 2))); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.5
  done
  return 1
}

# Waits up to S seconds for process PID to end.
wait_gone() {
  local pid=$1 seconds=$2 i
  for i in $(seq $((seconds * 2))); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.5
  done
  return 1
}

close_window() {
  local id=$1 pid=$2 seconds=$3
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  sleep 0.5
  xdotool key --clearmodifiers alt+F4
  wait_gone "$pid" "$seconds"
}

fake_browser() {
  local dir=$1
  mkdir -p "$dir/bin"
  cat >"$dir/bin/xdg-open" <<EOF
#!/bin/sh
page=\$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path))' "\$1")
cp "\$page" "$dir/browser-page.html"
EOF
  chmod +x "$dir/bin/xdg-open"
  # Wine's browser stand-in hands a page to the first xdg-open on the PATH;
  # a prefix without Wine's HTML engine lacks the .html association that
  # every Windows has.
  export PATH=$dir/bin:$PATH
  wine reg add 'HKCR\.html' /ve /d htmlfile /f >/dev/null 2>&1
}

screen_scale() {
  # The desktop process reads the scaling when it starts: the prefix's
  # programs end first.
  timeout 60 wineserver -w 2>/dev/null || true
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $(($1 * 96 / 100)) /f >/dev/null 2>&1
}

# A picture of one window into FILE.
picture() {
  import -window "$1" "$2"
}
