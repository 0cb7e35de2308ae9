#!/usr/bin/env bash
# Builds the optimised configuration and runs the program; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target Durnvale
exec ./build/release/src/Game/Durnvale "$@"
