// One job over a 10-minute file with speech-like bursts and pauses, through
// the whole pipeline with each engine: whisper models written by the test
// model writer at the real tiny and base shapes (their decoders end every
// window at once, so the encoder's work dominates, as with real speech) and
// the on-device PocketSphinx recogniser. Each run reports the stages of the
// job and the engine alone on the same samples; "overhead" is the share of
// the job's wall time spent outside the engine.
//
//   transcribe_file_bench [--benchmark_filter=Tiny|Base|PocketSphinx]

#include "Features/VoiceConfig/Models/ModelSettings.h"
#include "Models/Settings/Settings.h"
#include "Models/Settings/SettingsStore.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Processing/Transcriber/Chunker/Chunk.h"
#include "Processing/Transcriber/Chunker/FFMpegVADChunker.h"
#include "Processing/Transcriber/TrackJob.h"
#include "Processing/Transcriber/Transcriber.h"
#include "Sonari/AVFileSampler.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/TestEnvironment.h"
#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Ten minutes (or ORVANTA_BENCH_SECONDS) of bursts of a voiced tone with
// pauses between them.
const QString& tenMinutes()
{
    static const QString path = [] {
        const QByteArray wanted = qgetenv("ORVANTA_BENCH_SECONDS");
        const QString duration = wanted.isEmpty() ? QStringLiteral("600") : QString::fromLatin1(wanted);
        const QString out = scratch().filePath(QStringLiteral("ten-minutes.m4a"));
        const bool made = TestSupport::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                     QStringLiteral("aevalsrc='if(lt(mod(t,7),5),0.3*sin(2*PI*220*t)*"
                                                                    "(0.6+0.4*sin(2*PI*3*t)),0)':s=16000:d=")
                                                         + duration,
                                                     QStringLiteral("-c:a"), QStringLiteral("aac")},
            out);
        if (!made)
            std::exit(1);
        return out;
    }();
    return path;
}

