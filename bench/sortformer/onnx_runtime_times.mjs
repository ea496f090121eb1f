// Wall time of the reference runtime per streaming step of each preset, on
// the replica the benchmark makes, with the speaker cache and the FIFO full,
// as JSON on one line: median milliseconds over the runs. Run by hand
// through compare_onnx_runtime.sh, never in CI.
//   node onnx_runtime_times.mjs RUNTIME_FOLDER MODELS_FOLDER THREADS RUNS

import { createRequire } from "node:module";
import path from "node:path";

const [runtimeFolder, models, threadsText, runsText] = process.argv.slice(2);
const ort = createRequire(import.meta.url)(path.resolve(runtimeFolder, "node_modules/onnxruntime-node"));
const threads = Number(threadsText);
const runs = Number(runsText);

function noise(count, scale) {
  const values = new Float32Array(count);
  let state = 3;
  for (let i = 0; i < count; ++i) {
    state = (state * 1103515245 + 12345) >>> 0;
    values[i] = scale * (state / 4294967296 - 0.5) * 3.4;
  }
  return values;
}

const session = await ort.InferenceSession.create(path.join(models, "sortformer-step.onnx"), {
  executionProviders: ["cpu"],
  graphOptimizationLevel: "all",
  executionMode: "sequential",
  intraOpNumThreads: threads,
  interOpNumThreads: 1,
});
const width = 512;
const lengths = (n) => new ort.Tensor("int64", BigInt64Array.from([BigInt(n)]), [1]);
// chunk, left and right context, FIFO, speaker cache (model frames)
const presets = { default: [6, 1, 7, 40, 188], lowLatency: [6, 1, 7, 188, 188], highLatency: [340, 1, 40, 40, 188] };
const result = { threads };
for (const [name, [chunk, left, right, fifo, cache]] of Object.entries(presets)) {
  const frames = (left + chunk + right) * 8;
  const feeds = {
    chunk: new ort.Tensor("float32", noise(frames * 128, 3), [1, frames, 128]),
    chunk_lengths: lengths(frames),
    spkcache: new ort.Tensor("float32", noise(cache * width, 1), [1, cache, width]),
    spkcache_lengths: lengths(cache),
    fifo: new ort.Tensor("float32", noise(fifo * width, 1), [1, fifo, width]),
    fifo_lengths: lengths(fifo),
  };
  await session.run(feeds); // the first run plans the graph
  const times = [];
  for (let r = 0; r < runs; ++r) {
    const start = process.hrtime.bigint();
    await session.run(feeds);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  result[name] = times[Math.floor(times.length / 2)];
}
console.log(JSON.stringify(result));
