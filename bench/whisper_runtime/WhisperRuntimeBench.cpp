// Speed of the whisper runtime, and a transcription tool to compare its
// results run for run with other implementations of the model format.
//
//   whisper_runtime_bench [--threads N] [--sizes tiny,base] [--types f16,q8_0,q5_0,q4_1]
//       writes models with random weights in the shapes of each size and
//       weight type and measures load, encoder and decoder speed (the
//       encoder against a plain sgemm of its product sizes) and the memory
//       the loaded model takes, at rest and at its peak, and which processor
//       features the kernels use.
//   whisper_runtime_bench --model FILE --wav FILE [--threads N] [--language CODE]
//       [--beam N] [--no-fallback] [--no-timestamps] [--word-timestamps]
//       transcribes a 16 kHz mono WAV file and prints the decoded token ids,
//       the segments with their times, and the timings.
//   whisper_runtime_bench --model FILE --wav FILE --sweep [--thread-counts 1,2,4,8] [--beam N]
//       transcribes the file once per thread count, greedy and with a beam of
//       N (5 unless given), each run in a process of its own, and prints one
//       row per run: encoder ms per window, decoder ms per step, the whole
//       run's wall and CPU time and its peak memory. The temperature
//       fallbacks are off, since a random model would otherwise decode every
//       window again at higher temperatures and the beam's figures would
//       measure those retries; [--fallback] turns them on, and every row
//       names its windows and fallbacks either way.
//       [--runs R] repeats every run R times and prints the medians;
//       [--load N] keeps N of the cores the program may use busy with
//       processes of its own (one pinned to each of the first N), and runs
//       every measurement R times quiet and R times under that load (R is 5
//       unless given), interleaved, so that both medians come from one run.
//   whisper_runtime_bench --write-model FILE [--sizes SIZE] [--types TYPE]
//       writes one model with random weights of the first size and type.
//   whisper_runtime_bench --model FILE [--threads N]
//       encodes one window of silence and decodes 256 single tokens at
//       positions 0 to 255, the steps the reference implementation's own
//       bench takes, and prints encoder ms per window and decoder ms per
//       token, so that the two can be compared on the same file.
//
// ORVANTA_WHISPER_KERNELS=avx2 (or portable) in the environment holds the
// kernels below the processor's best, to read on a machine with AVX-512 the
// figures of one without; every mode prints the ones used.

#include "WhisperRuntime/WhisperRuntime.h"

#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace WR = WhisperRuntime;
namespace TS = WhisperRuntimeTestSupport;

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0)
            return std::stol(line.substr(length));
    }
    return 0;
}

long residentKb()
{
    return statusKb("VmRSS:");
}

long peakResidentKb()
{
    return statusKb("VmHWM:");
}

// Starts the peak resident size afresh from the current one.
void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// ---------------------------------------------------------------------------
// Synthetic benchmark

struct Gemm {
    int m, n, k;
    double flops() const { return 2.0 * m * n * k; }
};

// The matrix products of one encoder window, as the runtime computes them.
std::vector<Gemm> encoderProducts(const TS::ModelShape& s)
{
    const int frames = 2 * s.audioContext, positions = s.audioContext, d = s.audioState;
    const int headWidth = d / s.audioHeads;
    std::vector<Gemm> products{{frames, d, 3 * s.melBins}, {positions, d, 3 * d}};
    for (int l = 0; l < s.audioLayers; ++l) {
        products.push_back({positions, 3 * d, d}); // queries, keys, values
        for (int h = 0; h < s.audioHeads; ++h) {
            products.push_back({positions, positions, headWidth}); // scores
            products.push_back({positions, headWidth, positions}); // weighted values
        }
        products.push_back({positions, d, d}); // output projection
        products.push_back({positions, 4 * d, d});
        products.push_back({positions, d, 4 * d});
    }
    // Keys and values of the cross-attention, computed once per window.
    for (int l = 0; l < s.textLayers; ++l)
        products.push_back({positions, 2 * d, d});
    return products;
}

