#!/usr/bin/env bash
# Builds and runs every test, in four phases:
#   1/4 the layer check (scripts/check-layers.py, after its own self-test) and the check that every test
#       file keeps its names in its own namespace, as the unity build needs (scripts/test-namespaces.py),
#       and the check that no two elements of a map's level files share a GUID (scripts/check-scene-guids.py);
#   2/4 the sanitizer build (clang, AddressSanitizer + UndefinedBehaviorSanitizer): the libFuzzer
#       targets for a few seconds each, then every GoogleTest test through CTest;
#   3/4 the physics tests once more under ThreadSanitizer (their queries and steps run on several threads);
#   4/4 the optimised build (g++) with every test again and the benchmarks built, not run.
# One failing phase does not stop the others that do not depend on it; the summary at the end lists
# each phase and the command exits non-zero when any failed. DURN_JOBS sets the job count (default:
# the processors this process may use). Arguments go to both CTest runs.
# A first run on a cold compiler cache takes about 30 minutes on 8 cores and about 40 GB of build folders.
set -uo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
jobs="${DURN_JOBS:-$(nproc)}"
summary=()
failed=0
started=$SECONDS

banner() { printf '\n======== %s ========\n' "$1"; }
# phase NAME COMMAND...: runs the command, records how it ended.
phase() {
  local name="$1"; shift
  banner "$name"
  local t0=$SECONDS
  if "$@"; then
    summary+=("ok      $name ($((SECONDS - t0)) s)")
    return 0
  fi
  summary+=("FAILED  $name ($((SECONDS - t0)) s)")
  failed=1
  return 1
}
skip() { summary+=("skipped $1 (its build failed)"); }
# ctest_phase NAME BUILD_DIR CTEST_ARGS...: a test phase (a failing test's output is kept in the log); when it fails, its failed tests run once more
# with their output kept, their names join the phase's summary line and the last lines of each
# one's output are shown just before the summary (what a CI log keeps when it keeps only its end).
failure_tails=()
ctest_phase() {
  local name="$1" dir="$2"; shift 2
  phase "$name" ctest --output-on-failure "$@" && return 0
  local list="$dir/Testing/Temporary/LastTestsFailed.log" names rerun="$dir/rerun-failed.log" again
  [ -s "$list" ] || return 1
  names="$(cut -d: -f2- "$list" | head -n 8 | paste -sd' ' -)"
  if ctest --test-dir "$dir" --rerun-failed --output-on-failure -j "$jobs" > "$rerun" 2>&1; then
    again="all passed on a second run"
  else
    again="failed again on a second run"
  fi
  summary[-1]="${summary[-1]}: $names ($again)"
  failure_tails+=("---- $name: the second run's last lines ($rerun)" "$(grep -v '^$' "$rerun" | tail -n 25)")
  return 1
}

bash scripts/install-deps.sh || { echo "test.sh: installing the packages failed"; exit 1; }

phase "1/4 layer check" sh -c 'python3 scripts/check-layers.py --self-test && python3 scripts/check-layers.py'
phase "1/4 test namespaces" python3 scripts/test-namespaces.py --check
phase "1/4 scene GUIDs" python3 scripts/check-scene-guids.py

configure_and_build() {  # PRESET [TARGET...]
  cmake --preset "$1" -DDURN_WERROR=ON >/dev/null && cmake --build --preset "$1" -j "$jobs" ${2:+--target "${@:2}"}
}

# The ThreadSanitizer tree builds on idle processor time while the sanitizer build's tests run (their
# servers, peers and timed waits leave cores free): scheduled as idle work, it takes no time from a test.
# It stops when they end; its own phase then builds what is left at full speed.
tsan_targets=(engine_physics_test engine_vehiclephysics_test game_app_test)
background_build=""
start_background_build() {  # PRESET TARGET...
  cmake --preset "$1" -DDURN_WERROR=ON >/dev/null 2>&1 || return 0
  local run=(ninja -C "build/$1" -j "$(( (jobs + 1) / 2 ))" "${@:2}")
  # exec, so that the job's pid is ninja's own: stopping it stops its compilers too.
  ( if chrt --idle 0 true 2>/dev/null; then exec chrt --idle 0 "${run[@]}"; else exec nice -n 19 "${run[@]}"; fi
  ) > "build/$1/background-build.log" 2>&1 &
  background_build=$!
}
stop_background_build() {
  [ -n "$background_build" ] || return 0
  kill -TERM "$background_build" 2>/dev/null
  wait "$background_build" 2>/dev/null
  background_build=""
}

if phase "2/4 sanitizer build: build" configure_and_build test; then
  start_background_build tsan "${tsan_targets[@]}"
  phase "2/4 sanitizer build: fuzz targets" ctest --test-dir build/test -L fuzz-smoke -j "$jobs" --output-on-failure
  ctest_phase "2/4 sanitizer build: tests" build/test --preset test -LE fuzz-smoke -j "$jobs" "$@"
  stop_background_build
else
  skip "2/4 sanitizer build: fuzz targets"; skip "2/4 sanitizer build: tests"
fi

if phase "3/4 ThreadSanitizer: build" configure_and_build tsan "${tsan_targets[@]:0:2}"; then
  phase "3/4 ThreadSanitizer: physics tests" build/tsan/tests/engine_physics_test
  phase "3/4 ThreadSanitizer: vehicle solver tests" build/tsan/tests/engine_vehiclephysics_test
else
  skip "3/4 ThreadSanitizer: physics tests"
  skip "3/4 ThreadSanitizer: vehicle solver tests"
fi
# The car design assets load from several threads; the environment catalogue fills off the main thread.
if phase "3/4 ThreadSanitizer: build of the application tests" configure_and_build tsan game_app_test; then
  phase "3/4 ThreadSanitizer: design assets and environment catalogue" build/tsan/tests/game_app_test \
    --gtest_filter='DesignAssets.*:EnvCatalogue.*'
else
  skip "3/4 ThreadSanitizer: design assets and environment catalogue"
fi

if phase "4/4 optimised build: build" configure_and_build release-test; then
  ctest_phase "4/4 optimised build: tests" build/release-test --preset release-test -j "$jobs" "$@"
else
  skip "4/4 optimised build: tests"
fi

[ ${#failure_tails[@]} -gt 0 ] && printf '%s\n' "${failure_tails[@]}"
banner "summary ($(( (SECONDS - started) / 60 )) min)"
printf '%s\n' "${summary[@]}"
exit "$failed"
