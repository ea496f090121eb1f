// Time per 10-s segmentation window and per embedding on replicas of both
// model families at the published models' sizes, on one and on eight
// threads, ten minutes of short regions one by one and together, and a
// one-hour recording end to end with the process's peak memory. The
// replicas are made once by make_speaker_models.py (PyTorch) into the build
// folder.

#include "Gemm.h"
#include "Model.h"
#include "ostrel_ffi/Operations.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <sys/resource.h>

namespace {

const std::string& models()
{
    static const std::string folder = [] {
        const std::string out = OSTREL_BENCH_MODELS;
        if (!std::filesystem::exists(out + "/embedding.onnx")) {
            const auto command = "/usr/bin/python3 " OSTREL_MODEL_SCRIPT " models " + out + " --real-sizes > /dev/null 2>&1";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "making the replica models failed: %s\n", command.c_str());
                std::exit(1);
            }
        }
        return out;
    }();
    return folder;
}

using BenchSupport::noise;
using BenchSupport::peakMegabytes;
using BenchSupport::processCpuSeconds;

// Which products the figures measure: our AVX-512 kernel or the BLAS, and
// whether the convolutions read their columns from the image with ours.
std::string kernelLabel(const std::string& what)
{
    return what + (OstrelFfi::Onnx::ownGemmKernel() ? ", own AVX-512 products" : ", BLAS products")
        + (OstrelFfi::Onnx::ownConvolutionKernel() ? ", own AVX-512 convolutions" : "");
}

void SegmentationWindow(benchmark::State& state)
{
    OstrelFfi::Onnx::setThreadCount(int(state.range(0)));
    auto model = OstrelFfi::Onnx::Model::load(models() + "/segmentation.onnx");
    const OstrelFfi::Tensor window { { 1, 1, 160000 }, noise(160000, 3000.0f) };
    const auto name = model->inputNames().at(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(model->run({ { name, window } }));
    state.SetLabel(kernelLabel("per 10-s window"));
    state.counters["threads"] = double(state.range(0));
}
BENCHMARK(SegmentationWindow)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void Embedding(benchmark::State& state)
{
    OstrelFfi::Onnx::setThreadCount(int(state.range(1)));
    auto model = OstrelFfi::Onnx::Model::load(models() + "/embedding.onnx");
    const auto frames = state.range(0);
    const OstrelFfi::Tensor feats { { 1, frames, 80 }, noise(std::size_t(frames * 80), 1.0f) };
    for (auto _ : state)
        benchmark::DoNotOptimize(model->run({ { "feats", feats } }));
    state.SetLabel(kernelLabel("per embedding"));
    state.counters["threads"] = double(state.range(1));
}
// 98 frames is 1 s of audio, 298 is 3 s and 998 is 10 s.
BENCHMARK(Embedding)->ArgsProduct({ { 98, 298, 998 }, { 1, 2, 4, 8 } })->Unit(benchmark::kMillisecond);

// A 10-minute recording: segmentation over its 60 windows, then one
// embedding per 6-s stretch of speech (the replica's random weights do not
// find real speech, so the stretches are the ones the recording was made of).
void TenMinuteRecording(benchmark::State& state)
{
    OstrelFfi::Onnx::setThreadCount(1);
    constexpr std::size_t stretch = 16000 * 3;
    std::vector<std::int16_t> samples(16000 * 600);
    std::mt19937 random(5);
    std::normal_distribution<float> unit;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const bool talking = (i / stretch) % 3 != 2;
        const double voice = talking ? 5000.0 * std::sin(0.02 * double(i)) * std::sin(0.0003 * double(i)) : 0.0;
        samples[i] = std::int16_t(std::clamp(voice + 200.0 * unit(random), -32768.0, 32767.0));
    }
    OstrelFfi::EmbeddingExtractor extractor(models() + "/embedding.onnx");
    double windowSeconds = 0, embeddingSeconds = 0;
    std::size_t pieces = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(OstrelFfi::segment(samples, 16000, models() + "/segmentation.onnx"));
        const auto segmented = std::chrono::steady_clock::now();
        pieces = 0;
        for (std::size_t from = 0; from + 2 * stretch <= samples.size(); from += 3 * stretch, ++pieces)
            benchmark::DoNotOptimize(extractor.compute(
                std::vector<std::int16_t>(samples.begin() + std::ptrdiff_t(from), samples.begin() + std::ptrdiff_t(from + 2 * stretch))));
        const auto end = std::chrono::steady_clock::now();
        windowSeconds = std::chrono::duration<double>(segmented - start).count() / 61.0;
        embeddingSeconds = std::chrono::duration<double>(end - segmented).count() / double(pieces);
    }
    state.counters["embeddings"] = double(pieces);
    state.counters["ms_per_window"] = windowSeconds * 1000.0;
    state.counters["ms_per_embedding"] = embeddingSeconds * 1000.0;
}
BENCHMARK(TenMinuteRecording)->Unit(benchmark::kSecond)->Iterations(1);

