// Wall time of the reference runtime per streaming step of each preset, on
// the replica the benchmark makes, with the speaker cache and the FIFO full,
// as JSON on one line: median milliseconds over the runs. Run by hand
// through compare_onnx_runtime.sh, never in CI.
//   node onnx_runtime_times.mjs RUNTIME_FOLDER MODELS_FOLDER THREADS RUNS

import path from "node:path";

import { loadRuntime, medianMs, noise, sessionOptions } from "../onnx_runtime_reference.mjs";

const [runtimeFolder, models, threadsText, runsText] = process.argv.slice(2);
const ort = loadRuntime(runtimeFolder);
const threads = Number(threadsText);
const runs = Number(runsText);

const session = await ort.InferenceSession.create(path.join(models, "sortformer-step.onnx"), sessionOptions(threads));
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
  result[name] = await medianMs(session, feeds, runs);
}
console.log(JSON.stringify(result));
