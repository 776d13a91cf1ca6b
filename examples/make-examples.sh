#!/usr/bin/env bash
# Remakes the example data sets in this folder, byte for byte the same on
# every run. Usage: examples/make-examples.sh [PATH/TO/kvbgen]
# Without an argument it uses the development build (build/dev/bin/kvbgen).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
kvbgen="${1:-$here/../build/dev/bin/kvbgen}"
if [[ ! -x "$kvbgen" ]]; then
  echo "make-examples: no kvbgen at $kvbgen; build first (cmake --build --preset dev)" >&2
  exit 1
fi

# kvbgen never overwrites, so make everything in a scratch folder first and
# replace the old files only once all are made.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

names=()
while IFS= read -r name; do names+=("$name"); done < <("$kvbgen" example --list)
for name in "${names[@]}"; do
  "$kvbgen" example "$name" -o "$scratch/$name.kvb"
done
for name in "${names[@]}"; do
  mv -f "$scratch/$name.kvb" "$here/$name.kvb"
  echo "$name.kvb"
done
