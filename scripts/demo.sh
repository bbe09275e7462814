#!/usr/bin/env bash
# The main job on the tester simulator: rugolens-sim serves the tester on a
# pseudo-terminal, rugolens-cli finds it on COM port 3, measures, saves the
# measurement as an .SRT file, exports it as text and wave data, shows it and
# lays it out with a stored record as a report book in PDF.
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
"$sim" --link "$link" --measure-seconds 2 >"$data/sim.log" 2>&1 &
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

# What the demo makes stays for a look afterwards.
out="$build/demo-output"
mkdir -p "$out"

echo "== data directory $data, simulator on $link (pid $sim_pid), files in $out"
step probe
step conditions --cutoff 0.8mm --range 40um --lengths 5 --filter gauss --unit metric
step measure --out "$out/demo.SRT"
step export-txt "$out/demo.SRT" "$out/demo.txt"
echo "-- first lines of demo.txt:"
head -n 12 "$out/demo.txt" | iconv -f GBK -t UTF-8 | tr -d '\r'
step export-wave "$out/demo.SRT" "$out/demo-wave.txt"
echo "-- $(wc -l <"$out/demo-wave.txt") lines of wave data, the first: $(head -n 3 "$out/demo-wave.txt" | tr -d '\r' | tr '\n' ' ')"
step show "$out/demo.SRT" --standard din --units english
step download 3 --out "$out/record3.SRT"
step analyse "$out/demo.SRT" "$out/record3.SRT"
step report --style "$(dirname "$0")/../data/paper/StyleDefaultv.ini" "$out/demo.SRT" "$out/record3.SRT" \
    --out "$out/report.pdf" --operator demo
echo "-- $out/report.pdf: the report book, one page per measurement"
echo
echo "== demo finished; the measurement files and exports are in $out"
