#!/usr/bin/env bash
# Times logsum on area tags crafted to crowd its area index, against a log of as many ordinary
# tags of the same size (bench/flood_bench.cc writes both: 30,000 tags, 30 tosses each).
#
#   bench/flood.sh [--runs N] [--build DIR]
#       Runs the program (summary report alone) on each log N times (default 5) with the run's
#       random key and prints both medians and their ratio (target <= 2.0), then once with the
#       key the tags were crafted for, which shows what they would cost a program whose key
#       were known. Exits 1 when the ratio is above the target.
#
# Builds the Release benchmark program into build-bench (or --build DIR) when needed; needs
# Google Benchmark (libbenchmark-dev), bash and python3.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=5
build="$repo/build-bench"

usage() {
  sed -n '2,/^set -e/{/^#/{s/^# \{0,1\}//;p}}' "${BASH_SOURCE[0]}"
  exit "${1:-0}"
}

while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h | --help) usage 0 ;;
    *) echo "flood.sh: unknown argument '$1'" >&2; usage 1 >&2 ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "flood.sh: '$runs' is not a positive number" >&2; exit 1; }

quietly() {
  local out
  out=$("$@" 2>&1) || { printf '%s\n' "$out" >&2; echo "flood.sh: failed: $*" >&2; exit 1; }
}
if [[ ! -f $build/build.ninja ]]; then
  quietly cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
fi
quietly cmake --build "$build" --target logsum_bench
bench="$build/bench/logsum_bench"
[[ -x $bench ]] || { echo "flood.sh: no $bench (is Google Benchmark installed?)" >&2; exit 1; }

out=$(mktemp "${TMPDIR:-/tmp}/logsum-flood.XXXXXX")
trap 'rm -f "$out" "$out.known"' EXIT
echo "writing the logs and running (${runs} runs each) ..." >&2
"$bench" --benchmark_filter='^BM_Flood(Ordinary|Crafted)/' --benchmark_repetitions="$runs" \
  --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null
"$bench" --benchmark_filter='^BM_FloodCraftedKnownKey' --benchmark_format=json \
  --benchmark_out="$out.known" --benchmark_out_format=json >/dev/null

python3 - "$out" "$out.known" <<'PY'
import json, statistics, sys

def runs(path):
    by = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "iteration":
            name = b["run_name"].split("/")[0]
            by.setdefault(name, []).append((b["real_time"], b.get("probes_past_first", 0)))
    return by

by = runs(sys.argv[1])
known = runs(sys.argv[2])
ordinary = statistics.median(t for t, _ in by["BM_FloodOrdinary"])
crafted = statistics.median(t for t, _ in by["BM_FloodCrafted"])
k_time, k_probes = known["BM_FloodCraftedKnownKey"][0]
print("logsum -q -rs on 30,000 area tags, 30 tosses each (%d runs each, median wall time)"
      % len(by["BM_FloodOrdinary"]))
print("%-40s %9.0f ms   probes past the first slot per area %.2f"
      % ("ordinary tags, random key", ordinary, by["BM_FloodOrdinary"][0][1]))
print("%-40s %9.0f ms   probes past the first slot per area %.2f"
      % ("crafted tags, random key", crafted, by["BM_FloodCrafted"][0][1]))
print("%-40s %9.0f ms   probes past the first slot per area %.2f"
      % ("crafted tags, the key they were made for", k_time, k_probes))
ratio = crafted / ordinary
print("%-40s %9.2f      (target <= 2.0)" % ("crafted / ordinary, random key", ratio))
sys.exit(0 if ratio <= 2.0 else 1)
PY
