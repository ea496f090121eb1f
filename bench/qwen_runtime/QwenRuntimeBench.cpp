// Speed of the Qwen runtime on one model folder and one recording:
//
//   qwen_runtime_bench --model DIR --wav FILE [--threads N] [--language NAME]
//       [--max-tokens N] [--runs R] [--encoder-reference FILE]
//
// loads the model, recognises the 16 kHz mono 16-bit WAV file R times (1
// unless given) and prints, per run, the generated token ids, the encoder's
// milliseconds, the prompt's, the decoder's per generated token and the
// whole run's, then the load time and the process's peak memory. With
// --encoder-reference (the encoder's output of another implementation as
// raw 32-bit floats, row after row) it prints the largest difference from
// ours. Replica folders at the published shapes come from
// qwen_replica_writer.

#include "QwenRuntime/QwenRuntime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::atol(line.c_str() + length + 1);
    return -1;
}

// The samples of a 16-bit PCM mono WAV file, as the models take them.
std::vector<float> readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            std::vector<float> samples(count);
            for (std::size_t i = 0; i < count; ++i) {
                std::int16_t v;
                std::memcpy(&v, bytes.data() + at + 8 + 2 * i, 2);
                samples[i] = float(v) / 32768.0f;
            }
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    std::string model, wav, language = "auto", encoderReference;
    int threads = 0, maxTokens = 8192, runs = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--model")
            model = argv[i + 1];
        else if (key == "--wav")
            wav = argv[i + 1];
        else if (key == "--threads")
            threads = std::atoi(argv[i + 1]);
        else if (key == "--language")
            language = argv[i + 1];
        else if (key == "--max-tokens")
            maxTokens = std::atoi(argv[i + 1]);
        else if (key == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (key == "--encoder-reference")
            encoderReference = argv[i + 1];
    }
    if (model.empty() || wav.empty()) {
        std::fprintf(stderr, "usage: %s --model DIR --wav FILE [--threads N] [--language NAME] [--max-tokens N] "
                             "[--runs R]\n", argv[0]);
        return 2;
    }
    const std::vector<float> samples = readWav(wav);
    try {
        const double loadStart = nowMs();
        auto runtime = QwenRuntime::Model::load(model, {.threads = threads});
        const double loadMs = nowMs() - loadStart;
        if (!encoderReference.empty()) {
            const std::vector<float> ours = runtime->encode(samples);
            std::ifstream in(encoderReference, std::ios::binary);
            std::vector<float> theirs(ours.size());
            in.read(reinterpret_cast<char*>(theirs.data()), std::streamsize(theirs.size() * sizeof(float)));
            double worst = 0, largest = 0;
            for (std::size_t i = 0; i < ours.size(); ++i) {
                worst = std::max(worst, double(std::abs(ours[i] - theirs[i])));
                largest = std::max(largest, double(std::abs(theirs[i])));
            }
            std::printf("encoder: %zu values, largest difference %.3g (largest value %.3g)%s\n", ours.size(), worst,
                largest, in.gcount() == std::streamsize(ours.size() * sizeof(float)) ? "" : ", reference shorter");
        }
        for (int r = 0; r < runs; ++r) {
            QwenRuntime::Request request;
            request.language = language;
            request.maxTokens = maxTokens;
            const double start = nowMs();
            const QwenRuntime::Transcription t = runtime->transcribe(samples, request);
            const double whole = nowMs() - start;
            std::printf("tokens");
            for (int id : t.tokens)
                std::printf(" %d", id);
            std::printf("\nencoder %.1f ms, prompt %.1f ms, decoder %.2f ms per token (%d), whole %.1f ms\n",
                t.encodeMs, t.promptMs, t.decodeSteps > 0 ? t.decodeMs / t.decodeSteps : 0.0, t.decodeSteps, whole);
        }
        std::printf("load %.1f ms, peak memory %.1f MB, weights mapped %.1f MB\n", loadMs,
            double(statusKb("VmHWM:")) / 1024.0, double(runtime->mappedBytes()) / 1e6);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