// Ten minutes of speech in short regions of 2, 3 and 4 s (the turns of a
// conversation), on one and on eight threads: their embeddings one region
// after another (/0), or measured together in batches of four minutes of
// audio (/1), as speaker detection in the application does.
void ShortRegions(benchmark::State& state)
{
    OstrelFfi::Onnx::setThreadCount(int(state.range(0)));
    const bool together = state.range(1) != 0;
    std::vector<std::vector<std::int16_t>> regions;
    std::mt19937 random(13);
    std::normal_distribution<float> unit;
    for (std::size_t total = 0, k = 0; total < std::size_t(16000) * 600; ++k) {
        std::vector<std::int16_t> samples(std::size_t(16000) * (2 + k % 3));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double voice = 5000.0 * std::sin((0.01 + 0.002 * double(k % 5)) * double(i)) * std::sin(0.0003 * double(i));
            samples[i] = std::int16_t(std::clamp(voice + 200.0 * unit(random), -32768.0, 32767.0));
        }
        total += samples.size();
        regions.push_back(std::move(samples));
    }
    OstrelFfi::EmbeddingExtractor extractor(models() + "/embedding.onnx");
    constexpr std::size_t batchSamples = std::size_t(16000) * 240;
    double cpuSeconds = 0, wallSeconds = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (together) {
            for (std::size_t first = 0; first < regions.size();) {
                std::vector<std::vector<std::int16_t>> batch;
                std::size_t samples = 0;
                while (first < regions.size() && (batch.empty() || samples < batchSamples)) {
                    samples += regions[first].size();
                    batch.push_back(regions[first++]);
                }
                benchmark::DoNotOptimize(extractor.computeEach(batch));
            }
        } else {
            for (const auto& region : regions)
                benchmark::DoNotOptimize(extractor.compute(region));
        }
        wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds = processCpuSeconds() - cpuBefore;
    }
    state.counters["threads"] = double(state.range(0));
    state.counters["regions"] = double(regions.size());
    state.counters["ms_per_region"] = wallSeconds * 1000.0 / double(regions.size());
    state.counters["s_cpu_all_threads"] = cpuSeconds;
}
BENCHMARK(ShortRegions)->ArgsProduct({ { 1, 8 }, { 0, 1 } })->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A one-hour recording on one and on eight threads: segmentation over its 361 windows (side by side),
// then embeddings of long regions (two of twenty minutes, one of ten, the
// rest in five-minute pieces), which are measured on windows of at most
// ten seconds. Reports the peak memory of the process: run it on its own
// (--benchmark_filter=OneHour) for a figure of this recording alone.
void OneHourRecording(benchmark::State& state)
{
    OstrelFfi::Onnx::setThreadCount(int(state.range(0)));
    std::vector<std::int16_t> samples(std::size_t(16000) * 3600);
    std::mt19937 random(7);
    std::normal_distribution<float> unit;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double voice = 5000.0 * std::sin(0.02 * double(i)) * std::sin(0.0003 * double(i));
        samples[i] = std::int16_t(std::clamp(voice + 200.0 * unit(random), -32768.0, 32767.0));
    }
    const std::vector<std::pair<int, int>> regions = { { 0, 1200 }, { 1200, 2400 }, { 2400, 3000 }, { 3000, 3300 },
        { 3300, 3600 } };
    OstrelFfi::EmbeddingExtractor extractor(models() + "/embedding.onnx");
    double segmentationSeconds = 0, embeddingSeconds = 0, cpuSeconds = 0, segmentationPeak = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(OstrelFfi::segment(samples, 16000, models() + "/segmentation.onnx"));
        const auto segmented = std::chrono::steady_clock::now();
        segmentationPeak = peakMegabytes();
        for (const auto& [from, to] : regions)
            benchmark::DoNotOptimize(extractor.compute(std::vector<std::int16_t>(
                samples.begin() + std::ptrdiff_t(from) * 16000, samples.begin() + std::ptrdiff_t(to) * 16000)));
        const auto end = std::chrono::steady_clock::now();
        segmentationSeconds = std::chrono::duration<double>(segmented - start).count();
        embeddingSeconds = std::chrono::duration<double>(end - segmented).count();
        cpuSeconds = processCpuSeconds() - cpuBefore;
    }
    state.counters["threads"] = double(state.range(0));
    state.counters["s_segmentation"] = segmentationSeconds;
    state.counters["s_embeddings"] = embeddingSeconds;
    // On a machine shared with other work, the threads' CPU time over the
    // threads is what the wall time would be with the cores free.
    state.counters["s_cpu_all_threads"] = cpuSeconds;
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["peak_MB_segmentation"] = segmentationPeak;
}
BENCHMARK(OneHourRecording)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
