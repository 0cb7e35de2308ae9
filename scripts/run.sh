#!/usr/bin/env bash
# Runs the client headless over a data folder (default: the repository's data/): builds the program
# when it is missing, then starts it inside the folder, which holds datasources.txt and config.cfg.
#   bash scripts/run.sh [data-folder] [program arguments...]
# DURN_BUILD_DIR picks the build folder (default build/test).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data="${1:-$root/data}"
[ $# -gt 0 ] && shift
build="${DURN_BUILD_DIR:-$root/build/test}"
program="$build/src/Game/Durnvale"
if [ ! -x "$program" ]; then
  cmake --preset test -S "$root" >/dev/null
  cmake --build "$build" -j 3 --target Durnvale
fi
cd "$data"
exec "$program" "$@"
