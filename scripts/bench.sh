#!/usr/bin/env bash
# Builds the optimised configuration and runs every benchmark, each beside its reference.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
for b in build/release/bench/*_bench; do
  echo "== $b"
  "$b" "$@"
done
