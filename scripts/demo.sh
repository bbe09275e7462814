#!/usr/bin/env bash
# The main job on the tester simulator: rugolens-sim serves the tester on a
# pseudo-terminal, rugolens-cli finds it on COM port 3 and works with it.
#   scripts/demo.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
build=$(cd "$build" && pwd)
sim="$build/tools/sim/rugolens-sim"
cli="$build/tools/cli/rugolens-cli"
for exe in "$sim" "$cli"; do
    [ -x "$exe" ] || { echo "demo: $exe is missing; build first" >&2; exit 1; }
done

data=$(mktemp -d "${TMPDIR:-/tmp}/rugolens-demo.XXXXXX")
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$data"
}
trap cleanup EXIT INT TERM

link="$data/tester"
"$sim" --link "$link" >"$data/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$link" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "demo: the simulator stopped:" >&2; cat "$data/sim.log" >&2; exit 1; }
    sleep 0.05
done
[ -e "$link" ] || { echo "demo: the simulator did not come up" >&2; exit 1; }

# Ports 1 and 2 name devices that are not there; the tester answers on port 3.
cat >"$data/SysCfg.ini" <<INI
[COMPORT]
BAUDRATE=19
PORT1=/dev/ttyUSB-rugolens-demo-absent
PORT2=$data/no-such-device
PORT3=$link
PORT4=
PORT5=
PORT6=
PORT7=
PORT8=

[REPORT]
TITLE=Report of Surface Roughness Tester
INI

step() {
    echo
    echo "== rugolens-cli $*"
    "$cli" --data-dir "$data" "$@"
}

echo "== data directory $data, simulator on $link (pid $sim_pid)"
step probe
step conditions
step conditions --cutoff 2.5mm --range 80um --lengths 3 --filter pc-rc --display rz --unit english
step conditions
step status
echo
echo "== demo finished"
