#!/usr/bin/env bash
# kvbdups and kvbdiff over the shared set (10 catalogues of 1 million files)
# as whole processes: wall, user and system time and the peak resident size
# (which includes the mapped catalogues) from /usr/bin/time, a few runs each.
#
#   bench/across.sh [RUNS]
#
# Environment: KVB_BUILD_DIR (default build/release, built with the release preset).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVB_BUILD_DIR:-$root/build/release}
runs=${1:-3}

if [[ -z ${KVB_BUILD_DIR:-} && ! -f $build/build.ninja ]]; then
  (cd "$root" && cmake --preset release)
fi
cmake --build "$build" --target kvbdups kvbdiff kvb_benchdata >/dev/null
benchdata=$build/bench/kvb_benchdata

shared=()
for n in $(seq 1 10); do shared+=("$("$benchdata" shared "$n")"); done
changed=$("$benchdata" changed 1)

measure() {
  local name=$1
  shift
  for ((i = 1; i <= runs; i++)); do
    # Status 1 is an answer (kvbdiff: something changed), not a failure.
    /usr/bin/time -f "$name	%e s wall	%U s user	%S s sys	%M KB peak resident" "$@" >/dev/null ||
      (($? == 1))
  done
}

measure "kvbdups" "$build/app/kvbdups/kvbdups" "${shared[@]}"
measure "kvbdups --single" "$build/app/kvbdups/kvbdups" --single "${shared[@]}"
measure "kvbdups --folders" "$build/app/kvbdups/kvbdups" --folders "${shared[@]}"
measure "kvbdiff" "$build/app/kvbdiff/kvbdiff" "${shared[0]}" "$changed"
