#!/usr/bin/env bash
# kvbfind's name and path patterns against the filter's own mask, whole
# process, warm cache, over 10 synthetic catalogues of 1 million files
# (seeds 1 to 10): globs, words, a folder path and a regular expression, each
# against `--name '*.jpg'` of a baseline kvbfind, in interleaved rounds with
# both medians and their ratio, wall and CPU (bench/pair.sh). The aim: a glob
# within 1.3 times the baseline.
#
#   bench/find-patterns.sh [BASELINE_KVBFIND]
#
# BASELINE_KVBFIND: kvbfind built from the revision to compare with (default:
# this build's own, whose '*.jpg' goes the filter's way as it always did).
# Environment: KVB_BUILD_DIR (default build/release, built with the release
# preset), ROUNDS (3), RUNS per command and round (3), WARMUP runs (1).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVB_BUILD_DIR:-$root/build/release}
rounds=${ROUNDS:-3}
runs=${RUNS:-3}
warmup=${WARMUP:-1}
files=1000000

for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "find-patterns.sh: $tool is not installed" >&2; exit 1; }
done
if [[ -z ${KVB_BUILD_DIR:-} && ! -f $build/build.ninja ]]; then
  (cd "$root" && cmake --preset release)
fi
cmake --build "$build" --target kvbfind kvbgen
find=$build/bin/kvbfind
base=${1:-$find}
[[ -x $base ]] || { echo "find-patterns.sh: $base is no program" >&2; exit 1; }

data=$build/bench-data/find-sets
mkdir -p "$data"
for seed in $(seq 1 10); do
  set_file=$data/synth-$files-seed$seed.kvb
  if [[ ! -f $set_file ]]; then
    # Made beside it and renamed, so an interrupted run leaves no short file.
    "$build/bin/kvbgen" synth -o "$set_file.tmp.$$" --files "$files" --seed "$seed" -q
    mv -n "$set_file.tmp.$$" "$set_file"
    rm -f "$set_file.tmp.$$"
  fi
done
cat "$data"/*.kvb >/dev/null  # warm the page cache
sets=$(printf "'%s' " "$data"/synth-*.kvb)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/bench/pair.sh"

baseline="'$base' --name '*.jpg' $sets"
echo "== baseline: $base --name '*.jpg' over 10 catalogues of $files files; $rounds rounds of $runs runs"
echo "== the same mask, this build (the filter's way)"
pair mask "mask-*.jpg" "'$find' --name '*.jpg' $sets" baseline "$baseline"
echo "== a glob with the same hits: --name '*.jp?'"
pair glob "glob-*.jp?" "'$find' --name '*.jp?' $sets" baseline "$baseline"
echo "== a glob with a star inside: --name 'IMG_*.jpg'"
pair inner "glob-IMG_*.jpg" "'$find' --name 'IMG_*.jpg' $sets" baseline "$baseline"
echo "== two words: --name 'dscn jpg'"
pair words "words" "'$find' --name 'dscn jpg' $sets" baseline "$baseline"
echo "== a folder path: --path '*/DCIM/*'"
pair path "path" "'$find' --path '*/DCIM/*' $sets" baseline "$baseline"
echo "== a regular expression: --regex --name '\\.jpg\$'"
pair regex "regex" "'$find' --regex --name '\\.jpg\$' $sets" baseline "$baseline"