double sgemmMs(const std::vector<Gemm>& products, int threads)
{
    openblas_set_num_threads(threads);
    std::size_t a = 0, b = 0, c = 0;
    for (const Gemm& g : products) {
        a = std::max(a, std::size_t(g.m) * std::size_t(g.k));
        b = std::max(b, std::size_t(g.n) * std::size_t(g.k));
        c = std::max(c, std::size_t(g.m) * std::size_t(g.n));
    }
    std::vector<float> A(a, 0.01f), B(b, 0.02f), C(c, 0.0f);
    double best = 1e300;
    for (int round = 0; round < 4; ++round) {
        const double start = nowMs();
        for (const Gemm& g : products)
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, g.m, g.n, g.k, 1.0f, A.data(), g.k, B.data(), g.k,
                0.0f, C.data(), g.n);
        best = std::min(best, nowMs() - start);
    }
    return best;
}

std::vector<float> syntheticAudio(double seconds)
{
    std::vector<float> samples(std::size_t(seconds * WR::SampleRate));
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / WR::SampleRate;
        samples[i] = float(0.2 * std::sin(2 * M_PI * (200 + 50 * std::sin(t)) * t)) + noise(random);
    }
    return samples;
}

struct TypeChoice {
    const char* name;
    TS::WeightType type;
    double bytesPerWeight;
};

const TypeChoice typeChoices[]
    = {{"f32", TS::WeightType::F32, 4.0}, {"f16", TS::WeightType::F16, 2.0}, {"q4_0", TS::WeightType::Q4_0, 18.0 / 32},
        {"q4_1", TS::WeightType::Q4_1, 20.0 / 32}, {"q5_0", TS::WeightType::Q5_0, 22.0 / 32},
        {"q5_1", TS::WeightType::Q5_1, 24.0 / 32}, {"q8_0", TS::WeightType::Q8_0, 34.0 / 32}};

const TypeChoice* typeNamed(const std::string& name)
{
    const auto found
        = std::find_if(std::begin(typeChoices), std::end(typeChoices), [&](const TypeChoice& c) { return name == c.name; });
    return found == std::end(typeChoices) ? nullptr : found;
}

bool shapeNamed(const std::string& name, TS::ModelShape& shape)
{
    const std::pair<const char*, TS::ModelShape (*)()> shapes[] = {{"tiny", TS::ModelShape::tiny},
        {"base", TS::ModelShape::base}, {"small", TS::ModelShape::small}, {"medium", TS::ModelShape::medium},
        {"large-v3", TS::ModelShape::largeV3}, {"large-v3-turbo", TS::ModelShape::largeV3Turbo}};
    for (const auto& [shapeName, make] : shapes) {
        if (name == shapeName) {
            shape = make();
            return true;
        }
    }
    return false;
}

