/*
 * Supplies the scripted replacements and helpers the transcriber tests run on. SetUp swaps the
 * shared services for fakes and keeps the previous ones, which TearDown puts back once pending
 * writes are over. Jobs from makeJob carry a model whose engines all play the one script in
 * m_script, so a test sets behaviour there and reads back what the engines were asked to do. run
 * drives a Transcriber on a worker thread while the test thread waits with a time limit.
 */
#include "TranscriberFixture.h"

#include "Brelin/ModelStorage.h"
#include "Quillon/Runnable.h"
#include "Sonari/AppleTranscriptionVoiceModel.h"

#include "Features/Integrations/Services/AutoSendStep.h"
#include "Features/Summarization/Services/AutoSummaryStep.h"
#include "Features/TitleGeneration/Services/AutoTitleStep.h"
#include "Store/Files/FilesJobStore.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <thread>

namespace TranscriberTesting {

using namespace Sonari::VoiceEngines;

namespace {

class FixedCatalogue final : public Store::VoiceModelCatalogue {
public:
    QStringList available() const override { return {QStringLiteral("tiny-ggml")}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

// Pushes its whole course, from progress 1 of 4 to the finished speakers, before start returns,
// which leaves cancel nothing to interrupt.
class ScriptedDetection final : public Talvo::SpeakerEngines::DetectTask {
public:
    explicit ScriptedDetection(std::vector<Talvo::Speakers::Speaker> speakers)
        : m_speakers(std::move(speakers))
    {
    }
    void start(Core::Channel<Talvo::SpeakerEngines::Update> continuation) override
    {
        using Talvo::SpeakerEngines::Stage;
        continuation.push({Stage::detecting(), 1, 4});
        continuation.push({Stage::detecting(), 3, 4});
        continuation.push({Stage::done(m_speakers), 4, 4});
        continuation.finish();
    }
    void cancel() override { }

private:
    std::vector<Talvo::Speakers::Speaker> m_speakers;
};

class ScriptedSpeakerEngine final : public Talvo::SpeakerEngines::Engine {
public:
    ScriptedSpeakerEngine(
        std::vector<Talvo::Speakers::Speaker> speakers, std::shared_ptr<std::vector<std::size_t>> seen)
        : m_speakers(std::move(speakers))
        , m_seen(std::move(seen))
    {
    }
    std::shared_ptr<Talvo::SpeakerEngines::DetectTask> detect(std::vector<float> samples) const override
    {
        // Noted through a shared pointer, so the counts outlive this engine and can be written
        // from a const method.
        m_seen->push_back(samples.size());
        return std::make_shared<ScriptedDetection>(m_speakers);
    }

private:
    std::vector<Talvo::Speakers::Speaker> m_speakers;
    std::shared_ptr<std::vector<std::size_t>> m_seen;
};

} // namespace

ScriptedEngine::ScriptedEngine(std::shared_ptr<Script> script, Sonari::AnyVoiceModel model)
    : m_script(std::move(script))
    , m_model(std::move(model))
{
}

Core::Channel<Event> ScriptedEngine::transcribe(std::vector<float> samples)
{
    return run(samples.size());
}

// A file run is noted by its path and enters the sample counts as 0, since no samples are handed
// over.
Core::Channel<Event> ScriptedEngine::transcribeFile(const QString& audioFile)
{
    {
        std::lock_guard lock(m_script->lock);
        m_script->files.append(audioFile);
    }
    return run(0);
}

// Numbers the run, then plays the script on a detached thread and returns the channel at once, so
// the caller reads events while they are produced.
Core::Channel<Event> ScriptedEngine::run(std::size_t sampleCount)
{
    Core::Channel<Event> events;
    int index = 0;
    {
        std::lock_guard lock(m_script->lock);
        // The first run gets 0, and numbering goes on across all engines sharing the script. Count
        // and number are taken under one lock, so the sample counts stay in run order.
        index = m_script->runs++;
        m_script->sampleCounts.push_back(sampleCount);
    }
    // Captures copies instead of this, because the detached thread may outlive the engine.
    std::thread([events, index, script = m_script, model = m_model]() mutable {
        // The chosen run fails before it reports anything: status 0 gives an internal engine
        // error, any other value an API error carrying that status.
        if (script->failOnRun == index) {
            events.fail(script->failWithStatus == 0
                    ? Errors::internalEngineError(QStringLiteral("scripted failure"))
                    : Errors::apiRequestFailed(QStringLiteral("Scripted"), script->failWithStatus, QStringLiteral("no")));
            return;
        }
        events.push(Event::didProgress(State{model, Sonari::VoiceLanguage::en, {}, 50}));
        QList<Dorvel::Token> tokens = script->tokens;
        // Without scripted tokens the text names its run, for example " chunk2" for index 2, which
        // lets a test see which runs reached the result and in what order.
        if (tokens.isEmpty())
            tokens = {Dorvel::Token{QStringLiteral(" chunk%1").arg(index), 0.1, 0.4}};
        events.push(Event::didComputeSegments(
            State{model, Sonari::VoiceLanguage::en, {Dorvel::Segment(QUuid::createUuid().toString(), tokens)}, 100}));
        // With holdFromRun at 1, run 0 finishes normally and every later run stops here, after its
        // segments were sent but before the channel is finished.
        if (script->holdFromRun && index >= *script->holdFromRun) {
            ++script->holding;
            std::mutex wait;
            std::unique_lock lock(wait);
            const std::stop_token stop = events.stopToken();
            // The predicate is never true and nobody notifies, so only a stop request on the
            // channel's token ends this wait.
            std::condition_variable_any().wait(lock, stop, [] { return false; });
            --script->holding;
        }
        events.finish();
    }).detach();
    return events;
}

AnyEngine ScriptedModel::engine(Sonari::VoiceLanguage, const Sonari::VoiceEngines::Config&) const
{
    {
        std::lock_guard lock(m_script->lock);
        ++m_script->engines;
    }
    // The new engine shares this model's script, and language and configuration have no effect on
    // it.
    return AnyEngine(std::make_shared<ScriptedEngine>(m_script, Sonari::AnyVoiceModel(*this)));
}

Talvo::SpeakerEngines::AnyEngine FakeSpeakerSource::engine(const DownloadProgress&, std::stop_token) const
{
    return Talvo::SpeakerEngines::AnyEngine(std::make_shared<ScriptedSpeakerEngine>(speakers, sampleCounts));
}

// Input arguments for 11.5 seconds of mono audio at 16 kHz, 184000 samples. The sum of the two
// between terms is non-zero from 1 to 5 s and from 6.5 to 10.5 s, which gives silence; the 440 Hz
// tone sounds at 0 to 1, 5 to 6.5 and 10.5 to 11.5 s. The inner quotes keep the filter parser from
// splitting at the commas.
QStringList tonesWithSilences()
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("aevalsrc='if(between(t,1,5)+between(t,6.5,10.5),0,0.5*sin(2*PI*440*t))':s=16000:d=11.5"),
        QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")};
}

// Appends the progress at each description change that reads exactly "Transcribing...", so other
// phases leave no entries. The list is held by reference and must live as long as the job can
// still report; the connection ends with the job.
void recordRecognitionProgress(const Model::TranscribeJobPtr& job, QList<double>& fractions)
{
    QObject::connect(
        job->status(), &Model::TranscribeStatus::descriptionChanged, job.get(), [&fractions, status = job->status()] {
            if (status->description() == QStringLiteral("Transcribing..."))
                fractions.append(status->progress());
        });
}

Store::StoredJob recordOf(const std::shared_ptr<Store::JobStore>& store)
{
    QFuture<Store::LinkableJob> job = store->job();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job.isFinished(); }));
    return job.result().stored();
}

void TranscriberTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    Brelin::ModelStorage::setApplicationSupportDirectory(m_dir.filePath(QStringLiteral("support")));
    // Nothing here creates this folder, so a test that wants the real recogniser must set the
    // directory itself.
    Sonari::AppleTranscriptionVoiceModel::setModelDirectory(m_dir.filePath(QStringLiteral("no-recogniser")));
    m_previousKeys = KeyStore::replaceShared(std::make_unique<InMemoryKeyStore>());
    m_previousCatalogue = Store::VoiceModelCatalogue::replaceShared(std::make_shared<FixedCatalogue>());
    auto speakers = std::make_unique<FakeSpeakerSource>();
    // Ownership moves to the shared slot in the next line; the raw pointer stays so that tests can
    // reach the fake, and is good only until TearDown replaces it. m_sounds works the same way.
    m_speakers = speakers.get();
    m_previousSpeakers = Diarization::SpeakerEngineSource::replaceShared(std::move(speakers));
    auto sounds = std::make_unique<RecordingSoundPlayer>();
    m_sounds = sounds.get();
    m_previousSounds = SoundPlayer::replaceShared(std::move(sounds));
    m_store = SettingsStore::inMemory();
    m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
    m_settings->general()->setShowNotifications(false);
    m_afterRun = std::make_shared<const AfterRunSteps>(AfterRunSteps{
        TitleGeneration::autoTitleStep(), Summarization::autoSummaryStep(), Integrations::autoSendStep()});
}

