#!/usr/bin/env bash
# Side by side with the reference runtime on the real-size Parakeet replica,
# on the same pinned cores, ours and the reference's in turn: the encoder's
# time per 10 s of audio and a whole 10-minute recording, int8 and float32,
# at 1 and 8 threads, with each process's peak memory, the ratios (ours /
# reference) and the real-time factors. A tool a developer runs by hand on a
# machine otherwise quiet; never part of CI. The reference is npm's
# onnxruntime-node, installed outside the repository:
#   mkdir -p /work/ref/ort && cd /work/ref/ort &&
#     ONNXRUNTIME_NODE_INSTALL_CUDA=skip npm install onnxruntime-node@1.21
#   bench/parakeet/compare_onnx_runtime.sh /work/ref/ort [CPUS] [ROUNDS] [SECONDS]
# The benchmark must be built first (cmake --build build --target
# parakeet_bench) and have made its models once.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
runtime=${1:?the folder onnxruntime-node was installed in}
cpus=${2:-0-7}
rounds=${3:-1}
seconds=${4:-600}
bench=${ORVANTA_BUILD_DIR:-$root/build}/bench/parakeet/parakeet_bench
models=$(dirname "$bench")/models
[[ -x $bench ]] || { echo "build parakeet_bench first" >&2; exit 1; }
[[ -f $models/encoder-model.int8.onnx ]] || taskset -c "$cpus" "$bench" --benchmark_filter='^Encoder10s/1/1' > /dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  for precision in 1 0; do
    name=$([[ $precision == 1 ]] && echo int8 || echo fp32)
    for threads in 1 8; do
      OPENBLAS_NUM_THREADS=1 taskset -c "$cpus" "$bench" --benchmark_filter="^Encoder10s/$precision/$threads/" \
        --benchmark_format=json > "$out/ours-encoder-$name-$threads-$round.json" 2> /dev/null
      taskset -c "$cpus" node "$here/onnx_runtime_times.mjs" "$runtime" "$models" "$name" "$threads" encoder 5 \
        > "$out/reference-encoder-$name-$threads-$round.json"
      OPENBLAS_NUM_THREADS=1 taskset -c "$cpus" "$bench" --benchmark_filter="^Recording/$precision/$threads/$seconds/" \
        --benchmark_format=json > "$out/ours-recording-$name-$threads-$round.json" 2> /dev/null
      taskset -c "$cpus" node "$here/onnx_runtime_times.mjs" "$runtime" "$models" "$name" "$threads" recording "$seconds" \
        > "$out/reference-recording-$name-$threads-$round.json"
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" "$rounds" "$seconds" <<'PY'
import json, statistics, sys
folder, rounds, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
print(f"{'what':>10} {'precision':>9} {'threads':>7} {'ours s':>8} {'ref s':>8} {'ratio':>6} {'ours RTF':>8} "
      f"{'ref RTF':>8} {'ours MB':>8} {'ref MB':>8} {'MB ratio':>8}")
for what, audio in (("encoder", 10.0), ("recording", seconds)):
    for name in ("int8", "fp32"):
        for threads in (1, 8):
            ours, reference, ours_mb, reference_mb = [], [], [], []
            for r in range(1, rounds + 1):
                b = json.load(open(f"{folder}/ours-{what}-{name}-{threads}-{r}.json"))["benchmarks"][0]
                scale = 1e-3 if b["time_unit"] == "ms" else 1.0
                ours.append(b["real_time"] * scale)
                ours_mb.append(b["peak_MB"])
                ref = json.load(open(f"{folder}/reference-{what}-{name}-{threads}-{r}.json"))
                reference.append(ref["ms"] / 1e3 if "ms" in ref else ref["s"])
                reference_mb.append(ref["peak_MB"])
            a, b = statistics.median(ours), statistics.median(reference)
            ma, mb = max(ours_mb), max(reference_mb)
            print(f"{what:>10} {name:>9} {threads:>7} {a:8.2f} {b:8.2f} {a / b:6.2f} {audio / a:8.1f} {audio / b:8.1f} "
                  f"{ma:8.0f} {mb:8.0f} {ma / mb:8.2f}")
PY
