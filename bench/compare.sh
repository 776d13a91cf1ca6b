#!/usr/bin/env bash
# Whole-process timing, warm cache, in interleaved hyperfine rounds, each pair
# with both medians and their ratio: kvbstats-cli over a 1-million-file data
# set against `cat` of the same file; 300 thousand files with distinct
# extensions against 300 thousand ordinary files; kvbstats-cli --json,
# kvbfind and kvbdups over 8 such data sets on all processors against
# processor 0 alone, beside what the machine itself gives: two independent
# processes on two processors against the same two one after the other.
# Then, once each: a 3 GiB data set damaged after its first records and,
# unless KVB_SKIP_HOSTILE=1, a million files with distinct extensions.
#
#   bench/compare.sh
#
# Environment: KVB_BUILD_DIR (default build/release, built with the release
# preset), ROUNDS (5), RUNS per command and round (10), KVB_HOSTILE_TIMEOUT
# in seconds (120), KVB_SKIP_HOSTILE.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVB_BUILD_DIR:-$root/build/release}
rounds=${ROUNDS:-5}
runs=${RUNS:-10}
files=1000000

for tool in hyperfine python3 /usr/bin/time taskset; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is not installed" >&2; exit 1; }
done

# Configure once; building is a no-op when nothing changed.
if [[ -z ${KVB_BUILD_DIR:-} && ! -f $build/build.ninja ]]; then
  (cd "$root" && cmake --preset release)
fi
if [[ -z ${KVB_BUILD_DIR:-} ]]; then
  (cd "$root" && cmake --build --preset release --target kvbstats-cli kvbfind kvbdups kvbgen kvb_benchdata)
else
  cmake --build "$build" --target kvbstats-cli kvbfind kvbdups kvbgen kvb_benchdata
fi
cli=$build/bin/kvbstats-cli
find=$build/bin/kvbfind
dups=$build/bin/kvbdups
kvbgen=$build/bin/kvbgen
benchdata=$build/bench/kvb_benchdata

# The same file (and name) as kvb_bench's cache.
data=$build/bench-data/synth-$files.kvb
if [[ ! -f $data ]]; then
  mkdir -p "$(dirname "$data")"
  # Made beside it and renamed, so an interrupted run leaves no short file.
  "$kvbgen" synth -o "$data.tmp.$$" --files "$files" --seed 1 -q
  mv -n "$data.tmp.$$" "$data"
  rm -f "$data.tmp.$$"
fi

"$cli" "$data" >/dev/null || { echo "compare.sh: kvbstats-cli failed on $data" >&2; exit 1; }
cat "$data" >/dev/null  # warm the page cache

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pair TAG NAME_A COMMAND_A NAME_B COMMAND_B (bench/pair.sh)
source "$root/bench/pair.sh"

echo "== kvbstats-cli vs cat, $data ($(stat -c %s "$data") bytes), $rounds rounds of $runs runs"
pair plain kvbstats-cli "'$cli' '$data'" cat "cat '$data'"

# Every file its own extension against as many ordinary files.
hostile_files=300000
hostile=$("$benchdata" hostile "$hostile_files")
ordinary=$("$benchdata" synth "$hostile_files")
cat "$hostile" "$ordinary" >/dev/null
echo "== kvbstats-cli, $hostile_files files with distinct extensions vs $hostile_files ordinary files"
pair hostile distinct-extensions "'$cli' '$hostile'" ordinary "'$cli' '$ordinary'"

# Several data sets: every processor against one. Different catalogues (two
# names of one file are worked on one at a time, and kvbdups would find
# every file a copy).
sets=8
for ((i = 1; i <= sets; i++)); do
  "$kvbgen" synth -o "$work/set$i.kvb" --files "$files" --seed "$i" -q
done
cat "$work"/set*.kvb >/dev/null
half1=$(printf "'%s' " "$work"/set[1-4].kvb)
half2=$(printf "'%s' " "$work"/set[5-8].kvb)
echo "== the machine: two kvbstats-cli --json over 4 data sets each, on processors 0 and 1 at once vs one after the other on 0"
pair machine two-at-once "sh -c \"taskset -c 0 '$cli' --json $half1 >/dev/null & taskset -c 1 '$cli' --json $half2 >/dev/null; wait\"" \
  one-after-other "sh -c \"taskset -c 0 '$cli' --json $half1 >/dev/null; taskset -c 0 '$cli' --json $half2 >/dev/null\""
echo "== kvbstats-cli --json over $sets data sets of $files files: all processors vs processor 0 alone"
pair sets all-processors "'$cli' --json $(printf "'%s' " "$work"/set*.kvb)" \
  one-processor "taskset -c 0 '$cli' --json $(printf "'%s' " "$work"/set*.kvb)"
# Few hits, so that the search and not the writing of hits is timed.
echo "== kvbfind --larger 1000000000 over the same: all processors vs processor 0 alone"
pair find all-processors "'$find' --larger 1000000000 $(printf "'%s' " "$work"/set*.kvb)" \
  one-processor "taskset -c 0 '$find' --larger 1000000000 $(printf "'%s' " "$work"/set*.kvb)"
echo "== kvbdups over the same: all processors vs processor 0 alone"
pair dups all-processors "'$dups' $(printf "'%s' " "$work"/set*.kvb)" \
  one-processor "taskset -c 0 '$dups' $(printf "'%s' " "$work"/set*.kvb)"
rm -f "$work"/set*.kvb

# A damaged data set of 3 GiB (sparse) whose records end after about 450
# bytes: the statistics and kvbdups's reading cost what the walk reads.
damaged=$("$benchdata" damaged 3072)
echo "== kvbstats-cli on $damaged (3 GiB, records end after about 450 bytes), once"
/usr/bin/time -o "$work/damaged.time" -f '%e %U %S' "$cli" "$damaged" >/dev/null || true
# A failing command gets a line of its own before the figures: the last line holds them.
read -r wall user sys < <(tail -n 1 "$work/damaged.time")
echo "finished in $wall s (user $user s, system $sys s)"
echo "== kvbdups on the same, once"
/usr/bin/time -o "$work/damaged.time" -f '%e %U %S' "$dups" "$damaged" >/dev/null 2>&1 || true
read -r wall user sys < <(tail -n 1 "$work/damaged.time")
echo "finished in $wall s (user $user s, system $sys s)"

if [[ ${KVB_SKIP_HOSTILE:-0} == 1 ]]; then exit 0; fi

# Every file its own extension: the extension table holds a million keys.
timeout_s=${KVB_HOSTILE_TIMEOUT:-120}
hostile=$("$benchdata" hostile "$files")
cat "$hostile" >/dev/null
echo "== kvbstats-cli on $hostile ($files distinct extensions), once, timeout ${timeout_s} s"
status=0
timeout "$timeout_s" /usr/bin/time -o "$work/hostile.time" -f '%e %U %S' "$cli" "$hostile" \
  >/dev/null || status=$?
if ((status == 124)); then
  echo "not finished after ${timeout_s} s (stopped)"
else
  read -r wall user sys < <(tail -n 1 "$work/hostile.time")
  echo "finished in $wall s (user $user s, system $sys s), exit status $status"
fi