// Whisper weights whose decoder is sure of itself: its blocks add nothing,
// so its state is the token plus the positional embedding, and each
// position points at one token: every window says "<|0.00|> x <|1.00|>" and
// ends, which closes the window as a whole without a fallback. The encoder's
// work then dominates, as with real speech.
void writeEndingModel(const QString& path, const WhisperRuntimeTestSupport::ModelShape& shape)
{
    using namespace WhisperRuntimeTestSupport;
    RandomModelOptions options;
    options.shape = shape;
    options.matrixType = WeightType::F16;
    const int width = shape.textState;
    const std::int64_t endOfText = 50257;
    const std::int64_t timestampBegin = 50364;
    const int promptLength = 3; // start, language, task
    // Position of the logits -> token they choose; later positions end.
    const std::map<int, std::int64_t> script{
        {promptLength - 1, timestampBegin}, {promptLength, 300}, {promptLength + 1, timestampBegin + 50}};
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    std::map<std::int64_t, std::vector<float>> rows;
    for (const std::int64_t token : {endOfText, timestampBegin, std::int64_t(300), timestampBegin + 50}) {
        std::vector<float> row(static_cast<std::size_t>(width));
        double norm = 0;
        for (float& v : row) {
            v = normal(random);
            norm += double(v) * v;
        }
        for (float& v : row)
            v = float(v * 3.0 / std::sqrt(norm));
        rows[token] = row;
    }
    options.adjust = [=](const std::string& name, const std::vector<std::int64_t>&, std::vector<float>& values) {
        const auto endsWith = [&](const std::string& suffix) {
            return name.size() >= suffix.size()
                && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (name.rfind("decoder.blocks.", 0) == 0
            && (endsWith(".attn.out.weight") || endsWith(".attn.out.bias") || endsWith("mlp.2.weight")
                || endsWith("mlp.2.bias"))) {
            std::fill(values.begin(), values.end(), 0.0f);
        } else if (name == "decoder.ln.weight") {
            std::fill(values.begin(), values.end(), 1.0f);
        } else if (name == "decoder.ln.bias") {
            std::fill(values.begin(), values.end(), 0.0f);
        } else if (name == "decoder.token_embedding.weight") {
            for (const auto& [token, row] : rows)
                std::copy(row.begin(), row.end(), values.begin() + std::ptrdiff_t(token) * width);
        } else if (name == "decoder.positional_embedding") {
            for (std::size_t p = 0; p * std::size_t(width) < values.size(); ++p) {
                const auto found = script.find(int(p));
                const std::vector<float>& row = rows.at(found == script.end() ? endOfText : found->second);
                for (int c = 0; c < width; ++c)
                    values[p * std::size_t(width) + std::size_t(c)] = 20.0f * row[std::size_t(c)];
            }
        }
    };
    writeRandomModel(path.toStdString(), options);
}

// Runs `work` on a worker thread while the main thread serves the job's
// hops; returns the seconds it took.
template <typename F> double onWorker(F&& work)
{
    std::atomic<bool> done = false;
    const Clock::time_point start = Clock::now();
    double took = 0;
    std::thread worker([&] {
        work();
        took = seconds(start);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    QCoreApplication::processEvents();
    return took;
}

Model::TranscribeJobPtr makeJob(Settings& settings, const Sonari::AnyVoiceModel& model)
{
    QFuture<Model::TranscribeJobPtr> made = Model::TranscribeJob::create(Store::JobCategory::standard,
        {QUrl::fromLocalFile(tenMinutes())}, QStringLiteral("Bench"), std::nullopt, settings);
    while (!made.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Model::TranscribeJobPtr job = made.result();
    while (!job->audio()->isLoaded())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    job->setModel(std::make_shared<VoiceConfig::ModelSettings>(model));
    return job;
}

void runJob(benchmark::State& state, const Sonari::AnyVoiceModel& model)
{
    auto store = SettingsStore::inMemory();
    Settings settings(SettingsSection::general, *store);
    settings.general()->setShowNotifications(false);
    settings.general()->setPlaySound(false);
    for (auto _ : state) {
        state.PauseTiming();
        const Model::TranscribeJobPtr job = makeJob(settings, model);
        const Transcriber::TranscriberConfig config = Transcriber::config(settings, model);
        state.ResumeTiming();

        Transcriber transcriber(job, config, &settings);
        const double whole = onWorker([&] { transcriber.transcribe({}); });

        state.PauseTiming();
        // The stages once more, one by one, on a fresh job of the same file.
        const Model::TranscribeJobPtr staged = makeJob(settings, model);
        Transcriber steps(staged, config, &settings);
        QList<Transcriber::TrackJobPtr> tracks;
        const double conversion = onWorker([&] { tracks = steps.tracks({}); });
        double chunking = 0;
        chunking = onWorker([&] {
            Transcriber::FFMpegVADChunker chunker(
                staged->store()->artefacts(), tracks.first()->transcoding(), {Transcoder::NoiseSensitivity{-40}});
            benchmark::DoNotOptimize(chunker.chunks({}));
        });
        const double recognition = onWorker([&] { steps.transcript(tracks, {}); });
        const double storeWrites = onWorker([&] { steps.resegment(tracks); });

        std::vector<float> samples = Sonari::AVFileSampler(tracks.first()->transcoding().binaryPath()).readSamples();
        // The engine alone, made and run as the pipeline makes and runs it.
        const double engineAlone = onWorker([&] {
            const Sonari::VoiceEngines::AnyEngine engine = model.engine(Sonari::VoiceLanguage::en, config.engine);
            Core::Channel<Sonari::VoiceEngines::Event> events = model.requiresFile()
                ? engine.transcribeFile(tracks.first()->transcoding().binaryPath())
                : engine.transcribe(std::move(samples));
            while (events.next()) { }
        });
        state.counters["job_s"] = whole;
        state.counters["conversion_s"] = conversion;
        state.counters["vad_chunking_s"] = chunking;
        state.counters["recognition_s"] = recognition;
        state.counters["store_writes_s"] = storeWrites;
        state.counters["engine_alone_s"] = engineAlone;
        state.counters["overhead_pct"] = 100.0 * (whole - engineAlone) / whole;
        state.counters["recognition_overhead_pct"] = 100.0 * (recognition - engineAlone) / engineAlone;
        state.ResumeTiming();
    }
}

void Tiny(benchmark::State& state)
{
    static const bool written = [] {
        writeEndingModel(Brelin::ModelStorage::path(Sonari::VoiceModels::tinyBundled().filename()),
            WhisperRuntimeTestSupport::ModelShape::tiny());
        return true;
    }();
    Q_UNUSED(written);
    runJob(state, Sonari::AnyVoiceModel(Sonari::VoiceModels::tinyBundled()));
}
BENCHMARK(Tiny)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void Base(benchmark::State& state)
{
    static const bool written = [] {
        writeEndingModel(Brelin::ModelStorage::path(Sonari::VoiceModels::baseMultilingual().filename()),
            WhisperRuntimeTestSupport::ModelShape::base());
        return true;
    }();
    Q_UNUSED(written);
    runJob(state, Sonari::AnyVoiceModel(Sonari::VoiceModels::baseMultilingual()));
}
BENCHMARK(Base)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void PocketSphinx(benchmark::State& state)
{
    runJob(state, Sonari::AnyVoiceModel(Sonari::VoiceModels::appleTranscription()));
}
BENCHMARK(PocketSphinx)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    TestSupport::isolateHome();
    QCoreApplication app(argc, argv);
    Brelin::ModelStorage::setApplicationSupportDirectory(scratch().filePath(QStringLiteral("support")));
    QDir().mkpath(scratch().filePath(QStringLiteral("support")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
