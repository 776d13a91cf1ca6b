#!/usr/bin/env bash
# The heap of one kvbstats-cli run, from valgrind's DHAT: allocation calls
# ("blocks" in total) and the peak (t-gmax) in bytes and blocks. Over synthetic
# data sets of 10 thousand and 1 million files the figures must be the same
# (no block per record); over data sets whose files all have an extension of
# their own they grow with the number of extensions.
#
#   bench/heap.sh
#
# heaptrack cannot be used: kvbstats-cli puts its own counting front on malloc
# (for DeltaMem), so heaptrack's preloaded malloc is never called and heaptrack
# waits for its data forever. DHAT replaces glibc's allocator underneath.
#
# Environment: KVB_BUILD_DIR (default build/release, built with the release
# preset), KVB_HOSTILE_SIZES (default "1000 10000 100000 1000000"; under
# valgrind every realloc copies, which is slow only if the extension table
# stops growing geometrically).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVB_BUILD_DIR:-$root/build/release}
hostile_sizes=${KVB_HOSTILE_SIZES:-1000 10000 100000 1000000}

command -v valgrind >/dev/null || { echo "heap.sh: valgrind is not installed" >&2; exit 1; }

if [[ -z ${KVB_BUILD_DIR:-} && ! -f $build/build.ninja ]]; then
  (cd "$root" && cmake --preset release)
fi
if [[ -z ${KVB_BUILD_DIR:-} ]]; then
  (cd "$root" && cmake --build --preset release --target kvbstats-cli kvbgen kvb_benchdata)
else
  cmake --build "$build" --target kvbstats-cli kvbgen kvb_benchdata
fi
cli=$build/bin/kvbstats-cli
benchdata=$build/bench/kvb_benchdata

# Prints: total-bytes total-blocks peak-bytes peak-blocks end-bytes end-blocks
dhat() {
  valgrind --tool=dhat --dhat-out-file=/dev/null "$cli" "$1" 2>&1 >/dev/null |
    awk '/Total:|At t-gmax:|At t-end:/ {
           for (i = 1; i <= NF; i++) if ($(i + 1) == "bytes") { gsub(",", "", $i); b = $i }
           for (i = 1; i <= NF; i++) if ($(i + 1) == "blocks") { gsub(",", "", $i); k = $i }
           printf "%s %s ", b, k
         }
         END { print "" }'
}

printf '%-22s %12s %14s %12s %14s %12s %10s\n' "data set" "file bytes" "alloc calls" \
  "alloc bytes" "peak bytes" "peak blocks" "left"
declare -A calls
run() {
  local name=$1 path=$2
  read -r tb tk pb pk eb ek < <(dhat "$path")
  calls[$name]=$tk
  printf '%-22s %12s %14s %12s %14s %12s %10s\n' "$name" "$(stat -c %s "$path")" "$tk" "$tb" \
    "$pb" "$pk" "$eb"
}

for files in 10000 1000000; do
  run "synth $files" "$("$benchdata" synth "$files")"
done
for files in $hostile_sizes; do
  run "distinct-ext $files" "$("$benchdata" hostile "$files")"
done

small=${calls["synth 10000"]} big=${calls["synth 1000000"]}
if ((big <= small + 100)); then
  echo "records 10 thousand -> 1 million: allocation calls $small -> $big (no block per record)"
else
  echo "records 10 thousand -> 1 million: allocation calls $small -> $big: GROWS WITH THE RECORDS"
  exit 1
fi
