#!/usr/bin/env bash
# Checks that every include points down the layer order (scripts/check-layers.py, after its own
# self-test), then builds and runs every test: the fuzz targets for a few seconds each (clang,
# libFuzzer), then the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) with every
# GoogleTest test through CTest, then the optimised build with every test again (and the benchmarks
# built, not run).
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check-layers.py --self-test; python3 scripts/check-layers.py
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
jobs=$(nproc)

cmake --preset fuzz -DDURN_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --test-dir build/fuzz -L fuzz-smoke -j "$jobs" --output-on-failure

cmake --preset test -DDURN_WERROR=ON >/dev/null
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs" "$@"

# The physics tests once more under ThreadSanitizer: their queries and steps run on several threads.
cmake --preset tsan -DDURN_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs" --target engine_physics_test
build/tsan/tests/engine_physics_test

cmake --preset release-test -DDURN_WERROR=ON >/dev/null
cmake --build --preset release-test -j "$jobs"
ctest --preset release-test -j "$jobs" "$@"
