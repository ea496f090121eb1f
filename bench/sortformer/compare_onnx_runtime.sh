#!/usr/bin/env bash
# Side by side with the reference runtime, on the same replica and cores:
# wall time per streaming step of each preset at 1 and 8 threads, ours and
# the reference's in turn for a number of rounds, and the ratio of the
# medians (ours / reference). A tool a developer runs by hand on a machine
# otherwise quiet; never part of CI. The reference is npm's
# onnxruntime-node, installed outside the repository:
#   mkdir -p /work/ref/ort && cd /work/ref/ort &&
#     ONNXRUNTIME_NODE_INSTALL_CUDA=skip npm install onnxruntime-node@1.21
#   bench/sortformer/compare_onnx_runtime.sh /work/ref/ort [CPUS] [ROUNDS]
# The benchmark must be built first (cmake --build build --target
# sortformer_bench) and have made its replica once.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
runtime=${1:?the folder onnxruntime-node was installed in}
cpus=${2:-0-7}
rounds=${3:-3}
bench=${ORVANTA_BUILD_DIR:-$root/build}/bench/sortformer/sortformer_bench
models=$(dirname "$bench")/models
[[ -x $bench ]] || { echo "build sortformer_bench first" >&2; exit 1; }
[[ -f $models/sortformer-step.onnx ]] || taskset -c "$cpus" "$bench" --benchmark_filter='^Step/0/1$' > /dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  for threads in 1 8; do
    OPENBLAS_NUM_THREADS=1 taskset -c "$cpus" "$bench" --benchmark_filter="^Step/[0-9]/$threads\$" \
      --benchmark_format=json > "$out/ours-$round-$threads.json" 2> /dev/null
    taskset -c "$cpus" node "$here/onnx_runtime_times.mjs" "$runtime" "$models" "$threads" 10 > "$out/reference-$round-$threads.json"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
names = ["default", "lowLatency", "highLatency"]
print(f"{'threads':>7} {'preset':>12} {'ours ms':>9} {'reference ms':>13} {'ratio':>6}")
for threads in (1, 8):
    ours, reference = {}, {}
    for r in range(1, rounds + 1):
        for b in json.load(open(f"{folder}/ours-{r}-{threads}.json"))["benchmarks"]:
            ours.setdefault(names[int(b["name"].split("/")[1])], []).append(b["real_time"])
        for what, ms in json.load(open(f"{folder}/reference-{r}-{threads}.json")).items():
            if what != "threads":
                reference.setdefault(what, []).append(ms)
    for what in names:
        a, b = statistics.median(ours[what]), statistics.median(reference[what])
        print(f"{threads:>7} {what:>12} {a:9.1f} {b:13.1f} {a / b:6.2f}")
PY
