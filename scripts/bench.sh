#!/usr/bin/env bash
# Builds the optimised configuration and runs every benchmark, each beside its reference. One failing
# benchmark does not stop the others: each is reported, and the command exits non-zero at the end when
# any failed. Arguments go to every benchmark (e.g. --benchmark_filter=...).
# Google Benchmark may print "***WARNING*** Library was built as DEBUG": that is Debian's packaged
# benchmark library speaking of its own build, not of ours (ours is the optimised RelWithDebInfo build).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
cmake --preset release >/dev/null || exit 1
cmake --build --preset release -j "${DURN_JOBS:-$(nproc)}" || exit 1
benches=(build/release/bench/*_bench)
total=${#benches[@]}
failed=()
i=0
for b in "${benches[@]}"; do
  i=$((i + 1))
  echo "== $i of $total: $b"
  "$b" "$@"
  code=$?
  if [ "$code" -ne 0 ]; then
    echo "== $b FAILED (exit $code)"
    failed+=("$b")
  fi
done
echo
echo "== $((total - ${#failed[@]})) of $total benchmarks ran to the end"
for b in "${failed[@]+"${failed[@]}"}"; do echo "   failed: $b"; done
[ ${#failed[@]} -eq 0 ]