void benchmarkSize(const std::string& name, const TS::ModelShape& shape, const TypeChoice& type, int threads,
    const std::string& folder)
{
    std::printf("\n== %s (%s, %d threads) ==\n", name.c_str(), type.name, threads);
    const std::string path = folder + "/ggml-" + name + "-" + type.name + "-random.bin";
    {
        TS::RandomModelOptions options;
        options.shape = shape;
        options.matrixType = type.type;
        TS::writeRandomModel(path, options);
    }
    const auto fileBytes = std::filesystem::file_size(path);
    resetPeakResident();
    const long rssBefore = residentKb();

    std::string error;
    WR::ContextPtr context(WR::initFromFile(path, WR::contextDefaultParams(), &error));
    if (!context)
        throw std::runtime_error(error);
    WR::StatePtr state(WR::initState(context.get(), &error));
    if (!state)
        throw std::runtime_error(error);
    const WR::Timings loaded = WR::timings(context.get(), state.get());
    std::printf("model file           %8.1f MB\n", double(fileBytes) / 1e6);
    std::printf("load                 %8.1f ms\n", loaded.loadMs);

    const auto audio = syntheticAudio(30.0);
    double start = nowMs();
    WR::pcmToMel(context.get(), state.get(), audio.data(), int(audio.size()), threads);
    std::printf("mel (30 s)           %8.1f ms\n", nowMs() - start);

    // Encoder: one warm-up window, then the best of several.
    WR::encode(context.get(), state.get(), 0, threads);
    double encodeMs = 1e300;
    for (int round = 0; round < 4; ++round) {
        start = nowMs();
        if (WR::encode(context.get(), state.get(), 0, threads) != 0)
            throw std::runtime_error(WR::stateError(state.get()));
        encodeMs = std::min(encodeMs, nowMs() - start);
    }
    // Decoder: a prompt, then one token at a time.
    const WR::Token prompt[3] = {WR::tokenStartOfTranscript(context.get()), WR::tokenLanguage(context.get(), 0),
        WR::tokenTranscribe(context.get())};
    WR::decode(context.get(), state.get(), prompt, 3, 0, threads);
    const int steps = 96;
    double decodeMs = 0;
    for (int i = 0; i < steps; ++i) {
        const WR::Token token = 1000 + 37 * i;
        start = nowMs();
        if (WR::decode(context.get(), state.get(), &token, 1, 3 + i, threads) != 0)
            throw std::runtime_error(WR::stateError(state.get()));
        if (i >= 16) // the first steps warm caches and threads
            decodeMs += nowMs() - start;
    }
    const double perToken = decodeMs / (steps - 16);
    // Per token the decoder reads its weights and the cross-attention keys
    // and values (f16), the self-attention cache being small.
    const double d = shape.textState;
    const double decoderWeights
        = shape.textLayers * (4 * d * d + 2 * d * d + 8 * d * d) + double(shape.vocabularySize) * d;
    const double bytes = type.bytesPerWeight * decoderWeights + 2.0 * shape.textLayers * 2 * shape.audioContext * d;
    // Measured before the sgemm comparison allocates its own matrices.
    const double residentMb = double(residentKb() - rssBefore) / 1e3;
    const double peakMb = double(peakResidentKb() - rssBefore) / 1e3;
    const auto products = encoderProducts(shape);
    double flops = 0;
    for (const Gemm& g : products)
        flops += g.flops();
    const double referenceMs = sgemmMs(products, threads);
    const double encoderRate = flops / encodeMs / 1e6;
    const double sgemmRate = flops / referenceMs / 1e6;
    std::printf("encoder, one window  %8.1f ms  %7.1f GFLOP/s\n", encodeMs, encoderRate);
    std::printf("sgemm, same products %8.1f ms  %7.1f GFLOP/s   encoder at %.0f%% of sgemm\n", referenceMs, sgemmRate,
        100.0 * encoderRate / sgemmRate);
    std::printf("decoder, per token   %8.2f ms  %7.1f GB/s (%.0f MB read per token)\n", perToken,
        bytes / perToken / 1e6, bytes / 1e6);
    std::printf("resident memory      %8.1f MB for a %.1f MB file (%.2fx)\n", residentMb, double(fileBytes) / 1e6,
        residentMb * 1e6 / double(fileBytes));
    std::printf("peak memory          %8.1f MB while loading, encoding and decoding (%.2fx the file)\n", peakMb,
        peakMb * 1e6 / double(fileBytes));

    state.reset();
    context.reset();
    std::filesystem::remove(path);
}

