// The Parakeet path on a replica of the published export at its real width
// and depth: the encoder per 10 s of audio, and whole recordings through
// the front end, the windows, the encoder and greedy decoding, in int8 and
// in float32, with the process's peak memory. The replica is made once by
// make_transducer_models.py (PyTorch) into the build folder; it takes some
// minutes and about 10 GB of memory.
//   parakeet_bench --benchmark_filter=Encoder10s
// A separate process per precision and thread count gives clean peaks:
// compare_onnx_runtime.sh runs it that way beside the reference runtime.

#include "Model.h"
#include "ostrel_transducer/Transducer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <sys/resource.h>

namespace {

using namespace OstrelFfi;

const std::string& models()
{
    static const std::string folder = [] {
        const std::string out = PARAKEET_BENCH_MODELS;
        if (!std::filesystem::exists(out + "/encoder-model.int8.onnx")) {
            const auto command = "/usr/bin/python3 " OSTREL_TRANSDUCER_SCRIPT " models " + out + " --real-sizes > /dev/null 2>&1";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "making the replica models failed: %s\n", command.c_str());
                std::exit(1);
            }
        }
        return out;
    }();
    return folder;
}

// Speech-like amplitudes; the times do not depend on the values.
std::vector<float> noise(std::size_t n)
{
    std::mt19937 random(3);
    std::normal_distribution<float> unit;
    std::vector<float> v(n);
    for (auto& x : v)
        x = 0.05f * unit(random);
    return v;
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Encoder alone on 10 s (1001 feature frames); arguments: int8, threads.
void Encoder10s(benchmark::State& state)
{
    Onnx::setThreadCount(int(state.range(1)));
    const auto model = Transducer::Model::load(models(), state.range(0) != 0);
    const auto samples = noise(16000 * 10);
    const auto features = Transducer::melFeatures(samples.data(), samples.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(model->encode(features));
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["real_time_factor"] = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// A whole recording of range(2) seconds; arguments: int8, threads, seconds.
void Recording(benchmark::State& state)
{
    Onnx::setThreadCount(int(state.range(1)));
    const auto model = Transducer::Model::load(models(), state.range(0) != 0);
    const auto samples = noise(std::size_t(16000 * state.range(2)));
    std::size_t words = 0;
    for (auto _ : state)
        words = model->transcribe(samples).size();
    state.counters["words"] = double(words);
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["real_time_factor"]
        = benchmark::Counter(double(state.range(2)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(Encoder10s)->ArgsProduct({ { 1, 0 }, { 1, 8 } })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(Recording)->ArgsProduct({ { 1, 0 }, { 1, 8 }, { 600 } })->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(Recording)->Args({ 1, 8, 3600 })->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
