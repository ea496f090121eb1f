// What the benchmarks' scripts that time the reference runtime share: the
// runtime loaded from the folder npm installed it in, outside the
// repository; its CPU session options; the benchmarks' pseudo-random inputs
// (the times do not depend on the values); and the median of a run's times.

import { createRequire } from "node:module";
import path from "node:path";

export function loadRuntime(folder) {
  return createRequire(import.meta.url)(path.resolve(folder, "node_modules/onnxruntime-node"));
}

export function sessionOptions(threads) {
  return {
    executionProviders: ["cpu"],
    graphOptimizationLevel: "all",
    executionMode: "sequential",
    intraOpNumThreads: threads,
    interOpNumThreads: 1,
  };
}

export function noise(count, scale = 1) {
  const values = new Float32Array(count);
  let state = 3;
  for (let i = 0; i < count; ++i) {
    state = (state * 1103515245 + 12345) >>> 0;
    values[i] = scale * (state / 4294967296 - 0.5) * 3.4;
  }
  return values;
}

// Median milliseconds of `runs` runs after a first one, which plans the graph.
export async function medianMs(session, feeds, runs) {
  await session.run(feeds);
  const times = [];
  for (let r = 0; r < runs; ++r) {
    const start = process.hrtime.bigint();
    await session.run(feeds);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}
