# Sourced by the package tests: a throwaway ordinary user to run programs as.
#
#   make_user          sets TEST_USER and TEST_HOME (root: a new account made
#                      with useradd; otherwise the caller, with a scratch home)
#   as_user CMD...     runs CMD as that user with a clean environment
#                      (HOME, PATH and whatever VAR=value words lead CMD)
#   drop_user          removes the account again
TEST_USER=
TEST_HOME=
made_user=

make_user() {
  if [ "$(id -u)" -eq 0 ]; then
    TEST_USER="zvtest$$"
    useradd --create-home --shell /bin/sh "$TEST_USER" || { echo "SKIP: useradd could not make a user"; exit 77; }
    made_user=1
    TEST_HOME=$(getent passwd "$TEST_USER" | cut -d: -f6)
  else
    TEST_USER=$(id -un)
    TEST_HOME=$(mktemp -d)
  fi
}

as_user() {
  local env_words=(HOME="$TEST_HOME" PATH=/usr/local/bin:/usr/bin:/bin)
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do env_words+=("$1"); shift; done
  if [ -n "$made_user" ]; then
    runuser -u "$TEST_USER" -- env -i "${env_words[@]}" "$@"
  else
    env -i "${env_words[@]}" "$@"
  fi
}

drop_user() {
  if [ -n "$made_user" ]; then
    userdel --remove "$TEST_USER" 2>/dev/null || true
  else
    rm -rf "$TEST_HOME"
  fi
}
