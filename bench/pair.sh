# Sourced by the comparison scripts of bench/: pair(), with the caller's
# $rounds, $runs, $work (a scratch folder) and $warmup (runs before each
# timed set; 2 when unset).
#
# pair TAG NAME_A COMMAND_A NAME_B COMMAND_B: interleaved hyperfine rounds
# (the order alternating), then both medians and the ratio A / B, wall and CPU.
pair() {
  local tag=$1 name_a=$2 cmd_a=$3 name_b=$4 cmd_b=$5 round
  for ((round = 1; round <= rounds; round++)); do
    # Alternate which command goes first, so neither always follows the other.
    local commands=(-n "$name_a" "$cmd_a" -n "$name_b" "$cmd_b")
    if ((round % 2 == 0)); then commands=(-n "$name_b" "$cmd_b" -n "$name_a" "$cmd_a"); fi
    # kvbfind exits 1 when it finds nothing: no failure here.
    hyperfine -N -i --output=null --warmup "${warmup:-2}" --runs "$runs" --style none \
      --export-json "$work/$tag-round$round.json" "${commands[@]}" >/dev/null
  done
  python3 - "$work" "$tag" "$name_a" "$name_b" <<'PY'
import json, pathlib, statistics, sys
work, tag, a, b = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
times = {a: [], b: []}
cpu = {a: [], b: []}  # per round: mean user + system seconds
ratios = []
for path in sorted(work.glob(f"{tag}-round*.json")):
    medians = {}
    for result in json.loads(path.read_text())["results"]:
        name = result["command"]
        times[name] += result["times"]
        cpu[name].append(result["user"] + result["system"])
        medians[name] = statistics.median(result["times"])
    ratios.append(medians[a] / medians[b])
a_ms, b_ms = (statistics.median(times[n]) * 1e3 for n in (a, b))
width = max(len(a), len(b))
print(f"{a:<{width}}  median {a_ms:9.2f} ms over {len(times[a])} runs")
print(f"{b:<{width}}  median {b_ms:9.2f} ms over {len(times[b])} runs")
print(f"ratio {a} / {b}: {a_ms / b_ms:.2f} (median of all runs); "
      f"per round {', '.join(f'{r:.2f}' for r in ratios)}")
# On a busy machine the wall times include waiting for a core; CPU time does not.
a_cpu, b_cpu = (statistics.median(cpu[n]) * 1e3 for n in (a, b))
print(f"CPU (user+system, median of round means): {a} {a_cpu:.2f} ms, "
      f"{b} {b_cpu:.2f} ms, ratio {a_cpu / b_cpu:.2f}")
PY
}
