#!/usr/bin/env bash
# Catalogue changes against copying the file, whole process, flushed to the
# disk the same way (kvbcat flushes its new file and the folder; the copy is
# flushed with sync FILE):
#   - kvbcat rename and kvbcat remove on a catalogue of FILES files (default
#     4 million) against cp of that file to the same folder;
#   - kvbcat add of a folder of ADD files (default 100 thousand) to a
#     catalogue of a million files against kvbcat create of that folder alone
#     plus the cp of the catalogue;
# then the peak heap of kvbcat rename on catalogues of 1 and 10 million files
# (heaptrack), which must not grow with the catalogue. The resident set grows
# with it: the old catalogue is read through its mapping, whose pages are the
# file's own (page cache), not the program's memory.
#
#   bench/kvbcat.sh
#
# Environment: KVB_BUILD_DIR (default build/release), RUNS per command (5),
# FILES (4000000), ADD (100000), KVB_SKIP_MEMORY=1 leaves the 10-million
# catalogue out.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVB_BUILD_DIR:-$root/build/release}
runs=${RUNS:-5}
files=${FILES:-4000000}
add=${ADD:-100000}

for tool in hyperfine python3 /usr/bin/time heaptrack heaptrack_print; do
  command -v "$tool" >/dev/null || { echo "kvbcat.sh: $tool is not installed" >&2; exit 1; }
done
if [[ -z ${KVB_BUILD_DIR:-} ]]; then
  (cd "$root" && { [[ -f $build/build.ninja ]] || cmake --preset release >/dev/null; } &&
    cmake --build --preset release --target kvbcat kvbgen >/dev/null)
fi
kvbcat=$build/bin/kvbcat
kvbgen=$build/bin/kvbgen

work=$(mktemp -d "${TMPDIR:-/var/tmp}/kvbcat-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

synth() {  # synth FILES OUT
  "$kvbgen" synth -o "$2" --files "$1" --seed 1 -q
}

# A folder of $add small files in folders of 100.
folder=$work/folder
for ((i = 0; i < add; i += 100)); do
  mkdir -p "$folder/d$i"
  (cd "$folder/d$i" && for ((j = 0; j < 100 && i + j < add; j++)); do : >"f$j.txt"; done)
done

big=$work/big.kvb
synth "$files" "$big"
echo "== $(stat -c %s "$big") bytes, $files files: kvbcat rename and remove against cp"
cp "$big" "$work/base.kvb"
hyperfine -N --warmup 1 --runs "$runs" --style basic \
  --prepare "cp $work/base.kvb $big" \
  -n "kvbcat rename" "$kvbcat rename -q $big #1 Renamed" \
  -n "kvbcat remove" "$kvbcat remove -q $big #1" \
  -n "cp + sync" "bash -c 'cp $big $work/copy.kvb && sync $work/copy.kvb'"

million=$work/million.kvb
synth 1000000 "$million"
cp "$million" "$work/million-base.kvb"
echo "== kvbcat add of $add files to 1 million against kvbcat create of them + cp"
hyperfine -N --warmup 1 --runs "$runs" --style basic \
  --prepare "bash -c 'cp $work/million-base.kvb $million; rm -f $work/new.kvb'" \
  -n "kvbcat add" "$kvbcat add -q --same-name $million $folder" \
  -n "kvbcat create + cp + sync" \
  "bash -c '$kvbcat create -q -o $work/new.kvb $folder && cp $million $work/copy.kvb && sync $work/copy.kvb'"

echo "== peak heap of kvbcat rename"
sizes=(1000000)
[[ ${KVB_SKIP_MEMORY:-0} == 1 ]] || sizes+=(10000000)
for n in "${sizes[@]}"; do
  cat=$work/mem-$n.kvb
  synth "$n" "$cat"
  heaptrack -o "$work/heap-$n" "$kvbcat" rename -q "$cat" "#1" Renamed >/dev/null 2>&1
  peak=$(heaptrack_print "$work/heap-$n".* 2>/dev/null | sed -n 's/^peak heap memory consumption: //p')
  resident=$( { /usr/bin/time -f "%M" "$kvbcat" rename -q "$cat" "#1" Again; } 2>&1 | tail -1)
  echo "$n files ($(stat -c %s "$cat") bytes): peak heap $peak; ${resident} KB resident (file pages included)"
  rm -f "$cat" "$work/heap-$n".*
done
