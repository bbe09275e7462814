#!/usr/bin/env bash
# Builds every fuzz target with clang in build-fuzz/ and runs each for the
# given number of seconds, starting from its checked-in seeds. New inputs go to
# build-fuzz/fuzz-work/<target>/, crashes to build-fuzz/fuzz-findings/.
#   scripts/fuzz.sh SECONDS
set -euo pipefail
secs=${1:?usage: $0 SECONDS}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] || jobs=2

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRUGOLENS_FUZZ=ON -DRUGOLENS_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target rugolens_fuzz_all

mkdir -p build-fuzz/fuzz-findings
status=0
for seeds_file in build-fuzz/fuzz/*.seeds; do
    name=$(basename "$seeds_file" .seeds)
    seeds=$(cat "$seeds_file")
    work=build-fuzz/fuzz-work/$name
    mkdir -p "$work"
    echo "== $name: ${secs}s"
    if ! "build-fuzz/fuzz/$name" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/fuzz-findings/$name-" \
        "$work" "$seeds"; then
        echo "== $name: finding, see build-fuzz/fuzz-findings/" >&2
        status=1
    fi
done
exit $status