// Runs `work` in a forked process of its own, so that the memory and caches
// one measurement leaves do not count for the next; whether it exited 0.
template <typename Work> bool inChildProcess(Work work)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        const int result = work();
        std::fflush(stdout);
        std::_Exit(result);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int runSynthetic(int threads, const std::string& sizes, const std::string& types)
{
    std::vector<const TypeChoice*> chosen;
    std::stringstream typeList(types);
    std::string typeName;
    while (std::getline(typeList, typeName, ',')) {
        const TypeChoice* found = typeNamed(typeName);
        if (!found) {
            std::fprintf(stderr, "unknown weight type %s\n", typeName.c_str());
            return 2;
        }
        chosen.push_back(found);
    }
    const std::string folder
        = std::filesystem::temp_directory_path().string() + "/whisper-runtime-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    std::printf("WhisperRuntime benchmark: random weights, 30 s of audio\n");
    std::printf("CPU features used: %s\n", WR::cpuFeatures().c_str());
    std::stringstream list(sizes);
    std::string size;
    int status = 0;
    while (std::getline(list, size, ',')) {
        TS::ModelShape shape;
        if (!shapeNamed(size, shape)) {
            std::fprintf(stderr, "unknown size %s\n", size.c_str());
            status = 2;
            continue;
        }
        for (const TypeChoice* type : chosen) {
            // Each model in a process of its own, so that memory and caches
            // left by one do not count for the next.
            const bool passed = inChildProcess([&] {
                try {
                    benchmarkSize(size, shape, *type, threads, folder);
                    return 0;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s %s: %s\n", size.c_str(), type->name, e.what());
                    return 1;
                }
            });
            if (!passed)
                status = 1;
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}

int writeModel(const std::string& path, const std::string& sizes, const std::string& types)
{
    const std::string size = sizes.substr(0, sizes.find(','));
    const TypeChoice* type = typeNamed(types.substr(0, types.find(',')));
    TS::RandomModelOptions options;
    if (!type || !shapeNamed(size, options.shape)) {
        std::fprintf(stderr, "unknown size or weight type: %s %s\n", sizes.c_str(), types.c_str());
        return 2;
    }
    options.matrixType = type->type;
    TS::writeRandomModel(path, options);
    return 0;
}

// The reference implementation's bench takes these steps; taking the same
// ones on the same file makes the figures comparable run for run.
int measureModel(const std::string& path, int threads)
{
    std::string error;
    WR::ContextPtr context(WR::initFromFile(path, WR::contextDefaultParams(), &error));
    WR::StatePtr state(context ? WR::initState(context.get(), &error) : nullptr);
    if (!state) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::vector<float> silence(std::size_t(30 * WR::SampleRate), 0.0f);
    WR::pcmToMel(context.get(), state.get(), silence.data(), int(silence.size()), threads);
    const auto fail = [&] {
        std::fprintf(stderr, "%s\n", WR::stateError(state.get()).c_str());
        return 1;
    };
    std::vector<WR::Token> tokens(256, 0);
    // Warm-up: caches, threads and the decoder's buffers at their full size.
    if (WR::encode(context.get(), state.get(), 0, threads) != 0
        || WR::decode(context.get(), state.get(), tokens.data(), 256, 0, threads) != 0
        || WR::decode(context.get(), state.get(), tokens.data(), 1, 256, threads) != 0)
        return fail();
    double start = nowMs();
    if (WR::encode(context.get(), state.get(), 0, threads) != 0)
        return fail();
    const double encodeMs = nowMs() - start;
    start = nowMs();
    for (int i = 0; i < 256; ++i) {
        if (WR::decode(context.get(), state.get(), tokens.data(), 1, i, threads) != 0)
            return fail();
    }
    const double decodeMs = (nowMs() - start) / 256;
    std::printf("CPU features used: %s\n", WR::cpuFeatures().c_str());
    std::printf("encoder ms per window: %.2f\n", encodeMs);
    std::printf("decoder ms per token: %.3f\n", decodeMs);
    return 0;
}

// ---------------------------------------------------------------------------
// Transcription of a file

// 16 kHz mono WAV, 16-bit integer or 32-bit float samples.
std::vector<float> readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path + " is not a WAV file");
    int format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size() && std::memcmp(bytes.data() + at, "data", 4) != 0)
            break;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            format = u16(body);
            channels = u16(body + 2);
            rate = u32(body + 4);
            bits = u16(body + 14);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (rate != 16000 || channels != 1)
                throw std::runtime_error(path + " must be 16 kHz mono (ffmpeg -i in -ar 16000 -ac 1 out.wav)");
            const std::size_t available = std::min<std::size_t>(size, bytes.size() - body);
            std::vector<float> samples;
            if (format == 1 && bits == 16) {
                for (std::size_t i = 0; i + 2 <= available; i += 2)
                    samples.push_back(float(std::int16_t(u16(body + i))) / 32768.0f);
            } else if (format == 3 && bits == 32) {
                samples.resize(available / 4);
                std::memcpy(samples.data(), bytes.data() + body, samples.size() * 4);
            } else {
                throw std::runtime_error(path + " must hold 16-bit or 32-bit float samples");
            }
            return samples;
        }
        at = body + size + (size & 1);
    }
    throw std::runtime_error(path + " has no audio data");
}

struct TranscribeOptions {
    std::string model, wav, language = "en";
    int threads = 4;
    int beam = 0; // 0: greedy
    // Unset: on for a transcription, off for a sweep (see its usage above).
    std::optional<bool> fallback;
    bool timestamps = true;
    bool wordTimestamps = false;
    bool sweep = false;
    std::string threadCounts = "1,2,4,8";
    int runs = 0; // 0: 5 under a load, else 1
    int load = 0;
};

