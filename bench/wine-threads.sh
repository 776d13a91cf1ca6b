#!/usr/bin/env bash
# The threaded tests of the 64-bit Windows build, run many times under Wine
# while both processors are kept busy: the load under which CI once saw a
# test hang for good. Each run has a time limit; the script counts passes,
# failures and hangs and exits 1 when any run did not pass.
#
#   bench/wine-threads.sh [RUNS]          (default 200)
#
# With KVB_BARRIER=1 it first runs, as many times, a small program that only
# makes two threads meet 80 times at a std::barrier, built with the same
# toolchain: the reason the tests meet their threads another way.
#
# Environment: KVB_RUN_LIMIT, seconds before a run counts as hung (60);
# KVB_PROGRAMS, the test programs to run (default: stats, app, explore and
# across tests, e.g. "stats/stats_test.exe").
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-200}
limit=${KVB_RUN_LIMIT:-60}
build=$root/build/win64
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64) || { echo "wine-threads.sh: wine64 is not installed" >&2; exit 1; }

cd "$root"
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target stats_test app_test explore_test across_test >/dev/null

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export KVB_TEST_TMP=$(echo "Z:$build/testtmp" | tr / '\\')
mkdir -p "$build/testtmp"
"$wine" wineboot --init >/dev/null 2>&1 || true

# Both processors busy for as long as the runs last.
load=()
for _ in 1 2; do
  (while :; do :; done) &
  load+=($!)
done
trap 'kill "${load[@]}" 2>/dev/null; "$(dirname "$wine")/wineserver" -k 2>/dev/null || true' EXIT

# Runs `runs` times; prints passed, failed and hung counts.
repeat() {
  local label=$1
  shift
  local passed=0 failed=0 hung=0 status
  for ((i = 1; i <= runs; ++i)); do
    status=0
    timeout -k 5 "$limit" "$@" >/dev/null 2>&1 || status=$?
    case $status in
      0) passed=$((passed + 1)) ;;
      124 | 137) hung=$((hung + 1)) ;;
      *) failed=$((failed + 1)) ;;
    esac
  done
  echo "$label: $runs runs, $passed passed, $failed failed, $hung hung (limit ${limit} s)"
  [[ $passed -eq $runs ]]
}

status=0
if [[ ${KVB_BARRIER:-0} == 1 ]]; then
  src=$build/barrier_meet.cpp
  cat >"$src" <<'CPP'
#include <barrier>
#include <thread>
int main() {
  std::barrier meet(2);
  std::thread other([&] { for (int i = 0; i < 80; ++i) meet.arrive_and_wait(); });
  for (int i = 0; i < 80; ++i) meet.arrive_and_wait();
  other.join();
}
CPP
  x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -static "$src" -o "$build/barrier_meet.exe"
  repeat "std::barrier, two threads, 80 meetings" "$wine" "$build/barrier_meet.exe" || true
fi

filter='*WalksOnTwoThreads*:*RunInOrderTest*:*CopiesRandomTest*:CatalogueTest.*'
for program in ${KVB_PROGRAMS:-stats/stats_test.exe app/app_test.exe explore/explore_test.exe across/across_test.exe}; do
  exe=$build/$program
  [[ -x $exe || -f $exe ]] || continue
  repeat "$(basename "$program") ($filter)" "$wine" "$exe" --gtest_filter="$filter" || status=1
done
exit "$status"
