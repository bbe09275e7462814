#!/usr/bin/env bash
# Times rugolens-cli analyse --json over many measurement files in one process.
#   bench/analyse_many.sh BUILD_DIR [COUNT]     (COUNT defaults to 1000; target: under 5 s)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [COUNT]}
count=${2:-1000}
build=$(cd "$build" && pwd)
maker="$build/bench/make_srt_files"
cli="$build/tools/cli/rugolens-cli"
for exe in "$maker" "$cli"; do
    [ -x "$exe" ] || { echo "analyse_many: $exe is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rugolens-analyse.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== making $count measurement files"
"$maker" "$work/srt" "$count"

files=("$work"/srt/*.SRT)
echo "== rugolens-cli analyse --json over ${#files[@]} files"
start=$(date +%s.%N)
"$cli" analyse --json "${files[@]}" >"$work/out.jsonl"
end=$(date +%s.%N)
lines=$(wc -l <"$work/out.jsonl")
bytes=$(wc -c <"$work/out.jsonl")
[ "$lines" -eq "${#files[@]}" ] || { echo "analyse_many: $lines lines for ${#files[@]} files" >&2; exit 1; }
awk -v s="$start" -v e="$end" -v n="$lines" -v b="$bytes" \
    'BEGIN { printf "%d files, %.1f MB of JSON in %.2f s (%.2f ms a file)\n", n, b / 1e6, e - s, (e - s) * 1000 / n }'