WR::FullParams fullParams(const TranscribeOptions& o)
{
    WR::FullParams params
        = WR::fullDefaultParams(o.beam > 0 ? WR::SamplingStrategy::BeamSearch : WR::SamplingStrategy::Greedy);
    params.threadCount = o.threads;
    params.language = o.language;
    params.beamSearch.beamSize = std::max(1, o.beam);
    if (!o.fallback.value_or(!o.sweep))
        params.temperatureIncrement = 0.0f;
    params.noTimestamps = !o.timestamps;
    if (o.wordTimestamps) {
        params.tokenTimestamps = true;
        params.maxSegmentLength = 1;
        params.splitOnWord = true;
    }
    return params;
}

double cpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// What a sweep run hands back to the parent for the medians.
struct RunFigures {
    double encoderMs = 0, decoderMs = 0;
};

// One sweep row: the whole run, from loading the model to the last segment;
// `label` (or none) says whether the run was under the load.
int sweepRun(const TranscribeOptions& o, const std::vector<float>& samples, const char* label, RunFigures& figures)
{
    const double wallStart = nowMs();
    const double cpuStart = cpuMs();
    std::string error;
    WR::ContextPtr context(WR::initFromFile(o.model, WR::contextDefaultParams(), &error));
    WR::StatePtr state(context ? WR::initState(context.get(), &error) : nullptr);
    if (!state) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const WR::FullParams params = fullParams(o);
    if (WR::fullWithState(context.get(), state.get(), params, samples.data(), int(samples.size())) != 0) {
        std::fprintf(stderr, "transcription failed: %s\n", WR::stateError(state.get()).c_str());
        return 1;
    }
    const double wall = nowMs() - wallStart;
    const double cpu = cpuMs() - cpuStart;
    const WR::Timings t = WR::timings(context.get(), state.get());
    int tokens = 0;
    for (int s = 0; s < WR::fullSegmentCount(state.get()); ++s)
        tokens += WR::fullTokenCount(state.get(), s);
    const auto per = [](double total, int count) { return count > 0 ? total / count : 0.0; };
    figures = {per(t.encodeMs, t.encodeCount), per(t.decodeMs + t.sampleMs, t.decodeCount)};
    // The load column only where a load was asked for, so that the rows of a
    // plain sweep read as they always have.
    const std::string strategy = o.beam > 0 ? "beam " + std::to_string(o.beam) : "greedy";
    char column[16] = "";
    if (label)
        std::snprintf(column, sizeof column, "%-6s ", label);
    std::printf("%7d  %-8s %s%8.1f %6d %9.2f %7d %10.0f %10.0f %8.1f %7d %9d\n", o.threads, strategy.c_str(), column,
        figures.encoderMs, t.encodeCount, figures.decoderMs, t.decodeCount, wall, cpu, double(peakResidentKb()) / 1e3,
        tokens, t.fallbackCount);
    return 0;
}

