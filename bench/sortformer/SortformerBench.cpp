// The streaming speaker model on a replica of its step at the real size
// (17 FastConformer layers of width 512, 18 Transformer layers of width
// 192, random weights), made once by make_sortformer_models.py (PyTorch)
// into the build folder: one step per preset with the speaker cache and the
// FIFO full, and a one-hour track through the whole streaming loop with the
// process's peak memory. Side by side with the reference runtime through
// compare_onnx_runtime.sh.

#include "Model.h"
#include "ostrel_sortformer/Sortformer.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace S = OstrelFfi::Sortformer;

const S::StepModel& step()
{
    static const std::unique_ptr<S::StepModel> model = [] {
        const std::string out = OSTREL_BENCH_MODELS;
        if (!std::filesystem::exists(out + "/sortformer-step.onnx")) {
            const auto command = "/usr/bin/python3 " OSTREL_SORTFORMER_SCRIPT " models " + out + " --real-sizes > /dev/null 2>&1";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "making the replica failed: %s\n", command.c_str());
                std::exit(1);
            }
        }
        return S::StepModel::load(out + "/sortformer-step.onnx");
    }();
    return *model;
}

using BenchSupport::noise;
using BenchSupport::peakMegabytes;

// Presets by index: default, low latency, high latency.
S::Preset preset(std::int64_t which)
{
    S::Preset p;
    if (which == 1) {
        p.fifoLength = 188;
        p.speakerCacheUpdatePeriod = 144;
    } else if (which == 2) {
        p.chunkLength = 340;
        p.rightContext = 40;
        p.speakerCacheUpdatePeriod = 340;
    }
    return p;
}

// One step as the loop runs it once the state is full: its chunk with both
// contexts, the speaker cache and the FIFO at their lengths.
void Step(benchmark::State& state)
{
    const auto p = preset(state.range(0));
    OstrelFfi::Onnx::setThreadCount(int(state.range(1)));
    const auto& model = step();
    const auto frames = std::int64_t(p.leftContext + p.chunkLength + p.rightContext) * S::subsampling;
    const auto chunk = noise(std::size_t(frames * S::melBands), 3.0f);
    const auto cache = noise(std::size_t(p.speakerCacheLength * model.width()), 1.0f);
    const auto fifo = noise(std::size_t(p.fifoLength * model.width()), 1.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.run(chunk.data(), frames, cache.data(), p.speakerCacheLength,
            p.speakerCacheLength, fifo.data(), p.fifoLength, p.fifoLength));
    state.counters["threads"] = double(state.range(1));
}
BENCHMARK(Step)->ArgsProduct({ { 0, 1, 2 }, { 1, 8 } })->Unit(benchmark::kMillisecond);

// A one-hour track's features through the whole loop.
void OneHourTrack(benchmark::State& state)
{
    OstrelFfi::Onnx::setThreadCount(int(state.range(1)));
    const auto& model = step();
    const std::int64_t frames = 3600 * 100 + 1;
    const auto features = noise(std::size_t(frames * S::melBands), 3.0f);
    std::int64_t chunks = 0;
    for (auto _ : state) {
        const auto activity = S::stream(model, features.data(), frames, preset(state.range(0)),
            [&](std::int64_t, std::int64_t, std::int64_t count) {
                chunks = count;
                return true;
            });
        benchmark::DoNotOptimize(activity.values.data());
    }
    state.counters["chunks"] = double(chunks);
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(OneHourTrack)->Args({ 0, 8 })->Args({ 0, 1 })->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
