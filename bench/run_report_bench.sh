#!/usr/bin/env bash
# Builds the report workload driver and the other PDF writers it is compared with,
# then runs them side by side on this machine and validates every output.
#
#   bench/run_report_bench.sh [OUTDIR] [--pages N] [--reps R] [--variants "flate jpeg noimg rc4"]
#                             [--no-install]
#
# First it installs what is missing (as root or through sudo): the project's
# packages (scripts/packages.txt) and the other writers' and the checking tools'
# (scripts/packages-bench.txt). --no-install leaves the system alone.
# The shared benchmark folder (workload generator, the other writers, validate.sh)
# is found beside the repository (../shared/bench) or at $SCRIVEX_SHARED_BENCH. It
# is copied into the build folder, since the other writers build into their own
# folder.
# Output: run.sh's table for flate, jpeg, noimg and rc4 (the driver runs as peer
# "engine"; the same report drawn with QPainter and printed through the Qt front,
# the graphics driver and the engine by scrivex-print runs as peer "bridge"), the
# bridge's wall time against Qt's own PDF writer on the same drawing, then the
# engine alone in the objstm variant, which no other writer has.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared=${SCRIVEX_SHARED_BENCH:-$root/../shared/bench}
[ -r "$shared/peers/workload.h" ] || { echo "run_report_bench.sh: no workload at $shared (set SCRIVEX_SHARED_BENCH)" >&2; exit 1; }
shared=$(cd "$shared" && pwd)
out=""; pages=200; reps=1; variants="flate jpeg noimg rc4"; install=1
while [ $# -gt 0 ]; do
  case "$1" in
    --pages) pages="$2"; shift 2 ;;
    --reps) reps="$2"; shift 2 ;;
    --variants) variants="$2"; shift 2 ;;
    --no-install) install=0; shift ;;
    -*) echo "run_report_bench.sh: unknown option $1" >&2; exit 2 ;;
    *) out="$1"; shift ;;
  esac
done
build=${BUILD_DIR:-$root/build-bench}
out=${out:-$build/report-out}

if [ $install -eq 1 ]; then
  "$root/scripts/install-packages.sh" "$root/scripts/packages.txt" "$root/scripts/packages-bench.txt"
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${launcher[@]}" \
      -DSCRIVEX_WORKLOAD_DIR="$shared/peers" >/dev/null
cmake --build "$build" -j2 --target scrivex_report_bench scrivex-print

bench="$build/report-bench"
if [ ! -x "$bench/peers/bin/peer_cairo" ]; then
  rm -rf "$bench"; mkdir -p "$bench"
  cp -r "$shared/peers" "$shared/validate.sh" "$bench/"
  chmod -R u+w "$bench"
  bash "$bench/peers/build.sh"
fi
cp "$build/bench/scrivex_report_bench" "$bench/peers/bin/peer_engine"
# The peers' command line is scrivex-print's report job.
printf '#!/bin/sh\nexec %q --report "$@"\n' "$build/tools/scrivex-print/scrivex-print" >"$bench/peers/bin/peer_bridge"
chmod +x "$bench/peers/bin/peer_bridge"

font=$(dpkg -L fonts-dejavu-core 2>/dev/null | grep '/DejaVuSans\.ttf$' | head -1 || true)
[ -n "$font" ] || font=$(fc-match -f '%{file}' 'DejaVu Sans:style=Book')
bash "$bench/peers/run.sh" "$out" --pages "$pages" --reps "$reps" --variants "$variants" \
     --peers "null cairo hpdf podofo qt engine bridge" --font "$font" --validate

echo "# bridge against Qt's own PDF writer: median over repetitions of the wall-time ratio"
awk -F'\t' 'NR > 1 && $8 == "ok" { t[$1, $2, $3] = $5; v[$3] = 1; if ($1 + 0 > n) n = $1 + 0 }
  END { for (x in v) { s = ""; c = 0
          for (q = 1; q <= n; q++) if (((q, "bridge", x) in t) && ((q, "qt", x) in t) && t[q, "qt", x] > 0) r[++c] = t[q, "bridge", x] / t[q, "qt", x]
          if (!c) continue
          for (i = 2; i <= c; i++) { y = r[i]; for (j = i - 1; j >= 1 && r[j] > y; j--) r[j + 1] = r[j]; r[j + 1] = y }
          printf "%-7s bridge/qt %.2f (%d repetitions)\n", x, (c % 2) ? r[(c + 1) / 2] : (r[c / 2] + r[c / 2 + 1]) / 2, c } }' "$out/runs.tsv"

echo "# engine, objstm variant (object streams and a cross-reference stream; no other writer has them)"
for rep in $(seq 1 "$reps"); do
  "$bench/peers/bin/peer_engine" --out "$out/engine-objstm.pdf" --font "$font" --pages "$pages" --objstm
done
(cd "$out" && bash "$bench/validate.sh" engine-objstm.pdf --pages "$pages" | grep '^VERDICT')
