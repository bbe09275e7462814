#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine (run as root):
#   scripts/dev.sh demo   install what is missing, build, run the main job on the simulator
#   scripts/dev.sh test   install what is missing, build, run every test, then fuzz briefly
#   scripts/dev.sh bench [OPTIONS]   install what is missing, then bench/run_report_bench.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)

install_packages() { # [more package lists]
    scripts/install-packages.sh scripts/packages.txt "$@"
}

build() { # build DIR [cmake options...]
    local dir=$1; shift
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        # Compiler cache keyed on paths relative to the clone, so a second
        # build of the same sources (another clone, a rerun) is quick.
        export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    # Line tables only (-g1): enough for backtraces and the sanitizers'
    # reports with file and line, and a third less compile time than -g.
    local flags="-O2 -g1 -DNDEBUG"
    local started=$SECONDS
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" "$@" >/dev/null &&
        cmake --build "$dir" -j "$jobs" &&
        echo "== $dir/ built in $((SECONDS - started)) s"
}

# Runs the tests of one build tree. On a failure the run ends with one line
# naming the tree and the tests that failed, so the last line of the log says
# what went wrong (ctest's own summary ends with "Errors while running CTest").
run_tests() { # run_tests DIR LABEL [ctest options...]
    local dir=$1 label=$2; shift 2
    local log="$dir/ctest-output.log" status=0 started=$SECONDS
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$log" || status=$?
    echo "== $label: $((SECONDS - started)) s"
    if [ "$status" -ne 0 ]; then
        local failed
        failed=$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' |
            sed -E 's/^[[:space:]]+[0-9]+ - //; s/ \(.*//' | paste -sd, - | sed 's/,/, /g')
        fail "${label}: ${failed:-ctest exited with $status (see $log)}"
    fi
}

fail() {
    echo "== FAILED: $*" >&2
    exit 1
}

case "${1:-}" in
demo)
    install_packages
    build build
    exec scripts/demo.sh build
    ;;
test)
    install_packages
    # A warning fails the build here, so none creeps in unnoticed.
    build build -DRUGOLENS_WERROR=ON || fail "the build in build/"
    run_tests build "tests in build/"
    echo "== tests again under AddressSanitizer and UBSan"
    build build-asan -DRUGOLENS_SANITIZE=ON -DRUGOLENS_BENCH=OFF -DRUGOLENS_WERROR=ON ||
        fail "the sanitizer build in build-asan/"
    # The printer's backend bounds each job's address space (RLIMIT_AS), under
    # which the AddressSanitizer's shadow memory cannot be mapped: the tests that
    # print through the scheduler run once, in build/.
    ASAN_OPTIONS=detect_leaks=1 run_tests build-asan "tests under the sanitizers in build-asan/" \
        -E '^Cups(Backend|Trust|Agent)\.'
    if command -v clang++ >/dev/null 2>&1; then
        echo "== bounded fuzzing of the parsers of outside bytes (20 s a target)"
        scripts/fuzz.sh 20 || fail "fuzzing: a finding or a failed fuzz build (see build-fuzz/fuzz-findings/)"
    else
        echo "== clang++ not found: fuzzing skipped"
    fi
    ;;
bench)
    shift
    exec bench/run_report_bench.sh "$@"
    ;;
*)
    echo "usage: $0 demo|test|bench" >&2
    exit 2
    ;;
esac
