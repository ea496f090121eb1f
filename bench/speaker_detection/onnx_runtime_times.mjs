// Wall time of the reference runtime per 10-s segmentation window and per
// embedding of 98, 298 and 998 frames, on the replicas the benchmark makes,
// as JSON on one line: median milliseconds over the runs. Run by hand through
// compare_onnx_runtime.sh, never in CI.
//   node onnx_runtime_times.mjs RUNTIME_FOLDER MODELS_FOLDER THREADS RUNS

import path from "node:path";

import { loadRuntime, medianMs, noise, sessionOptions } from "../onnx_runtime_reference.mjs";

const [runtimeFolder, models, threadsText, runsText] = process.argv.slice(2);
const ort = loadRuntime(runtimeFolder);
const threads = Number(threadsText);
const runs = Number(runsText);

const options = sessionOptions(threads);

const median = (session, feeds) => medianMs(session, feeds, runs);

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
