#!/usr/bin/env bash
# Builds the optimised configuration and runs the client headless over a data folder: the repository's
# data/ unless DURN_DATA names another one (a folder holding datasources.txt and config.cfg; a relative
# path is taken from the folder the command was started in). The program runs inside that folder;
# arguments go to the program. At the end it names the run's log and shows its level lines.
# DURN_EXE names another build of the program to run instead; then nothing is built.
set -euo pipefail
start_dir="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${DURN_EXE:-}"
if [ -z "$exe" ]; then
  cd "$root"
  bash scripts/install-deps.sh
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "${DURN_JOBS:-$(nproc)}" --target Durnvale
  exe="$root/build/release/src/Game/Durnvale"
  cd "$start_dir"
else
  # The program runs inside the data folder: a relative name is taken from here.
  case "$exe" in /*) ;; *) exe="$start_dir/$exe" ;; esac
  if [ ! -x "$exe" ]; then
    echo "run.sh: DURN_EXE names $exe, which is no program" >&2
    exit 2
  fi
fi
data="${DURN_DATA:-$root/data}"
if [ ! -f "$data/datasources.txt" ]; then
  echo "run.sh: $data holds no datasources.txt: DURN_DATA must name a data folder" >&2
  exit 2
fi
data="$(cd "$data" && pwd)"
user_dir="${DURNVALE_USER_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Vesnor/Durnvale}"
marker="$(mktemp)"
# The program runs inside the data folder: a relative --log-dir is made absolute from where the
# command was started, as a user would read it.
args=()
prev=""
for a in "$@"; do
  if [ "$prev" = "--log-dir" ] && [ "${a#/}" = "$a" ]; then a="$start_dir/$a"; fi
  args+=("$a")
  prev="$a"
done
set -- "${args[@]+"${args[@]}"}"
cd "$data"
set +e
"$exe" "$@"
code=$?
set -e
# The newest game.log written since the start: the user folder's, or the one --log-dir named.
log_dirs=("$user_dir/logs")
prev=""
for a in "$@"; do
  if [ "$prev" = "--log-dir" ]; then log_dirs+=("$a"); fi
  prev="$a"
done
log="$(find "${log_dirs[@]}" -name game.log -newer "$marker" -printf '%T@ %p\n' 2>/dev/null | sort -n | tail -n 1 | cut -d' ' -f2-)"
rm -f "$marker"
echo
if [ -n "$log" ]; then
  echo "log: $log"
  grep -E '====== ' "$log" || true
  echo "$(grep -c 'WARNING' "$log" || true) WARNING and $(grep -c 'ERROR' "$log" || true) ERROR lines"
else
  echo "log: none written (see the program's output above)"
fi
echo "exit code: $code"
exit "$code"
