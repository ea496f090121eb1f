// One job over a 10-minute file with speech-like bursts and pauses, through
// the whole pipeline with each engine: whisper models written by the test
// model writer at the real tiny and base shapes (their decoders end every
// window at once, so the encoder's work dominates, as with real speech) and
// the on-device PocketSphinx recogniser. Each run reports the stages of the
// job, the windows the whisper runtime decoded and how many it decoded
// again, and the engine's own time inside the job; "overhead" is the share
// of the job's wall time spent outside the engine, both read from the same
// run. The engine alone on the same samples is reported beside it.
//
//   transcribe_file_bench [--benchmark_filter=Tiny|Base|PocketSphinx]

#include "Models/VoiceConfig/ModelSettings.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Models/Transcriber/Chunker/Chunk.h"
#include "Models/Transcriber/Chunker/FFMpegVADChunker.h"
#include "Models/Transcriber/TrackJob.h"
#include "Models/Transcriber/Transcriber.h"
#include "Sonari/AVFileSampler.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Engine.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/ModelStorage.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/TestEnvironment.h"
#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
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

// Whisper weights whose decoder is sure of itself whatever came before:
// its blocks add nothing, no position counts, and each of the few tokens it
// speaks points at the next one through the token embedding alone, so every
// window, the first of a run or a later one conditioned on earlier text,
// says "<|0.00|> x <|30.00|>" and ends. A window that ends at its last
// timestamp is consumed whole, without a fallback, and the encoder's work
// dominates, as with real speech.
//
// The chain task -> <|0.00|> -> x -> <|30.00|> -> end of text: the
// normalised state of token k is its unit direction u_k, and the logit of
// token j is u_k . e_j. With e_j = base * r^j * u_j and u_k . u_(k+1) = c
// (all other pairs orthogonal), the next token scores r * c > 1 times the
// token itself, the one before it less, and the rest nothing.
void writeEndingModel(const QString& path, const WhisperRuntimeTestSupport::ModelShape& shape)
{
    using namespace WhisperRuntimeTestSupport;
    RandomModelOptions options;
    options.shape = shape;
    options.matrixType = WeightType::F16;
    const int width = shape.textState;
    const std::int64_t endOfText = 50257;
    const std::int64_t transcribe = 50359;
    const std::int64_t timestampBegin = 50364;
    const std::vector<std::int64_t> chain{transcribe, timestampBegin, 300, timestampBegin + 1500, endOfText};
    const std::size_t links = chain.size();
    constexpr double c = 0.5;
    constexpr double r = 3.0;

    // Orthonormal directions with no mean, which the layer norm would
    // otherwise take away.
    std::mt19937 random(11);
    std::normal_distribution<double> normal;
    std::vector<std::vector<double>> basis;
    while (basis.size() < links) {
        std::vector<double> v(static_cast<std::size_t>(width));
        for (double& x : v)
            x = normal(random);
        const auto project = [&](const std::vector<double>& onto, double ontoNorm2) {
            double dot = 0;
            for (int i = 0; i < width; ++i)
                dot += v[std::size_t(i)] * onto[std::size_t(i)];
            for (int i = 0; i < width; ++i)
                v[std::size_t(i)] -= dot / ontoNorm2 * onto[std::size_t(i)];
        };
        project(std::vector<double>(std::size_t(width), 1.0), double(width));
        for (const auto& q : basis)
            project(q, 1.0);
        double norm = 0;
        for (const double x : v)
            norm += x * x;
        norm = std::sqrt(norm);
        for (double& x : v)
            x /= norm;
        basis.push_back(std::move(v));
    }
    // u_k from the Cholesky factor of the chain's Gram matrix (1 on the
    // diagonal, c beside it).
    std::vector<std::vector<double>> factor(links, std::vector<double>(links, 0.0));
    const auto gram = [&](std::size_t a, std::size_t b) { return a == b ? 1.0 : (a + 1 == b || b + 1 == a) ? c : 0.0; };
    for (std::size_t i = 0; i < links; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            double sum = gram(i, j);
            for (std::size_t k = 0; k < j; ++k)
                sum -= factor[i][k] * factor[j][k];
            factor[i][j] = i == j ? std::sqrt(sum) : sum / factor[j][j];
        }
    }
    std::vector<std::vector<double>> directions(links, std::vector<double>(std::size_t(width), 0.0));
    for (std::size_t k = 0; k < links; ++k) {
        for (std::size_t j = 0; j <= k; ++j) {
            for (int i = 0; i < width; ++i)
                directions[k][std::size_t(i)] += factor[k][j] * basis[j][std::size_t(i)];
        }
    }

    options.adjust = [=](const std::string& name, const std::vector<std::int64_t>&, std::vector<float>& values) {
        const auto endsWith = [&](const std::string& suffix) {
            return name.size() >= suffix.size()
                && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (name.rfind("decoder.blocks.", 0) == 0
            && (endsWith("attn.out.weight") || endsWith("attn.out.bias") || endsWith("mlp.2.weight")
                || endsWith("mlp.2.bias"))) {
            std::fill(values.begin(), values.end(), 0.0f);
        } else if (name == "decoder.ln.weight") {
            std::fill(values.begin(), values.end(), 1.0f);
        } else if (name == "decoder.ln.bias" || name == "decoder.positional_embedding") {
            std::fill(values.begin(), values.end(), 0.0f);
        } else if (name == "decoder.token_embedding.weight") {
            // Far above what any other token scores against the chain.
            double sum = 0;
            for (const float v : values)
                sum += double(v) * v;
            const double base = 400.0 * std::sqrt(sum / double(values.size()));
            double scale = base;
            for (std::size_t k = 0; k < links; ++k, scale *= r) {
                float* row = values.data() + std::ptrdiff_t(chain[k]) * width;
                for (int i = 0; i < width; ++i)
                    row[i] = float(scale * directions[k][std::size_t(i)]);
            }
        }
    };
    writeRandomModel(path.toStdString(), options);
}

