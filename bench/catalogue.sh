#!/usr/bin/env bash
# Whole-process timing: `kvbgen catalogue` of a folder tree against
# `find DIR -printf '%s %T@ %p\n'`, which reads the same details of every
# entry, warm cache, in interleaved hyperfine rounds. Prints the median of
# each and their ratio.
#
#   bench/catalogue.sh [DIR]        # default /usr
#
# Environment: KVB_BUILD_DIR (default build/release, built with the release
# preset), ROUNDS (3), RUNS per command and round (5).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVB_BUILD_DIR:-$root/build/release}
dir=${1:-/usr}
rounds=${ROUNDS:-3}
runs=${RUNS:-5}

for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "catalogue.sh: $tool is not installed" >&2; exit 1; }
done
if [[ -z ${KVB_BUILD_DIR:-} && ! -f $build/build.ninja ]]; then
  (cd "$root" && cmake --preset release)
fi
cmake --build "$build" --target kvbgen
kvbgen=$build/tools/kvbgen

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/tree.kvb
# kvbgen never overwrites, so each run starts without the output.
gen="rm -f '$out'; exec '$kvbgen' catalogue -q -o '$out' '$dir'"
scan="exec find '$dir' -printf '%s %T@ %p\n'"

echo "== kvbgen catalogue vs find, $dir, $rounds rounds of $runs runs"
for ((round = 1; round <= rounds; round++)); do
  commands=(-n kvbgen "$gen" -n find "$scan")
  if ((round % 2 == 0)); then commands=(-n find "$scan" -n kvbgen "$gen"); fi
  hyperfine --shell=bash --output=null --warmup 1 --runs "$runs" --style none \
    --export-json "$work/round$round.json" "${commands[@]}" >/dev/null
done

python3 - "$work" <<'PY'
import json, pathlib, statistics, sys
times = {"kvbgen": [], "find": []}
for path in sorted(pathlib.Path(sys.argv[1]).glob("round*.json")):
    for result in json.loads(path.read_text())["results"]:
        times[result["command"]] += result["times"]
gen = statistics.median(times["kvbgen"])
scan = statistics.median(times["find"])
print(f"kvbgen catalogue  median {gen * 1e3:8.1f} ms over {len(times['kvbgen'])} runs")
print(f"find -printf      median {scan * 1e3:8.1f} ms over {len(times['find'])} runs")
print(f"ratio kvbgen / find: {gen / scan:.2f}")
PY
