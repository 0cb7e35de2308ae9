#!/usr/bin/env bash
# The server-object framework end to end, by hand on one machine: a PostgreSQL started in a temporary
# folder (the test servers' helper), a back-end node that loads a record from it and a client that
# logs in over ws://, ghosts the record, calls a method on it by name and sees the partial replica;
# the node stops with its writes drained and starts again, and the client reads the saved value.
# Everything is stopped at the end. The log lines of the containers are shown as they come.
# The registry service and the log-in token issuer are stand-ins until their own code exists.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
cmake --preset test >/dev/null
cmake --build --preset test -j "$(nproc)" --target gameshared_serverobject_test
DURN_SHOW_LOG=1 build/test/tests/gameshared_serverobject_test \
  --gtest_filter='ServerObjectsEndToEnd.*' --gtest_color=no