// The engine's own time inside a job: from each piece handed to it to the
// end of its stream, summed. Pieces follow one another within a track, so
// the sum is the time the job spent waiting on recognition.
class EngineClock {
public:
    void add(Clock::duration spent) { m_spent.fetch_add(spent.count(), std::memory_order_relaxed); }
    double seconds() const
    {
        return std::chrono::duration<double>(Clock::duration(m_spent.load(std::memory_order_relaxed))).count();
    }

private:
    std::atomic<Clock::rep> m_spent{0};
};

class TimedEngine final : public Sonari::VoiceEngines::Engine {
public:
    TimedEngine(Sonari::VoiceEngines::AnyEngine inner, std::shared_ptr<EngineClock> clock)
        : m_inner(std::move(inner))
        , m_clock(std::move(clock))
    {
    }

    Core::Channel<Sonari::VoiceEngines::Event> transcribe(std::vector<float> samples) override
    {
        return timed([&] { return m_inner.transcribe(std::move(samples)); });
    }
    Core::Channel<Sonari::VoiceEngines::Event> transcribeFile(const QString& audioFile) override
    {
        return timed([&] { return m_inner.transcribeFile(audioFile); });
    }
    std::optional<std::int64_t> fileSizeLimit() const override { return m_inner.fileSizeLimit(); }
    std::optional<double> pieceDurationLimit() const override { return m_inner.pieceDurationLimit(); }

private:
    template <typename Start> Core::Channel<Sonari::VoiceEngines::Event> timed(Start start)
    {
        const Clock::time_point from = Clock::now();
        Core::Channel<Sonari::VoiceEngines::Event> events = start();
        events.onTermination([clock = m_clock, from](auto) { clock->add(Clock::now() - from); });
        return events;
    }

    Sonari::VoiceEngines::AnyEngine m_inner;
    std::shared_ptr<EngineClock> m_clock;
};

// The model as the job sees it, its engines timed.
class TimedModel final : public Sonari::VoiceModel {
public:
    TimedModel(Sonari::AnyVoiceModel inner, std::shared_ptr<EngineClock> clock)
        : m_inner(std::move(inner))
        , m_clock(std::move(clock))
    {
    }

    QString id() const override { return m_inner.id(); }
    Sonari::VoiceProvider provider() const override { return m_inner.provider(); }
    QString name() const override { return m_inner.name(); }
    QString description() const override { return m_inner.description(); }
    QList<Sonari::VoiceLanguage> supportedLanguages() const override { return m_inner.supportedLanguages(); }
    std::int64_t sizeInMB() const override { return m_inner.sizeInMB(); }
    bool isBundled() const override { return m_inner.isBundled(); }
    bool isDownloadable() const override { return m_inner.isDownloadable(); }
    bool isDownloaded() const override { return m_inner.isDownloaded(); }
    bool isAvailable() const override { return m_inner.isAvailable(); }
    bool runsHere() const override { return m_inner.runsHere(); }
    bool isCancellable() const override { return m_inner.isCancellable(); }
    QUrl downloadURL() const override { return m_inner.downloadURL(); }
    QUrl localURL() const override { return m_inner.localURL(); }
    bool isCloudModel() const override { return m_inner.isCloudModel(); }
    bool supportsSpeakers() const override { return m_inner.supportsSpeakers(); }
    Brelin::AnyDownloader downloader() const override { return m_inner.downloader(); }
    Sonari::VoiceEngines::AnyEngine engine(
        Sonari::VoiceLanguage language, const Sonari::VoiceEngines::Config& config) const override
    {
        return Sonari::VoiceEngines::AnyEngine(std::make_shared<TimedEngine>(m_inner.engine(language, config), m_clock));
    }
    void remove() const override { m_inner.remove(); }

private:
    Sonari::AnyVoiceModel m_inner;
    std::shared_ptr<EngineClock> m_clock;
};