void TranscriberTest::TearDown()
{
    // Queued events may still start writes, so they are handled before the wait, and once more
    // after it for whatever the writes posted.
    TestSupport::processPendingEvents();
    // The jobs' last writes go on after the test and must not outlive the
    // temporary folder they write into.
    EXPECT_TRUE(Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(30)));
    TestSupport::processPendingEvents();
    m_settings.reset();
    SoundPlayer::replaceShared(std::move(m_previousSounds));
    Diarization::SpeakerEngineSource::replaceShared(std::move(m_previousSpeakers));
    Store::VoiceModelCatalogue::replaceShared(m_previousCatalogue);
    KeyStore::replaceShared(std::move(m_previousKeys));
    // SetUp did not save the earlier directory, so the default is set instead.
    Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
        Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
}

QString TranscriberTest::media(const QString& name, const QStringList& arguments)
{
    const QString path = m_dir.filePath(QStringLiteral("media/") + name);
    // The name may contain subfolders, and ffmpeg does not create missing ones.
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(TestSupport::makeMedia(arguments, path));
    return path;
}

// Creates the job and waits for it, then gives it the scripted model. With Tracks::read it also
// waits until the audio is loaded; otherwise the job may be returned while loading is still going
// on.
Model::TranscribeJobPtr TranscriberTest::makeJob(const QStringList& inputs, Tracks tracks, Store::JobCategory category)
{
    QList<QUrl> urls;
    for (const QString& input : inputs)
        urls.append(QUrl::fromLocalFile(input));
    QFuture<Model::TranscribeJobPtr> made = Model::TranscribeJob::create(
        category, urls, QStringLiteral("Interview"), std::nullopt, *m_settings);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return made.isFinished(); }, std::chrono::seconds(30)));
    Model::TranscribeJobPtr job = made.result();
    if (tracks == Tracks::read)
        EXPECT_TRUE(TestSupport::waitUntil([&] { return job->audio()->isLoaded(); }));
    job->setModel(std::make_shared<VoiceConfig::ModelSettings>(Sonari::AnyVoiceModel(ScriptedModel(m_script))));
    return job;
}

Transcriber::TranscriberConfig TranscriberTest::defaultConfig()
{
    const Model::TranscribeJobPtr none;
    return Transcriber::config(*m_settings, ScriptedModel(m_script));
}

// Runs the transcriber to its end and turns an exception into a test failure. After 60 seconds it
// requests a stop and allows 30 more.
void TranscriberTest::run(const Model::TranscribeJobPtr& job, const Transcriber::TranscriberConfig& config)
{
    std::atomic<bool> finished = false;
    std::exception_ptr error;
    std::stop_source stop;
    std::thread worker([&] {
        try {
            // An exception leaving a thread's function would terminate the program, so it is
            // carried over to the test thread.
            Transcriber(job, config, m_settings.get(), m_afterRun).transcribe(stop.get_token());
        } catch (...) {
            error = std::current_exception();
        }
        // Set last, after any error is stored, so a waiter that sees it knows the run is over.
        finished = true;
    });
    if (!TestSupport::waitUntil([&] { return finished.load(); }, std::chrono::seconds(60))) {
        ADD_FAILURE() << "The run did not end within a minute; it is stopped.";
        stop.request_stop();
        // A run that does not even stop would hold the test until the suite's
        // time-out, which names no case: this one ends here instead.
        if (!TestSupport::waitUntil([&] { return finished.load(); }, std::chrono::seconds(30))) {
            std::fprintf(stderr, "The stopped run did not end within 30 s either.\n");
            std::abort();
        }
    }
    // The worker uses this function's locals by reference, so it must be joined before they go,
    // and before error is read.
    worker.join();
    if (error)
        ADD_FAILURE() << qPrintable(Core::messageOf(error));
    TestSupport::processPendingEvents();
}

} // namespace TranscriberTesting
