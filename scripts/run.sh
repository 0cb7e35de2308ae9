#!/usr/bin/env bash
# Builds the optimised configuration and runs the client headless over a data folder: the repository's
# data/ unless DURN_DATA names another one (a folder holding datasources.txt and config.cfg). The program
# runs inside that folder; arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target Durnvale
data="$(cd "${DURN_DATA:-$root/data}" && pwd)"
cd "$data"
exec "$root/build/release/src/Game/Durnvale" "$@"
