#!/usr/bin/env bash
# Whole-process timing: kvbstats-cli over a 1-million-file data set against
# `cat` of the same file, warm cache, in interleaved hyperfine rounds. Prints
# the median of each and their ratio; then, unless KVB_SKIP_HOSTILE=1, times
# kvbstats-cli once on a data set in which every file has its own extension.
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

for tool in hyperfine python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is not installed" >&2; exit 1; }
done

# Configure once; building is a no-op when nothing changed.
if [[ -z ${KVB_BUILD_DIR:-} && ! -f $build/build.ninja ]]; then
  (cd "$root" && cmake --preset release)
fi
if [[ -z ${KVB_BUILD_DIR:-} ]]; then
  (cd "$root" && cmake --build --preset release --target kvbstats-cli kvbgen kvb_benchdata)
else
  cmake --build "$build" --target kvbstats-cli kvbgen kvb_benchdata
fi
cli=$build/bin/kvbstats-cli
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

echo "== kvbstats-cli vs cat, $data ($(stat -c %s "$data") bytes), $rounds rounds of $runs runs"
for ((round = 1; round <= rounds; round++)); do
  # Alternate which command goes first, so neither always follows the other.
  commands=(-n kvbstats-cli "'$cli' '$data'" -n cat "cat '$data'")
  if ((round % 2 == 0)); then commands=(-n cat "cat '$data'" -n kvbstats-cli "'$cli' '$data'"); fi
  hyperfine -N --output=null --warmup 2 --runs "$runs" --style none \
    --export-json "$work/round$round.json" "${commands[@]}" >/dev/null
done

python3 - "$work" <<'PY'
import json, pathlib, statistics, sys
work = pathlib.Path(sys.argv[1])
times = {"cli": [], "cat": []}
cpu = {"cli": [], "cat": []}  # per round: mean user + system seconds
ratios = []
for path in sorted(work.glob("round*.json")):
    medians = {}
    for result in json.loads(path.read_text())["results"]:
        kind = "cli" if result["command"] == "kvbstats-cli" else "cat"
        times[kind] += result["times"]
        cpu[kind].append(result["user"] + result["system"])
        medians[kind] = statistics.median(result["times"])
    ratios.append(medians["cli"] / medians["cat"])
cli_ms = statistics.median(times["cli"]) * 1e3
cat_ms = statistics.median(times["cat"]) * 1e3
print(f"kvbstats-cli  median {cli_ms:8.2f} ms over {len(times['cli'])} runs")
print(f"cat           median {cat_ms:8.2f} ms over {len(times['cat'])} runs")
print(f"ratio kvbstats-cli / cat: {cli_ms / cat_ms:.2f} (median of all runs); "
      f"per round {', '.join(f'{r:.2f}' for r in ratios)}")
# On a busy machine the wall times include waiting for a core; CPU time does not.
cli_cpu = statistics.median(cpu["cli"]) * 1e3
cat_cpu = statistics.median(cpu["cat"]) * 1e3
print(f"CPU (user+system, median of round means): kvbstats-cli {cli_cpu:.2f} ms, "
      f"cat {cat_cpu:.2f} ms, ratio {cli_cpu / cat_cpu:.2f}")
PY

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
  read -r wall user sys <"$work/hostile.time"
  echo "finished in $wall s (user $user s, system $sys s), exit status $status"
fi
