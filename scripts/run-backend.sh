#!/usr/bin/env bash
# The server-object framework end to end, by hand on one machine: a PostgreSQL started in a temporary
# folder (the test servers' helper), the program itself started as a back-end node (`-backend`) that
# loads a note from it, and a client that logs in over ws://, ghosts the note, calls a method on it by
# name and sees the partial replica; SIGTERM stops the node with its writes drained, psql shows the
# row, the node starts again and the client reads the saved text. Everything is stopped at the end.
# The steps, the client's container lines and the node's log are shown.
# The registry service and the log-in token issuer are stand-ins until their own code exists.
# DURN_EXE names another build of the program to start as the node (the client side is still the
# test's own build).
set -euo pipefail
if [ -n "${DURN_EXE:-}" ]; then
  case "$DURN_EXE" in /*) node_exe="$DURN_EXE" ;; *) node_exe="$(pwd)/$DURN_EXE" ;; esac
  if [ ! -x "$node_exe" ]; then
    echo "run-backend.sh: DURN_EXE names $node_exe, which is no program" >&2
    exit 2
  fi
  export DURN_NODE_PROGRAM="$node_exe"
fi
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
cmake --preset test >/dev/null
cmake --build --preset test -j "${DURN_JOBS:-$(nproc)}" --target Durnvale game_app_test
DURN_SHOW_LOG=1 build/test/tests/game_app_test \
  --gtest_filter='BackEndNodeTest.LoadsACallChangesItAndAStopDrainsTheWrite' --gtest_color=no
