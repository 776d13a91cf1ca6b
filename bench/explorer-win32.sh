#!/usr/bin/env bash
# Whole-process timing of the Windows explorer under Wine and Xvfb: start,
# open and index a synthetic catalogue, draw one tab and save its picture
# (kvbexplore.exe --tab TAB --screenshot), for each tab. Prints the median
# wall time of each. The picture is taken once the window has had no message
# for 50 ms (at most 0.3 s), which the times include; Wine's own start and end
# are in them too (see the last line: a program that does nothing).
#
#   bench/explorer-win32.sh [FILES]       # default 1000000
#
# Environment: KVB_BUILD_DIR (default build/win64-release, the optimised
# build the zip ships, configured if missing), KVBGEN (default
# build/dev/bin/kvbgen, built if missing), RUNS (5).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVB_BUILD_DIR:-$root/build/win64-release}
files=${1:-1000000}
runs=${RUNS:-5}
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64) || { echo "explorer-win32.sh: wine64 is not installed" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "explorer-win32.sh: xvfb-run is not installed" >&2; exit 1; }

kvbgen=${KVBGEN:-$root/build/dev/bin/kvbgen}
if [[ -z ${KVBGEN:-} && ! -x $kvbgen ]]; then
  (cd "$root" && cmake --preset dev >/dev/null && cmake --build --preset dev --target kvbgen)
fi
if [[ -z ${KVB_BUILD_DIR:-} && ! -f $build/CMakeCache.txt ]]; then
  (cd "$root" && cmake --preset win64-release >/dev/null)
fi
cmake --build "$build" --target kvbexplore

work=$(mktemp -d)
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
trap 'rm -rf "$work"; "$(dirname "$wine")/wineserver" -k 2>/dev/null || true' EXIT
"$kvbgen" synth -o "$work/synth.kvb" --files "$files" --discs 20 >/dev/null

# The host's root is drive Z: under Wine.
wwork=Z:${work//\//\\}
export wine runs build wwork

# One X server for every run, so that its start is not timed; Wine starts
# inside it (a Wine started without a display makes no windows).
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
cat >"$work/runs.sh" <<'SCRIPT'
set -uo pipefail
"$wine" wineboot --init >/dev/null 2>&1 || true
# Wine draws the frame itself (no window manager runs under Xvfb); a managed
# window is never put on the screen, and its picture comes out black.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
for tab in tree overview treemap; do
  times=()
  for ((run = 1; run <= runs; run++)); do
    start=$(date +%s.%N)
    "$wine" "$build/bin/kvbexplore.exe" --tab "$tab" --screenshot "$wwork\\$tab.png" "$wwork\\synth.kvb" ||
      echo "kvbexplore.exe --tab $tab failed" >&2
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  echo "$tab: median $median s of $runs runs (${times[*]})"
done
times=()
for ((run = 1; run <= runs; run++)); do
  start=$(date +%s.%N)
  "$wine" hostname >/dev/null
  end=$(date +%s.%N)
  times+=("$(echo "$end - $start" | bc)")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "wine hostname (Wine's start and end alone): median $median s"
SCRIPT
echo "== kvbexplore.exe --screenshot, $files files, under Wine"
# The screen holds the whole window: a window reaching past it gives no picture.
xvfb-run --auto-servernum --server-args="-screen 0 1600x1200x24 -dpi 96" bash "$work/runs.sh"
