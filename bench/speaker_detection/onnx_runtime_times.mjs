// Wall time of the reference runtime per 10-s segmentation window and per
// embedding of 98, 298 and 998 frames, on the replicas the benchmark makes,
// as JSON on one line: median milliseconds over the runs. Run by hand through
// compare_onnx_runtime.sh, never in CI.
//   node onnx_runtime_times.mjs RUNTIME_FOLDER MODELS_FOLDER THREADS RUNS

import { createRequire } from "node:module";
import path from "node:path";

const [runtimeFolder, models, threadsText, runsText] = process.argv.slice(2);
const ort = createRequire(import.meta.url)(path.resolve(runtimeFolder, "node_modules/onnxruntime-node"));
const threads = Number(threadsText);
const runs = Number(runsText);

const options = {
  executionProviders: ["cpu"],
  graphOptimizationLevel: "all",
  executionMode: "sequential",
  intraOpNumThreads: threads,
  interOpNumThreads: 1,
};

// The same scale of values as the benchmark's inputs; the times do not
// depend on the values.
function noise(count, scale) {
  const values = new Float32Array(count);
  let state = 3;
  for (let i = 0; i < count; ++i) {
    state = (state * 1103515245 + 12345) >>> 0;
    values[i] = scale * (state / 4294967296 - 0.5) * 3.4;
  }
  return values;
}

async function median(session, feeds) {
  await session.run(feeds); // the first run plans the graph
  const times = [];
  for (let r = 0; r < runs; ++r) {
    const start = process.hrtime.bigint();
    await session.run(feeds);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const result = { threads };
const segmentation = await ort.InferenceSession.create(path.join(models, "segmentation.onnx"), options);
result.segmentation = await median(segmentation, {
  [segmentation.inputNames[0]]: new ort.Tensor("float32", noise(160000, 3000), [1, 1, 160000]),
});
const embedding = await ort.InferenceSession.create(path.join(models, "embedding.onnx"), options);
for (const frames of [98, 298, 998])
  result[`embedding${frames}`] = await median(embedding, {
    feats: new ort.Tensor("float32", noise(frames * 80, 1), [1, frames, 80]),
  });
console.log(JSON.stringify(result));
