# Sourced by the Windows scripts: Wine quiet and without its first-start
# dialogs (no .NET or browser engine is needed by console programs), in a
# prefix of its own beside the dependency cache.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export WINEPREFIX=${WINEPREFIX:-${ZVUKOVID_WIN_CACHE:-$HOME/.cache/zvukovid-win}/wine}
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-win}
