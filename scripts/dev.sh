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
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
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
    build build -DRUGOLENS_WERROR=ON
    (cd build && ctest --output-on-failure -j "$jobs")
    echo "== tests again under AddressSanitizer and UBSan"
    build build-asan -DRUGOLENS_SANITIZE=ON -DRUGOLENS_BENCH=OFF -DRUGOLENS_WERROR=ON
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
    if command -v clang++ >/dev/null 2>&1; then
        echo "== bounded fuzzing of the parsers of outside bytes (20 s a target)"
        scripts/fuzz.sh 20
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