// Processes that keep cores busy, one pinned to each of the first `count`
// cores this program may run on, for as long as the object lives: another
// program using the machine, as the runtime meets it on a user's desktop.
class BusyLoad {
public:
    explicit BusyLoad(int count)
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            throw std::runtime_error("cannot read which cores the program may use");
        std::vector<int> cores;
        for (int cpu = 0; cpu < CPU_SETSIZE && int(cores.size()) < count; ++cpu) {
            if (CPU_ISSET(cpu, &allowed))
                cores.push_back(cpu);
        }
        if (int(cores.size()) < count)
            throw std::runtime_error("--load " + std::to_string(count) + " asks for more cores than the "
                + std::to_string(CPU_COUNT(&allowed)) + " the program may use");
        std::fflush(stdout);
        for (const int core : cores) {
            const pid_t child = ::fork();
            if (child == 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(core, &one);
                ::sched_setaffinity(0, sizeof one, &one);
                // Ends with the bench, however that ends.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile std::uint64_t spin = 0;
                for (;;)
                    spin = spin * 6364136223846793005ull + 1;
            }
            if (child < 0)
                throw std::runtime_error("cannot start the load's processes");
            m_children.push_back(child);
        }
    }
    ~BusyLoad()
    {
        for (const pid_t child : m_children)
            ::kill(child, SIGKILL);
        for (const pid_t child : m_children)
            ::waitpid(child, nullptr, 0);
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<pid_t> m_children;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double loadAverage()
{
    double average = 0;
    std::ifstream("/proc/loadavg") >> average;
    return average;
}

int runSweep(TranscribeOptions o)
{
    const std::vector<float> samples = readWav(o.wav);
    if (samples.empty()) {
        std::fprintf(stderr, "%s holds no samples: nothing to transcribe\n", o.wav.c_str());
        return 1;
    }
    std::vector<int> counts;
    std::stringstream list(o.threadCounts);
    std::string count;
    while (std::getline(list, count, ','))
        counts.push_back(std::max(1, std::atoi(count.c_str())));
    const int beam = o.beam > 0 ? o.beam : 5;
    std::printf("%s: %.1f s of audio; CPU features used: %s\n", o.wav.c_str(), double(samples.size()) / WR::SampleRate,
        WR::cpuFeatures().c_str());
    const int runs = o.runs > 0 ? o.runs : (o.load > 0 ? 5 : 1);
    std::printf("(decoder ms per step: one token of every beam, with its sampling; temperature fallbacks %s)\n",
        o.fallback.value_or(false) ? "on" : "off");
    if (o.load > 0)
        std::printf("(loaded: %d busy processes on the first %d cores the program may use)\n", o.load, o.load);
    std::printf(
        "threads  decoding  %senc ms/win  wins  dec ms/step  steps    wall ms     cpu ms  peak MB  tokens  fallbacks\n",
        o.load > 0 ? "load   " : "");
    // The children write their figures where the parent reads them.
    const std::size_t slots = 2 * std::size_t(runs);
    void* shared
        = ::mmap(nullptr, slots * sizeof(RunFigures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error("cannot share memory with the runs' processes");
    RunFigures* figures = static_cast<RunFigures*>(shared);
    struct Summary {
        int threads, beam;
        double quietEncoder, quietDecoder, loadedEncoder, loadedDecoder;
    };
    std::vector<Summary> summaries;
    int status = 0;
    for (const int threads : counts) {
        for (const int strategyBeam : {0, beam}) {
            TranscribeOptions run = o;
            run.threads = threads;
            run.beam = strategyBeam;
            std::vector<double> encoder[2], decoder[2];
            for (int r = 0; r < runs; ++r) {
                for (int loaded = 0; loaded < (o.load > 0 ? 2 : 1); ++loaded) {
                    RunFigures& slot = figures[2 * r + loaded];
                    slot = {};
                    // A process of its own per run, so that the peak memory
                    // and the CPU time are that run's alone.
                    std::unique_ptr<BusyLoad> load = loaded ? std::make_unique<BusyLoad>(o.load) : nullptr;
                    const char* label = o.load > 0 ? (loaded ? "loaded" : "quiet") : nullptr;
                    if (!inChildProcess([&] { return sweepRun(run, samples, label, slot); })) {
                        status = 1;
                        continue;
                    }
                    encoder[loaded].push_back(slot.encoderMs);
                    decoder[loaded].push_back(slot.decoderMs);
                }
            }
            summaries.push_back({threads, strategyBeam, median(encoder[0]), median(decoder[0]), median(encoder[1]),
                median(decoder[1])});
        }
    }
    ::munmap(shared, slots * sizeof(RunFigures));
    if (runs > 1) {
        std::printf("\nmedians of %d runs (load average %.2f)\n", runs, loadAverage());
        std::printf("threads  decoding  enc ms/win  dec ms/step");
        if (o.load > 0)
            std::printf("  loaded enc  loaded dec  enc ratio  dec ratio");
        std::printf("\n");
        for (const Summary& s : summaries) {
            std::printf("%7d  %-8s %11.1f %12.2f", s.threads,
                s.beam > 0 ? ("beam " + std::to_string(s.beam)).c_str() : "greedy", s.quietEncoder, s.quietDecoder);
            if (o.load > 0) {
                const auto ratio = [](double loaded, double quiet) { return quiet > 0 ? loaded / quiet : 0.0; };
                std::printf(" %11.1f %11.2f %10.2f %10.2f", s.loadedEncoder, s.loadedDecoder,
                    ratio(s.loadedEncoder, s.quietEncoder), ratio(s.loadedDecoder, s.quietDecoder));
            }
            std::printf("\n");
        }
    }
    return status;
}

int runTranscription(const TranscribeOptions& o)
{
    std::string error;
    WR::ContextPtr context(WR::initFromFile(o.model, WR::contextDefaultParams(), &error));
    if (!context) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    WR::StatePtr state(WR::initState(context.get(), &error));
    if (!state) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::vector<float> samples = readWav(o.wav);
    if (samples.empty()) {
        // A comparison run must not pass for one that found nothing to hear.
        std::fprintf(stderr, "%s holds no samples: nothing to transcribe\n", o.wav.c_str());
        return 1;
    }

    const WR::FullParams params = fullParams(o);
    if (WR::fullWithState(context.get(), state.get(), params, samples.data(), int(samples.size())) != 0) {
        std::fprintf(stderr, "transcription failed: %s\n", WR::stateError(state.get()).c_str());
        return 1;
    }

    const int language = WR::fullLanguageId(state.get());
    std::printf("language: %s\n", WR::languageCode(language) ? WR::languageCode(language) : "?");
    std::printf("tokens:");
    for (int s = 0; s < WR::fullSegmentCount(state.get()); ++s)
        for (int t = 0; t < WR::fullTokenCount(state.get(), s); ++t)
            std::printf(" %d", WR::fullTokenData(state.get(), s, t).id);
    std::printf("\n");
    for (int s = 0; s < WR::fullSegmentCount(state.get()); ++s) {
        const auto t0 = WR::fullSegmentT0(state.get(), s), t1 = WR::fullSegmentT1(state.get(), s);
        std::printf("[%02lld:%02lld.%02lld --> %02lld:%02lld.%02lld] %s\n", (long long)(t0 / 6000),
            (long long)(t0 / 100 % 60), (long long)(t0 % 100), (long long)(t1 / 6000), (long long)(t1 / 100 % 60),
            (long long)(t1 % 100), WR::fullSegmentText(state.get(), s));
    }
    std::printf("timings: %s\n", WR::formatTimings(WR::timings(context.get(), state.get())).c_str());
    return 0;
}

void usage()
{
    std::fprintf(stderr,
        "usage: whisper_runtime_bench [--threads N] [--sizes tiny,base,...] [--types f16,q8_0,q5_0,q4_1,...]\n"
        "       whisper_runtime_bench --model FILE --wav FILE [--threads N] [--language CODE|auto] [--beam N]\n"
        "                             [--no-fallback] [--no-timestamps] [--word-timestamps]\n"
        "       whisper_runtime_bench --model FILE --wav FILE --sweep [--thread-counts 1,2,4,8] [--beam N]\n"
        "                             [--runs R] [--load N] [--fallback]\n"
        "       whisper_runtime_bench --write-model FILE [--sizes SIZE] [--types TYPE]\n"
        "       whisper_runtime_bench --model FILE [--threads N]\n");
}

} // namespace

int main(int argc, char** argv)
{
    TranscribeOptions transcribe;
    transcribe.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    std::string sizes = "tiny,base";
    std::string types = "f16,q8_0,q5_0,q4_1";
    std::string modelToWrite;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--threads")
            transcribe.threads = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--sizes")
            sizes = value();
        else if (arg == "--types")
            types = value();
        else if (arg == "--model")
            transcribe.model = value();
        else if (arg == "--wav")
            transcribe.wav = value();
        else if (arg == "--language")
            transcribe.language = value();
        else if (arg == "--beam")
            transcribe.beam = std::atoi(value().c_str());
        else if (arg == "--no-fallback")
            transcribe.fallback = false;
        else if (arg == "--fallback")
            transcribe.fallback = true;
        else if (arg == "--no-timestamps")
            transcribe.timestamps = false;
        else if (arg == "--word-timestamps")
            transcribe.wordTimestamps = true;
        else if (arg == "--sweep")
            transcribe.sweep = true;
        else if (arg == "--thread-counts")
            transcribe.threadCounts = value();
        else if (arg == "--write-model")
            modelToWrite = value();
        else if (arg == "--runs")
            transcribe.runs = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--load")
            transcribe.load = std::max(0, std::atoi(value().c_str()));
        else {
            usage();
            return 2;
        }
    }
    try {
        if (!modelToWrite.empty())
            return writeModel(modelToWrite, sizes, types);
        if (!transcribe.model.empty() && transcribe.wav.empty() && !transcribe.sweep)
            return measureModel(transcribe.model, transcribe.threads);
        if (!transcribe.model.empty() || !transcribe.wav.empty()) {
            if (transcribe.model.empty() || transcribe.wav.empty()) {
                usage();
                return 2;
            }
            return transcribe.sweep ? runSweep(transcribe) : runTranscription(transcribe);
        }
        return runSynthetic(transcribe.threads, sizes, types);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
