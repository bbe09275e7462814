#!/usr/bin/env bash
# The programs installed into a fresh prefix run from there alone: the
# command-line tool answers --help, and the desktop program, started for a new
# user, seeds the user's data directory from the defaults installed beside it.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/rugolens-install.XXXXXX")
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix
[ -f "$prefix/share/rugolens/SysCfg.ini" ] || fail "the defaults were not installed"

"$prefix/bin/rugolens-cli" --help | grep -q "^usage: rugolens-cli" || fail "rugolens-cli --help"
# Nothing points back into the source tree's data.
for exe in "$prefix"/bin/*; do
    if grep -aqF "$source/data" "$exe"; then fail "$exe names $source/data"; fi
done

# A new user: no data directory yet, none named.
export HOME=$work/home XDG_DATA_HOME=$work/xdg
unset RUGOLENS_HOME
mkdir -p "$HOME"
if [ -x "$prefix/bin/rugolens" ]; then
    QT_QPA_PLATFORM=offscreen "$prefix/bin/rugolens" >"$work/app.log" 2>&1 &
    app_pid=$!
    for _ in $(seq 200); do
        [ -f "$XDG_DATA_HOME/rugolens/SysCfg.ini" ] && break
        kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; fail "rugolens stopped"; }
        sleep 0.05
    done
    cmp -s "$XDG_DATA_HOME/rugolens/SysCfg.ini" "$prefix/share/rugolens/SysCfg.ini" ||
        { cat "$work/app.log" >&2; fail "the data directory was not seeded from the installed defaults"; }
    kill -0 "$app_pid" 2>/dev/null || fail "rugolens stopped after seeding"
fi
echo "installed and ran from $prefix"
