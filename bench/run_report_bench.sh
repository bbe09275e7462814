#!/usr/bin/env bash
# Builds the report workload driver and the other PDF writers it is compared with,
# then runs them side by side on this machine and validates every output.
#
#   bench/run_report_bench.sh [OUTDIR] [--pages N] [--reps R] [--variants "flate jpeg noimg rc4"]
#
# The shared benchmark folder (workload generator, the other writers, validate.sh)
# is found beside the repository (../shared/bench) or at $SCRIVEX_SHARED_BENCH. It
# is copied into the build folder, since the other writers build into their own
# folder. Their -dev packages are listed in the copied peers/build.sh.
# Output: run.sh's table for flate, jpeg, noimg and rc4 (the driver runs as peer
# "engine"), then the engine alone in the objstm variant, which no other writer has.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared=${SCRIVEX_SHARED_BENCH:-$root/../shared/bench}
[ -r "$shared/peers/workload.h" ] || { echo "run_report_bench.sh: no workload at $shared (set SCRIVEX_SHARED_BENCH)" >&2; exit 1; }
shared=$(cd "$shared" && pwd)
out=""; pages=200; reps=1; variants="flate jpeg noimg rc4"
while [ $# -gt 0 ]; do
  case "$1" in
    --pages) pages="$2"; shift 2 ;;
    --reps) reps="$2"; shift 2 ;;
    --variants) variants="$2"; shift 2 ;;
    -*) echo "run_report_bench.sh: unknown option $1" >&2; exit 2 ;;
    *) out="$1"; shift ;;
  esac
done
build=${BUILD_DIR:-$root/build-bench}
out=${out:-$build/report-out}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DSCRIVEX_WORKLOAD_DIR="$shared/peers" >/dev/null
cmake --build "$build" -j2 --target scrivex_report_bench

bench="$build/report-bench"
if [ ! -x "$bench/peers/bin/peer_cairo" ]; then
  rm -rf "$bench"; mkdir -p "$bench"
  cp -r "$shared/peers" "$shared/validate.sh" "$bench/"
  chmod -R u+w "$bench"
  bash "$bench/peers/build.sh"
fi
cp "$build/bench/scrivex_report_bench" "$bench/peers/bin/peer_engine"

font=$(dpkg -L fonts-dejavu-core 2>/dev/null | grep '/DejaVuSans\.ttf$' | head -1 || true)
[ -n "$font" ] || font=$(fc-match -f '%{file}' 'DejaVu Sans:style=Book')
bash "$bench/peers/run.sh" "$out" --pages "$pages" --reps "$reps" --variants "$variants" \
     --peers "null cairo hpdf podofo qt engine" --font "$font" --validate

echo "# engine, objstm variant (object streams and a cross-reference stream; no other writer has them)"
for rep in $(seq 1 "$reps"); do
  "$bench/peers/bin/peer_engine" --out "$out/engine-objstm.pdf" --font "$font" --pages "$pages" --objstm
done
(cd "$out" && bash "$bench/validate.sh" engine-objstm.pdf --pages "$pages" | grep '^VERDICT')
