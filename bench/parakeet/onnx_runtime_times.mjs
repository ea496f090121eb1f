// The reference runtime on the Parakeet replica the benchmark makes: the
// encoder's wall time per 10 s of audio (median over the runs), or a whole
// recording of SECONDS in the windows our engine uses (30 s, 4 s overlap)
// with greedy token-and-duration decoding written out here, and the
// process's peak memory; as JSON on one line. Features are random: the
// reference gets no front end, which only flatters it. Run by hand through
// compare_onnx_runtime.sh, never in CI.
//   node onnx_runtime_times.mjs RUNTIME_FOLDER MODELS_FOLDER int8|fp32 THREADS encoder RUNS
//   node onnx_runtime_times.mjs RUNTIME_FOLDER MODELS_FOLDER int8|fp32 THREADS recording SECONDS

import fs from "node:fs";
import path from "node:path";

import { loadRuntime, medianMs, noise, sessionOptions } from "../onnx_runtime_reference.mjs";

const [runtimeFolder, models, precision, threadsText, what, amountText] = process.argv.slice(2);
const ort = loadRuntime(runtimeFolder);
const threads = Number(threadsText);
const amount = Number(amountText);
const suffix = precision === "int8" ? ".int8.onnx" : ".onnx";

const options = sessionOptions(threads);

function peakMegabytes() {
  const status = fs.readFileSync("/proc/self/status", "utf8");
  return Number(/VmHWM:\s+(\d+)/.exec(status)[1]) / 1024;
}

const encoder = await ort.InferenceSession.create(path.join(models, "encoder-model" + suffix), options);
const features = (frames) => ({
  audio_signal: new ort.Tensor("float32", noise(128 * frames), [1, 128, frames]),
  length: new ort.Tensor("int64", BigInt64Array.from([BigInt(frames)]), [1]),
});

if (what === "encoder") {
  const ms = await medianMs(encoder, features(1001), amount);
  console.log(JSON.stringify({ ms, peak_MB: peakMegabytes() }));
} else {
  const decoder = await ort.InferenceSession.create(path.join(models, "decoder_joint-model" + suffix), options);
  const vocabulary = fs.readFileSync(path.join(models, "vocab.txt"), "utf8").trim().split("\n").length;
  const blank = vocabulary - 1;
  const layers = 2, hidden = 640;
  const start = process.hrtime.bigint();
  let tokens = 0;
  for (let first = 0; ; first += 26) {
    const seconds = Math.min(30, amount - first);
    const out = await encoder.run(features(Math.floor(seconds * 100) + 1));
    const encoded = out.outputs;
    const [, dimension, frames] = encoded.dims;
    let h = new ort.Tensor("float32", new Float32Array(layers * hidden), [layers, 1, hidden]);
    let c = new ort.Tensor("float32", new Float32Array(layers * hidden), [layers, 1, hidden]);
    let last = blank, emitted = 0;
    const frame = new Float32Array(dimension);
    for (let t = 0; t < frames; ) {
      for (let d = 0; d < dimension; ++d) frame[d] = encoded.data[d * frames + t];
      const step = await decoder.run({
        encoder_outputs: new ort.Tensor("float32", frame, [1, dimension, 1]),
        targets: new ort.Tensor("int32", Int32Array.from([last]), [1, 1]),
        target_length: new ort.Tensor("int32", Int32Array.from([1]), [1]),
        input_states_1: h,
        input_states_2: c,
      });
      const logits = step.outputs.data;
      let token = 0;
      for (let k = 1; k <= blank; ++k) if (logits[k] > logits[token]) token = k;
      let duration = 0;
      for (let k = 1; k < logits.length - blank - 1; ++k) if (logits[blank + 1 + k] > logits[blank + 1 + duration]) duration = k;
      if (token !== blank) {
        ++tokens;
        last = token;
        h = step.output_states_1;
        c = step.output_states_2;
        ++emitted;
      }
      if (duration > 0) { t += duration; emitted = 0; }
      else if (token === blank || emitted === 10) { ++t; emitted = 0; }
    }
    if (first + 30 >= amount) break;
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(JSON.stringify({ s: seconds, tokens, peak_MB: peakMegabytes() }));
}