// What the whisper runtime says of each run ("encode … (N runs", "fallbacks
// N"), summed while a job runs: the windows it decoded and how many of them
// were decoded again.
class RuntimeCounts {
public:
    RuntimeCounts()
    {
        s_counts = this;
        m_previous = qInstallMessageHandler(&RuntimeCounts::handle);
    }
    ~RuntimeCounts()
    {
        qInstallMessageHandler(m_previous);
        s_counts = nullptr;
    }
    RuntimeCounts(const RuntimeCounts&) = delete;
    RuntimeCounts& operator=(const RuntimeCounts&) = delete;

    int windows() const { return m_windows.load(); }
    int fallbacks() const { return m_fallbacks.load(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        RuntimeCounts* counts = s_counts;
        if (counts) {
            static const QRegularExpression windows(QStringLiteral("encode [0-9.]+ ms \\(([0-9]+) runs"));
            static const QRegularExpression fallbacks(QStringLiteral("fallbacks ([0-9]+);"));
            const QRegularExpressionMatch w = windows.match(message);
            const QRegularExpressionMatch f = fallbacks.match(message);
            if (w.hasMatch() && f.hasMatch()) {
                counts->m_windows += w.captured(1).toInt();
                counts->m_fallbacks += f.captured(1).toInt();
            }
            if (counts->m_previous)
                counts->m_previous(type, context, message);
        }
    }

    static inline std::atomic<RuntimeCounts*> s_counts{nullptr};
    QtMessageHandler m_previous = nullptr;
    std::atomic<int> m_windows{0};
    std::atomic<int> m_fallbacks{0};
};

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
        auto engineClock = std::make_shared<EngineClock>();
        const Sonari::AnyVoiceModel timedModel(TimedModel(model, engineClock));
        const Model::TranscribeJobPtr job = makeJob(settings, timedModel);
        const Transcriber::TranscriberConfig config = Transcriber::config(settings, model);
        std::optional<RuntimeCounts> runtime;
        runtime.emplace();
        state.ResumeTiming();

        Transcriber transcriber(job, config, &settings);
        const double whole = onWorker([&] { transcriber.transcribe({}); });
        const double engineInJob = engineClock->seconds();
        const int windows = runtime->windows();
        const int fallbacks = runtime->fallbacks();
        runtime.reset();

        state.PauseTiming();
        // The stages once more, one by one, on a fresh job of the same file.
        auto stagedClock = std::make_shared<EngineClock>();
        const Model::TranscribeJobPtr staged = makeJob(settings, Sonari::AnyVoiceModel(TimedModel(model, stagedClock)));
        Transcriber steps(staged, config, &settings);
        QList<Transcriber::TrackJobPtr> tracks;
        const double conversion = onWorker([&] { tracks = steps.tracks({}); });
        double chunking = 0;
        chunking = onWorker([&] {
            Transcriber::FFMpegVADChunker chunker(
                staged->store()->artefacts(), tracks.first()->transcoding(), {Transcoder::NoiseSensitivity{-40}});
            benchmark::DoNotOptimize(chunker.chunks({}));
        });
        const double engineBefore = stagedClock->seconds();
        const double recognition = onWorker([&] { steps.transcript(tracks, {}); });
        const double engineInRecognition = stagedClock->seconds() - engineBefore;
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
        state.counters["engine_in_job_s"] = engineInJob;
        state.counters["engine_alone_s"] = engineAlone;
        // Both from the one run, so the engine's own variation cancels out.
        state.counters["overhead_pct"] = 100.0 * (whole - engineInJob) / whole;
        if (windows > 0) {
            state.counters["windows"] = windows;
            state.counters["fallbacks"] = fallbacks;
        }
        state.counters["recognition_overhead_pct"] = 100.0 * (recognition - engineInRecognition) / recognition;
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
