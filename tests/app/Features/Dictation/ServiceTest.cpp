/*
 * Drives the dictation service from key press to delivered text, with fakes in place of the
 * microphone, engine, sounds, indicator, outputs, text delivery and language model. The fakes
 * defined here write into one journal, so a test can check what happened and in which order,
 * whichever thread it happened on. The base fixture builds the service and hands it a
 * configuration and an engine directly; the derived one goes on through `setup`, which loads the
 * engine and binds the shortcuts. The service works in the background, so tests wait for it to be
 * idle or for a journal entry before they compare. A test that swaps a part handed over at
 * construction has to reset the service and make it again.
 */
#include "Features/Dictation/Models/HistoryContainer.h"
#include "Features/Dictation/Models/HistoryStore.h"
#include "Features/Dictation/Services/Service.h"
#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"
#include "Features/Summarization/Services/Storage.h"
#include "Services/Notifications/Notifications.h"
#include "Services/Sounds/SoundPlayer.h"
#include "Services/TestProcessing/DefaultTextProcessor.h"
#include "Services/Desktop/GlobalShortcuts.h"
#include "Utilities/CoreAudio/FakeDevices.h"
#include "TestSupport/LogCapture.h"

#include "Sonari/VoiceModels.h"

#include "DictationFakes.h"
#include "FakePortal.h"
#include "../../Models/Settings/SettingsFixture.h"
#include "../../Models/Settings/UsageRecorder.h"
#include "../../Services/Notifications/FakeNotificationCenter.h"

#include "Core/ManualClock.h"

#include "TestSupport/FakeLanguageModelClient.h"
#include "TestSupport/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <thread>

namespace {

using Dictation::Service;
using DictationTest::FakeOutputs;
using DictationTest::FakeSource;
using TestSupport::FakeLanguageModelClient;
using namespace std::chrono_literals;

// What happened, in order, across the service's threads.
class Journal {
public:
    // Called from the service's threads as well as the test's, hence the lock.
    void add(const QString& entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries.append(entry);
    }
    QStringList entries() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so callers can walk the list while other threads go
        // on adding.
        return m_entries;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }
    QStringList starting(const QString& prefix) const
    {
        QStringList found;
        // Works on the copy from `entries` and takes no lock itself, as the mutex cannot be locked
        // twice by one thread. The prefix is cut off: "deliver:paste hello world" gives "paste
        // hello world" for the prefix "deliver:".
        for (const QString& entry : entries()) {
            if (entry.startsWith(prefix))
                found.append(entry.mid(prefix.size()));
        }
        return found;
    }

private:
    // Mutable, so that the const readers can lock it too.
    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// Plays nothing: a sound becomes an entry such as "sound:begin_record.mp3".
class JournalSounds final : public SoundPlayer {
public:
    explicit JournalSounds(Journal& journal)
        : m_journal(journal)
    {
    }

protected:
    void playResource(const QString& name) override { m_journal.add(QStringLiteral("sound:") + name); }

private:
    Journal& m_journal;
};

// Records the calls as "indicator:" entries and shows nothing. Errors carry their message, as in
// "indicator:captureError No microphone input".
class JournalIndicator final : public Dictation::IndicatorControl {
public:
    explicit JournalIndicator(Journal& journal)
        : m_journal(journal)
    {
    }
    void show(Core::Channel<float>) override { note("show"); }
    void progress() override { note("progress"); }
    void enhance() override { note("enhance"); }
    // Returns at once, so no test waits for an animation; the entry marks where the service asked
    // for the wait.
    void waitUntilOut() override { note("out"); }
    void showAccessibilityError() override { note("accessibilityError"); }
    void showEnhancementError(const QString& message) override { note("enhancementError " + message); }
    void showCaptureError(const QString& message) override { note("captureError " + message); }
    void dismiss() override { note("dismiss"); }

private:
    void note(const QString& what) { m_journal.add(QStringLiteral("indicator:") + what); }
    Journal& m_journal;
};

class JournalDelivery final : public Dictation::Delivery {
public:
    explicit JournalDelivery(Journal& journal)
        : m_journal(journal)
    {
    }
    // Answers from `allowed`, which a test can switch off to stand for a missing permission to
    // type.
    bool mayPostEvents() const override { return allowed; }
    void deliver(const QString& text, bool copyToClipboard) override
    {
        // The second word tells the way of delivery: "deliver:clipboard ..." when the text is to
        // be copied, "deliver:paste ..." otherwise.
        m_journal.add(QStringLiteral("deliver:") + (copyToClipboard ? "clipboard " : "paste ") + text);
    }
    bool allowed = true;

private:
    Journal& m_journal;
};

// Keeps the handlers by shortcut name, so that a test can play the keyboard: `press` and `release`
// run them directly on the calling thread.
class JournalShortcuts final : public GlobalShortcuts {
public:
    explicit JournalShortcuts(Journal& journal)
        : m_journal(journal)
    {
    }
    void onKeyDown(const Name& shortcut, Handler handler) override
    {
        m_journal.add("shortcut:down " + shortcut.name);
        // Binding the same name again replaces the earlier handler.
        m_down[shortcut.name] = std::move(handler);
    }
    void onKeyUp(const Name& shortcut, Handler handler) override
    {
        m_journal.add("shortcut:up " + shortcut.name);
        m_up[shortcut.name] = std::move(handler);
    }
    void removeAllHandlers() override
    {
        // The start-up tests count these entries to tell how often the service restarted.
        m_journal.add("shortcut:removeAll");
        m_down.clear();
        m_up.clear();
    }
    // The settings are not consulted: a shortcut reports its default chord here, whatever the user
    // has stored.
    std::optional<QKeySequence> chord(const Name& shortcut) const override { return shortcut.defaultChord; }
    QString displayText(const Name& shortcut) const override { return shortcut.defaultChord.toString(); }

    // What is bound now, e.g. {"down triggerDictation", "up triggerHistory"}.
    QStringList bound() const
    {
        QStringList names;
        for (const auto& [name, handler] : m_down)
            names.append("down " + name);
        for (const auto& [name, handler] : m_up)
            names.append("up " + name);
        // Gives the list a fixed order, so that tests can compare it as a whole; their expected
        // lists have to be sorted as well.
        names.sort();
        return names;
    }
    void press(const QString& name)
    {
        // A name without a handler is passed over in silence, like a key that nobody listens to.
        if (m_down.count(name))
            m_down.at(name)();
    }
    void release(const QString& name)
    {
        if (m_up.count(name))
            m_up.at(name)();
    }

private:
    Journal& m_journal;
    std::map<QString, Handler> m_down;
    std::map<QString, Handler> m_up;
};

class JournalPanels final : public Dictation::HistoryPanels {
public:
    explicit JournalPanels(Journal& journal)
        : m_journal(journal)
    {
    }
    // Adds an entry per call, so two requests in a row read as "new", "new".
    void showNewPanel() override { m_journal.add(QStringLiteral("panel:new")); }

private:
    Journal& m_journal;
};

// Says the words it was given, one segment each; `hold` keeps it busy until
// released.
class WordsEngine final : public Sonari::VoiceEngines::Engine {
public:
    // Takes a reference to the pointer, not the pointer: the engine is made before the first
    // service, and a service made later has to be seen by the same engine.
    WordsEngine(Journal& journal, const Service*& service)
        : m_journal(journal)
        , m_service(service)
    {
    }
    Core::Channel<Sonari::VoiceEngines::Event> transcribe(std::vector<float> samples) override
    {
        // Written before the engine can block, so a test that waits for an "engine:" entry knows
        // that the engine has the samples and, if held, is still busy with them.
        m_journal.add(QStringLiteral("engine:%1 samples, active %2")
                          .arg(samples.size())
                          .arg(m_service->isActive() ? "yes" : "no"));
        // The latch stays open once counted down, so later runs pass it without waiting.
        if (hold)
            hold->wait();
        Core::Channel<Sonari::VoiceEngines::Event> events;
        // `words` is read after the hold. A test that changes it while the engine is still held
        // changes the text of the dictation being held.
        for (const QString& word : words) {
            Sonari::VoiceEngines::State state{Sonari::AnyVoiceModel(Sonari::VoiceModels::appleTranscription()),
                Sonari::VoiceLanguage::en, {Dorvel::Segment(0, 500, word)}, 100};
            events.push(Sonari::VoiceEngines::Event::didComputeSegments(std::move(state)));
        }
        // Events and end mark are all in the channel before it is handed back, so the reader finds
        // the whole transcription at once.
        events.finish();
        return events;
    }

    QStringList words{QStringLiteral("hello"), QStringLiteral("world")};
    // Not owned; null means the engine answers without waiting.
    std::latch* hold = nullptr;

private:
    Journal& m_journal;
    const Service*& m_service;
};

// Builds a complete service around the fakes. Tests change the fields below, then start and finish
// recordings as the keys would, and read the journal, the history and the usage reports.
class DictationRoad : public SettingsFixture {
protected:
    DictationRoad()
    {
        // The devices and the sound player are shared by the whole process, so the previous ones
        // are kept and put back in the destructor. The single microphone is also the default one.
        m_previousDevices = Devices::replaceShared(std::make_unique<FakeDevices>(
            QList<Devices::Device>{{QStringLiteral("mic1"), QStringLiteral("TestMic")}},
            Devices::Device{QStringLiteral("mic1"), QStringLiteral("TestMic")}));
        m_previousSounds = SoundPlayer::replaceShared(std::make_unique<JournalSounds>(journal));
        QString error;
        auto opened = Dictation::Models::HistoryContainer::open(dir.path(), &error);
        // A fatal assertion cannot be used in a constructor, as it returns from the function.
        EXPECT_TRUE(opened) << error.toStdString();
        container = std::make_unique<Dictation::Models::HistoryContainer>(std::move(*opened));
        history = std::make_unique<Dictation::Models::HistoryStore>(*container);
        // Made before the service, at a time when `servicePointer` is still null; `makeService`
        // fills it in.
        engine = std::make_shared<WordsEngine>(journal, servicePointer);
        makeService();
    }
    ~DictationRoad() override
    {
        // A check that failed while the engine was held leaves no one waiting.
        openEngine();
        // The service goes first, since it uses the shared devices and sounds that are replaced
        // next, as well as the fixture's own members.
        service.reset();
        SoundPlayer::replaceShared(std::move(m_previousSounds));
        Devices::replaceShared(std::move(m_previousDevices));
    }

    // Reads the client, the delivery, the shortcuts, the shared devices and the choice of clock
    // once, when the service is made. The microphone and engine lambdas look at the fixture's
    // fields when they are called, so changes to those count from the next capture or load.
    void makeService()
    {
        Service::Parts parts;
        parts.clock = &clock;
        parts.devices = &Devices::shared();
        parts.makeCapture = [this](const Devices::Device& device) {
            auto state = std::make_shared<FakeSource::State>();
            // Shared with the fake microphone, so a test can feed further buffers to a capture
            // that is already running.
            sources.push_back(state);
            // Counts over the fixture's whole life, also across services made anew, so "capture:3"
            // names one capture without doubt.
            const int number = ++m_captures;
            // The first buffer, 1600 samples of silence, arrives with the start. Without it the
            // capture has no sign that the microphone delivers anything.
            if (!silentMicrophone)
                state->firstOnStart = Dictation::Capture::Chunk(1600, 0.0f);
            state->onStart = [this, number, device] {
                // Reads like "capture:1 starts on mic1 at 0 ms, active yes". The tail test picks
                // the time by its position among the words, so a change to this text changes that
                // test too.
                journal.add(QStringLiteral("capture:%1 starts on %2 at %3 ms, active %4")
                                .arg(number)
                                .arg(device.uniqueId)
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    clock.now().time_since_epoch())
                                         .count())
                                .arg(service->isActive() ? "yes" : "no"));
            };
            state->onStop = [this, number] {
                journal.add(QStringLiteral("capture:%1 stops at %2 ms")
                                .arg(number)
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    clock.now().time_since_epoch())
                                         .count()));
            };
            // A microphone that never speaks is given up on at once.
            const Core::MonotonicClock& waits = silentMicrophone ? static_cast<const Core::MonotonicClock&>(hurried)
                                                                 : static_cast<const Core::MonotonicClock&>(patient);
            // The capture waits on the clock chosen above, not on the service's clock, so a slow
            // test machine cannot make a good microphone look silent.
            return std::make_unique<Dictation::Capture>(std::make_unique<FakeSource>(state), waits, longestCapture);
        };
        parts.volume = &volume;
        parts.delivery = delivery;
        parts.indicator = std::make_shared<JournalIndicator>(journal);
        parts.client = client;
        parts.registry = &registry;
        // The portal test puts real desktop shortcuts here; otherwise the journal's are used.
        parts.shortcuts = shortcutsInUse ? shortcutsInUse : &shortcuts;
        parts.historyPanels = std::make_shared<JournalPanels>(journal);
        parts.makeIndicator = [this] { return std::make_shared<JournalIndicator>(journal); };
        // Used by `setup`, not by `configure`, which is given its engine ready-made. The requested
        // model and language are ignored.
        parts.loadEngine = [this](const Sonari::AnyVoiceModel&, Sonari::VoiceLanguage,
                               const Sonari::VoiceEngines::Config&) {
            // Runs away from the test's thread: a test can hold the load here and still see
            // `setup` return.
            if (holdEngineLoad)
                holdEngineLoad->wait();
            // Checked after the hold, so a held load can also end in a failure.
            if (engineFailure)
                throw Core::Error(*engineFailure);
            return Sonari::VoiceEngines::AnyEngine(engine);
        };
        // Replaces the clock for all of the service's own sleeps. The capture entries still take
        // their times from `clock`, so they say nothing about the tail in these tests.
        if (manualRestarts || manualTail)
            parts.clock = &restartClock;
        service = std::make_unique<Service>(std::move(parts));
        // Set before any recording can start, because the engine asks through it whether the
        // service is active.
        servicePointer = service.get();
        // Makes the service ready to dictate without `setup`, so the tests of the base fixture
        // need neither shortcuts nor an engine load.
        service->configure(config(), settings.get(), Sonari::VoiceEngines::AnyEngine(engine));
    }

    // A copy of the settings as they are now. A test that changes the activation mode, the music
    // pause or the ignore list afterwards has to call `configure` again for the service to see it,
    // unless it went through `setup`.
    Dictation::DictationConfig config()
    {
        Dictation::DictationConfig config;
        config.activationMode = settings->dictation()->activationMode();
        config.shouldPauseMusic = settings->dictation()->shouldPauseMusic();
        config.shouldCopyToClipboard = settings->dictation()->shouldCopyToClipboard();
        config.processor = std::make_shared<TextProcessing::DefaultTextProcessor>(
            *settings->ignoreList(), *settings->findAndReplace());
        config.model = Sonari::AnyVoiceModel(Sonari::VoiceModels::appleTranscription());
        config.language = Sonari::VoiceLanguage::en;
        config.history = history.get();
        return config;
    }

    // A language model for clean-up, and a dictation prompt.
    void chooseCleanUp()
    {
        const Summarization::ModelConfiguration model = Summarization::ModelConfiguration::make(
            Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama"), QUrl("http://localhost:11434"));
        // The configurations live in the summarization settings; dictation refers to one of them
        // by its id. Clean-up needs both that id and a selected prompt.
        settings->summarization()->setConfigurations({model});
        settings->dictation()->setLlmCleanupConfigurationId(model.id);
        const Prompts::Prompt prompt = registry.addPrompt(Prompts::Scope::dictation, QStringLiteral("Chat"),
            QStringLiteral("Make it a chat message."), QStringLiteral("bubble.left"), QStringLiteral("blue"));
        settings->dictation()->setSelectedPromptId(prompt.id);
    }

    // Keeps the engine busy until `openEngine`.
    void holdEngine() { engine->hold = &m_engineGate; }
    void openEngine()
    {
        // A latch must not be counted below zero, and the destructor calls this again after a test
        // has opened the gate. The exchange lets the first call through: `m_engineOpen` goes from
        // false to true, and later calls find true and do nothing.
        if (!std::exchange(m_engineOpen, true))
            m_engineGate.count_down();
    }

    // Key down and key up with nothing in between, the shortest dictation there is. What is
    // recorded comes from the tail.
    void dictate()
    {
        service->startRecording();
        service->finishRecording();
        settle();
    }
    void settle() const
    {
        // Idle means that no step is under way, not that nothing records: after a start alone this
        // returns while `isActive` is still true. A timeout fails the test but returns from this
        // helper, not from the test.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return service->isIdle(); }));
    }

    QStringList rows() const
    {
        QStringList texts;
        // The texts as saved, for comparing with what was delivered.
        for (const auto& item : history->items())
            texts.append(item.text);
        return texts;
    }

    // Declared before the storages, whose paths are made from it, and therefore removed after they
    // are closed.
    QTemporaryDir dir;
    Journal journal;
    UsageRecorder usage;
    // Moves on by itself when it is slept on: nobody advances it, yet the tail test finds the
    // length of the tail between start and stop.
    Core::ManualClock clock{true};
    // Never advanced, so a capture waiting on it for its first buffer cannot run out of time.
    Core::ManualClock patient;
    Core::ManualClock hurried{true};
    bool silentMicrophone = false;
    // The service's own sleeps (restart delay, tail) wait for the test.
    bool manualRestarts = false;
    // Picks the same clock as `manualRestarts`; the two names tell which sleep a test is about.
    bool manualTail = false;
    // Stands still until a test advances it. Its number of sleepers shows that the service has
    // reached a sleep.
    Core::ManualClock restartClock;
    // Counted in samples and read when a capture is made, so a test can lower it to fill a capture
    // with a few buffers.
    std::size_t longestCapture = Dictation::Capture::samplesIn(Dictation::Capture::longest);
    // The microphones of the captures made so far, in order.
    std::vector<std::shared_ptr<FakeSource::State>> sources;
    // Not owned. The test has to open it, or the load never ends.
    std::latch* holdEngineLoad = nullptr;
    // When set, loading the engine throws an error with this text.
    std::optional<QString> engineFailure;
    JournalShortcuts shortcuts{journal};
    // Other shortcuts than the journal's, when set before the service is made.
    GlobalShortcuts* shortcutsInUse = nullptr;
    // One output with the id 1, which the tests ask about by that number.
    std::shared_ptr<FakeOutputs> outputs = std::make_shared<FakeOutputs>(
        std::map<Dictation::OutputMute::Id, FakeOutputs::Output>{{1, {"Speakers", false, 0}}});
    Dictation::VolumeService volume{outputs, clock};
    std::shared_ptr<JournalDelivery> delivery = std::make_shared<JournalDelivery>(journal);
    // Answers clean-up requests with this text whatever is asked, so a capital letter and a comma
    // in the result prove that the model's text was used.
    std::shared_ptr<FakeLanguageModelClient> client
        = std::make_shared<FakeLanguageModelClient>(QStringLiteral("Hello, world."));
    Prompts::Storage storage{dir.filePath(QStringLiteral("Prompts/PromptsStore.sqlite"))};
    Summarization::Storage legacy{dir.filePath(QStringLiteral("Summarization/SummarizationStore.sqlite"))};
    Prompts::Registry registry{storage, legacy, *store};
    // Declared before `history`, which is built on it and so is destroyed first.
    std::unique_ptr<Dictation::Models::HistoryContainer> container;
    std::unique_ptr<Dictation::Models::HistoryStore> history;
    std::shared_ptr<WordsEngine> engine;
    const Service* servicePointer = nullptr;
    std::unique_ptr<Service> service;

private:
    // Good for one hold per test, as a latch cannot be closed again.
    std::latch m_engineGate{1};
    bool m_engineOpen = false;
    int m_captures = 0;
    std::unique_ptr<Devices> m_previousDevices;
    std::unique_ptr<SoundPlayer> m_previousSounds;
};

TEST_F(DictationRoad, APushDictationIsTranscribedSavedAndDelivered)
{
    dictate();

    EXPECT_EQ(journal.starting("deliver:"), QStringList{"paste hello world"});
    EXPECT_EQ(rows(), QStringList{"hello world"});
    // The second sound depends on the outcome: "end_transcription.mp3" for a delivered text,
    // "empty_transcription.mp3" when something went wrong or nothing was left.
    EXPECT_EQ(journal.starting("sound:"), (QStringList{"begin_record.mp3", "end_transcription.mp3"}));
    EXPECT_EQ(journal.starting("indicator:"), (QStringList{"show", "progress", "out"}));
    const QString model = Sonari::VoiceModels::appleTranscription().name();
    // The two reports name the language differently, "language" at the start and "lang" on
    // success, and the comparison covers the keys as well.
    EXPECT_EQ(usage.reports(),
        (QList<UsageReport>{
            {"App_Dictation_started", {{"activationMode", "Push to Talk"}, {"voiceModel", model}, {"language", "en"}}},
            {"App_Dictation_success", {{"dictationMode", "Push to Talk"}, {"voiceModel", model}, {"lang", "en"}}}}));
    EXPECT_FALSE(service->isActive());
    // Active while it captured and while the engine worked.
    const QStringList engineRuns = journal.starting("engine:");
    ASSERT_EQ(engineRuns.size(), 1);
    // The flag was read on the engine's side while it worked, which a check after `settle` could
    // not show.
    EXPECT_TRUE(engineRuns.at(0).endsWith("active yes"));
    EXPECT_TRUE(journal.starting("capture:1 starts").at(0).endsWith("active yes"));
}

TEST_F(DictationRoad, AShortPressStillRecordsForTheTail)
{
    dictate();
    qint64 started = -1;
    qint64 stopped = -1;
    // With the prefix cut off, the entries read "starts on mic1 at 0 ms, ..." and "stops at 250
    // ms", say. The time is then word 4 of the first and word 2 of the second, counted from 0.
    for (const QString& entry : journal.starting("capture:1 ")) {
        const QStringList words = entry.split(' ');
        if (words.at(0) == "starts")
            started = words.at(4).toLongLong();
        else
            stopped = words.at(2).toLongLong();
    }
    // Both times start at -1. The key was released at once, so the whole difference is the tail,
    // measured on the fixture's clock and not in real time.
    EXPECT_GE(stopped - started, Service::tail.count()) << journal.entries().join('\n').toStdString();
}

TEST_F(DictationRoad, ACleanedUpDictationIsDeliveredAsTheModelWroteIt)
{
    chooseCleanUp();
    dictate();

    EXPECT_EQ(journal.starting("deliver:"), QStringList{"paste Hello, world."});
    EXPECT_EQ(rows(), QStringList{"Hello, world."});
    EXPECT_EQ(journal.starting("indicator:"), (QStringList{"show", "progress", "enhance", "out"}));
    ASSERT_EQ(client->requests().size(), 1);
    // The instructions of the selected prompt travel in the user message.
    EXPECT_TRUE(client->requests().at(0).userMessage.contains("Make it a chat message."));
}

TEST_F(DictationRoad, AFailedCleanUpStillSavesAndDeliversTheDictatedText)
{
    chooseCleanUp();
    // The service was handed the old client when it was made, so a new one takes effect with a new
    // service. The choice of model and prompt is kept in the settings and survives that.
    client = std::make_shared<FakeLanguageModelClient>(
        Karvex::Error(Karvex::Error::Case::unreachable, QStringLiteral("Cannot reach Ollama.")));
    service.reset();
    makeService();
    dictate();

    EXPECT_EQ(journal.starting("deliver:"), QStringList{"paste hello world"});
    EXPECT_EQ(rows(), QStringList{"hello world"});
    // The text arrives, but the sound is the one for a failure, since the clean-up did not work.
    EXPECT_EQ(journal.starting("sound:"), (QStringList{"begin_record.mp3", "empty_transcription.mp3"}));
    EXPECT_EQ(journal.starting("indicator:").last(), "enhancementError Cannot reach Ollama.");
    // A failed clean-up does not turn the dictation into a failed one in the reports.
    EXPECT_EQ(usage.reports().last().name, "App_Dictation_success");
}

TEST_F(DictationRoad, WithoutACleanUpModelOfItsOwnNothingIsSentAnywhere)
{
    // The summaries' active model stands ready, and may be a cloud service.
    chooseCleanUp();
    // Both ids are kept so that each round can start from a complete choice and then lack exactly
    // one thing.
    const QUuid local = *settings->dictation()->llmCleanupConfigurationId();
    const QUuid prompt = *settings->dictation()->selectedPromptId();
    const Summarization::ModelConfiguration cloud = Summarization::ModelConfiguration::make(Karvex::Provider::openAI,
        QStringLiteral("gpt-4o"), QStringLiteral("Work"), QUrl("https://api.openai.com/v1"));
    settings->summarization()->setConfigurations({settings->summarization()->configurations().first(), cloud});
    // From here on the summaries have an active model that could answer. Falling back to it would
    // show up as a request at the fake client.
    settings->summarization()->setActiveConfigurationId(cloud.id);
    enum class Lack { model, deletedModel, prompt };
    for (const auto& [name, lack] : QList<std::pair<const char*, Lack>>{
             {"no model of its own", Lack::model}, {"a model that is gone", Lack::deletedModel},
             {"no prompt", Lack::prompt}}) {
        SCOPED_TRACE(name);
        settings->dictation()->setLlmCleanupConfigurationId(local);
        settings->dictation()->setSelectedPromptId(prompt);
        switch (lack) {
        case Lack::model: settings->dictation()->setLlmCleanupConfigurationId(std::nullopt); break;
        // A fresh id that belongs to no configuration, as if the chosen one had been deleted.
        case Lack::deletedModel: settings->dictation()->setLlmCleanupConfigurationId(QUuid::createUuid()); break;
        case Lack::prompt: settings->dictation()->setSelectedPromptId(std::nullopt); break;
        }
        // The journal starts anew in each round, but the client's requests are not cleared, so the
        // check below covers the earlier rounds as well.
        journal.clear();
        dictate();

        EXPECT_TRUE(client->requests().isEmpty()) << "the text was sent to a language model";
        EXPECT_EQ(journal.starting("deliver:"), QStringList{"paste hello world"});
        EXPECT_EQ(journal.starting("indicator:"), (QStringList{"show", "progress", "out"}));
    }
}

TEST_F(DictationRoad, NothingLeftAfterTheIgnoreListIsNeitherSavedNorDelivered)
{
    // Clean-up is switched on to show that it is skipped for an empty text.
    chooseCleanUp();
    // Matches "hello world" despite the capitals and takes the whole text away.
    settings->ignoreList()->addItem(QStringLiteral("Hello World"));
    // The text processor belongs to the configuration, so the service needs a new one to know the
    // ignored words.
    service->configure(config(), settings.get(), Sonari::VoiceEngines::AnyEngine(engine));
    // Leaves the dictation's own reports for the count below.
    usage.clear();
    dictate();

    EXPECT_TRUE(journal.starting("deliver:").isEmpty());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(journal.starting("sound:"), (QStringList{"begin_record.mp3", "empty_transcription.mp3"}));
    EXPECT_EQ(usage.reports().size(), 1) << "only the start is reported";
    EXPECT_TRUE(client->requests().isEmpty()) << "an empty text was sent for clean-up";
}

TEST_F(DictationRoad, WithoutLeaveToTypeTheTextIsKeptButNotDelivered)
{
    // The service shares this object, so the change counts at once and no new service is needed.
    delivery->allowed = false;
    dictate();

    // A missing permission stops the typing, not the saving, so the user can still find the text
    // in the history.
    EXPECT_EQ(rows(), QStringList{"hello world"});
    EXPECT_TRUE(journal.starting("deliver:").isEmpty());
    EXPECT_EQ(journal.starting("indicator:").last(), "accessibilityError");
    EXPECT_EQ(journal.starting("sound:").last(), "empty_transcription.mp3");
    EXPECT_EQ(usage.reports().last(),
        (UsageReport{"App_Dictation_failed",
            {{"error", "accessibilityPermissionDenied"}, {"activationMode", "Push to Talk"}}}));
    // The failure is also sent as an error report, next to the usage report above.
    EXPECT_EQ(usage.errorReports(),
        (QList<UsageReport>{{"dictation-failed",
            {{"message", "accessibilityPermissionDenied"}, {"activationMode", "Push to Talk"}}}}));
}

TEST_F(DictationRoad, AStartWithoutMicrophoneInputDoesNotPretendToRecord)
{
    enum class Lack { noDevice, noBuffer, noConfiguration };
    for (const auto& [name, lack] : QList<std::pair<const char*, Lack>>{
             {"no device", Lack::noDevice}, {"no buffer", Lack::noBuffer}, {"no configuration", Lack::noConfiguration}}) {
        SCOPED_TRACE(name);
        // Two effects at once: the fake delivers no first buffer, and the capture waits on the
        // hurried clock, which ends the wait without real time passing.
        silentMicrophone = lack == Lack::noBuffer;
        // Has to happen before `makeService`, which takes the shared devices as they are then.
        if (lack == Lack::noDevice)
            Devices::replaceShared(std::make_unique<FakeDevices>());
        // With the music pause on, a start may mute the outputs, and the check further down makes
        // sure that a failed start does not leave them so.
        settings->dictation()->setShouldPauseMusic(true);
        service.reset();
        makeService();
        journal.clear();
        // Takes away the configuration that `makeService` has just given.
        if (lack == Lack::noConfiguration)
            service->configure(std::nullopt, settings.get(), std::nullopt);

        // No key-up follows: the start has to give up by itself.
        service->startRecording();
        settle();

        EXPECT_EQ(journal.starting("sound:"), QStringList{"empty_transcription.mp3"});
        // A microphone that was opened had the indicator up from the press.
        EXPECT_EQ(journal.starting("indicator:").join(", "),
            lack == Lack::noBuffer ? "show, captureError No microphone input" : "captureError No microphone input");
        EXPECT_FALSE(service->isActive());
        // A capture that started was stopped again.
        for (const QString& entry : journal.starting("capture:")) {
            // The capture numbers run on from round to round, so the number is read from the
            // entry: "1 starts on mic1 ..." leads to the prefix "capture:1 stops".
            if (entry.contains(" starts "))
                EXPECT_FALSE(journal.starting("capture:" + entry.section(' ', 0, 0) + " stops").isEmpty());
        }
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !outputs->isMuted(1); })) << "the outputs stayed muted";
        // The first round emptied the shared devices; the following rounds need a microphone
        // again.
        Devices::replaceShared(std::make_unique<FakeDevices>(
            QList<Devices::Device>{{QStringLiteral("mic1"), QStringLiteral("TestMic")}},
            Devices::Device{QStringLiteral("mic1"), QStringLiteral("TestMic")}));
    }
}

// Where entries stand in the journal; -1 for one that is not there.
qsizetype indexOf(const QStringList& entries, const QString& prefix)
{
    // The first match counts, so with repeated entries the position is that of the earliest.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

TEST_F(DictationRoad, AKeyDownWhileTheLastDictationIsTranscribedCapturesAtOnce)
{
    holdEngine();
    // Set before the engine can run, since it reads the words on another thread.
    engine->words = {QStringLiteral("first")};
    service->startRecording();
    service->finishRecording();
    // Makes sure the first dictation has got as far as the engine. A press before that would meet
    // the tail instead, which the next test covers.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !journal.starting("engine:").isEmpty(); }));
    service->startRecording();
    // The engine still works on the first dictation.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !journal.starting("capture:2 starts").isEmpty(); }))
        << journal.entries().join('\n').toStdString();
    // The gate is still closed, so the second capture started without waiting for the first text.
    EXPECT_TRUE(journal.starting("deliver:").isEmpty());
    EXPECT_TRUE(service->isActive());
    openEngine();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !journal.starting("deliver:").isEmpty(); }));

    // The first dictation's end leaves the second one's indicator alone.
    EXPECT_EQ(journal.starting("indicator:"), (QStringList{"show", "progress", "show"}));
    EXPECT_TRUE(service->isActive()) << "the second dictation is capturing";

    engine->hold = nullptr;
    // Changed after the first text was delivered, when the engine has no more use for the old
    // words.
    engine->words = {QStringLiteral("second")};
    service->finishRecording();
    settle();
    // The texts arrive in the order they were spoken.
    EXPECT_EQ(journal.starting("deliver:"), (QStringList{"paste first", "paste second"}));
    EXPECT_FALSE(service->isActive());
}

TEST_F(DictationRoad, APressDuringTheTailEndsTheTailThere)
{
    // The tail now sleeps on a clock that stands still, so it cannot end by time passing.
    manualTail = true;
    service.reset();
    makeService();
    service->startRecording();
    service->finishRecording();
    // The one sleeper is the tail, and the press below is sure to fall into it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return restartClock.sleepers() == 1; })) << "no tail";
    // The clock never moves: only the press ends the tail.
    service->startRecording();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !journal.starting("capture:2 starts").isEmpty(); }))
        << journal.entries().join('\n').toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !journal.starting("deliver:").isEmpty(); }));
    const QStringList entries = journal.entries();
    // The first capture lets go of the microphone before the second one starts.
    EXPECT_LT(indexOf(entries, "capture:1 stops"), indexOf(entries, "capture:2 starts"));
    EXPECT_EQ(journal.starting("deliver:"), QStringList{"paste hello world"});
}

TEST_F(DictationRoad, TheIndicatorComesUpBeforeTheMicrophoneAnswers)
{
    dictate();
    const QStringList entries = journal.entries();
    // A missing entry has the position -1, which would count as "before" in the comparison below,
    // so its presence is checked first.
    ASSERT_GE(indexOf(entries, "indicator:show"), 0);
    EXPECT_LT(indexOf(entries, "indicator:show"), indexOf(entries, "capture:1 starts"))
        << entries.join('\n').toStdString();
}

TEST_F(DictationRoad, ADictationThatFillsItsCaptureEndsByItselfWithANotice)
{
    auto center = std::make_unique<FakeNotificationCenter>();
    // The shared notifications own the center from the next line on; this pointer is for looking
    // at what was posted.
    FakeNotificationCenter* notices = center.get();
    auto previous = Notifications::replaceShared(std::make_unique<Notifications>(std::move(center)));
    // Runs at every way out of the test, also after a failed assertion.
    const auto putBack = qScopeGuard([&] { Notifications::replaceShared(std::move(previous)); });
    // Two buffers of 1600 fill it; the first comes as the capture starts.
    longestCapture = 3200;
    service.reset();
    makeService();
    service->startRecording();
    settle();
    // The service has settled and still records, as no key-up was sent.
    ASSERT_TRUE(service->isActive());
    sources.at(0)->chunks.push(Dictation::Capture::Chunk(1600, 0.0f));
    // One buffer too many: the one from the start and the first push make 1600 + 1600 = 3200. This
    // third one must not reach the engine, which is to get 3200 samples.
    sources.at(0)->chunks.push(Dictation::Capture::Chunk(1600, 0.0f));

    ASSERT_TRUE(TestSupport::waitUntil([&] { return !journal.starting("deliver:").isEmpty(); }))
        << journal.entries().join('\n').toStdString();
    settle();
    EXPECT_EQ(journal.starting("engine:"), QStringList{"3200 samples, active yes"});
    ASSERT_EQ(notices->posted().size(), 1);
    // The notice names the regular limit even though the test has lowered it to 3200 samples.
    EXPECT_TRUE(notices->posted().at(0).body.contains("at most 5 minutes"))
        << notices->posted().at(0).body.toStdString();
    EXPECT_FALSE(service->isActive());

    // The key-up that follows finds nothing left to finish.
    service->finishRecording();
    settle();
    EXPECT_EQ(journal.starting("deliver:"), QStringList{"paste hello world"});
}

TEST_F(DictationRoad, ToggleTapsFinishOrStartAsTheyArrive)
{
    // A tap while the last dictation is transcribed starts the next.
    settings->dictation()->setActivationMode(Dictation::ActivationMode::toggle);
    // Four taps in this part: start, finish, start while the engine is busy, and finish again
    // after the gate has been opened.
    service->toggle();
    settle();
    holdEngine();
    service->toggle();
    // The tap after this one has to meet a dictation in the engine, neither one still recording
    // nor one already delivered.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !journal.starting("engine:").isEmpty(); }));
    service->toggle();
    openEngine();
    settle();
    EXPECT_EQ(journal.starting("deliver:"), QStringList{"paste hello world"});
    EXPECT_FALSE(journal.starting("capture:2 starts").isEmpty());
    // The third tap was a start, so its capture runs until the next tap.
    EXPECT_TRUE(journal.starting("capture:2 stops").isEmpty());
    EXPECT_TRUE(service->isActive());
    engine->hold = nullptr;
    service->toggle();
    settle();
    EXPECT_EQ(journal.starting("deliver:").size(), 2);
    EXPECT_FALSE(service->isActive());

    // Two taps before the first start has begun: the second start drops the
    // first capture and records anew.
    journal.clear();
    service->toggle();
    service->toggle();
    settle();
    EXPECT_FALSE(journal.starting("capture:3 starts").isEmpty());
    EXPECT_FALSE(journal.starting("capture:3 stops").isEmpty()) << "the first capture ran on";
    EXPECT_FALSE(journal.starting("capture:4 starts").isEmpty());
    EXPECT_TRUE(journal.starting("capture:4 stops").isEmpty());
    // The dropped capture is thrown away and not transcribed.
    EXPECT_TRUE(journal.starting("engine:").isEmpty());
    EXPECT_TRUE(service->isActive());
}

TEST_F(DictationRoad, StopWhileCapturingEndsEverythingAndGivesTheOutputsBack)
{
    settings->dictation()->setShouldPauseMusic(true);
    // The music pause is part of the configuration, which was made before the setting changed.
    service->configure(config(), settings.get(), Sonari::VoiceEngines::AnyEngine(engine));
    service->startRecording();
    settle();
    // The muting happens in the background and may come after the start has settled.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outputs->isMuted(1); }));
    ASSERT_TRUE(service->isActive());

    service->stop();
    // The key-up of the interrupted press still arrives and must not deliver anything.
    service->finishRecording();
    settle();

    EXPECT_FALSE(service->isActive());
    EXPECT_FALSE(journal.starting("capture:1 stops").isEmpty());
    // The indicator is dismissed at once, not asked to finish as after a delivery.
    EXPECT_EQ(journal.starting("indicator:").last(), "dismiss");
    EXPECT_TRUE(journal.starting("deliver:").isEmpty());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !outputs->isMuted(1); })) << "the outputs stayed muted";
}

// Start-up over the fixture's settings: `setup` as the application calls it.
class DictationStartUp : public DictationRoad {
protected:
    void startUp() { service->setup(*settings, *store, *history); }
    // Waits, since the dictation shortcuts are bound when the engine has loaded, away from the
    // test's thread. The list has to match as a whole, so a surplus binding fails too.
    bool bound(const QStringList& expected) const
    {
        return TestSupport::waitUntil([&] { return shortcuts.bound() == expected; });
    }
    // Counts since the journal was last cleared; a restart starts by removing the handlers.
    qsizetype restarts() const { return journal.starting("shortcut:removeAll").size(); }

    // What push to talk binds: dictation on key down and key up, history on key up. Sorted like
    // the result of `bound()`.
    const QStringList ready{"down triggerDictation", "up triggerDictation", "up triggerHistory"};
};

TEST_F(DictationStartUp, BindsHistoryAtOnceAndDictationOnceTheEngineIsLoaded)
{
    std::latch loaded(1);
    holdEngineLoad = &loaded;
    startUp();
    // Checked without waiting: history must be bound by the time `setup` returns, while the load
    // is still held.
    EXPECT_EQ(shortcuts.bound(), QStringList{"up triggerHistory"});
    loaded.count_down();
    EXPECT_TRUE(bound(ready)) << shortcuts.bound().join(", ").toStdString();

    // Push to talk through the shortcut itself.
    shortcuts.press("triggerDictation");
    shortcuts.release("triggerDictation");
    settle();
    EXPECT_EQ(journal.starting("deliver:"), QStringList{"paste hello world"});

    shortcuts.release("triggerHistory");
    shortcuts.release("triggerHistory");
    // History can be opened again and again; the handler runs within `release`, so no wait is
    // needed.
    EXPECT_EQ(journal.starting("panel:"), (QStringList{"new", "new"}));
}

TEST_F(DictationStartUp, TheDesktopPortalsShortcutDictatesWhileItIsHeld)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    DictationTest::FakePortal portal;
    ASSERT_TRUE(portal.registered());
    // This and the portal are locals and end before the fixture's service would, so the guard
    // below drops the service first.
    PortalGlobalShortcuts desktop(QDBusConnection::sessionBus(), portal.serviceName(), store.get());
    shortcutsInUse = &desktop;
    // The service lets go of the shortcuts before they go.
    const auto serviceFirst = qScopeGuard([this] { service.reset(); });
    // The constructor has already made a service with the journal's shortcuts; it is replaced by
    // one that uses the desktop's.
    service.reset();
    makeService();
    // In place before `startUp`, so that the "ready" message cannot be missed.
    TestSupport::LogCapture log("Dictation");
    startUp();
    // Bound at the desktop, and in the service once its engine is loaded.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        // Both are needed: the portal's answer and the engine's load come independently, and a
        // press before either of them would start nothing.
        return desktop.displayText(GlobalShortcuts::triggerDictation()) == "Press ALT+LOGO+d"
            && log.messages().join('\n').contains("Dictation is ready");
    }));
    QStringList ids;
    // Held in a local, so that the list lives as long as the loop below walks through its last
    // entry.
    const auto bindings = portal.object.bindings();
    for (const auto& shortcut : bindings.last().shortcuts)
        ids.append(shortcut.id);
    // History is bound before the engine has loaded and dictation after it, yet the last binding
    // holds both, dictation first.
    EXPECT_EQ(ids, (QStringList{"triggerDictation", "triggerHistory"}));

    const QString session = portal.object.sessions().last();
    portal.press(session, QStringLiteral("triggerDictation"));
    // The press travels over the bus, so its effect has to be waited for.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return service->isActive(); })) << "the press started nothing";
    EXPECT_TRUE(journal.starting("deliver:").isEmpty()) << "delivered before the release";
    portal.release(session, QStringLiteral("triggerDictation"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !journal.starting("deliver:").isEmpty(); }));
    settle();
    EXPECT_EQ(journal.starting("deliver:"), QStringList{"paste hello world"});
    EXPECT_FALSE(service->isActive());
}

TEST_F(DictationStartUp, AnEngineThatFailsLeavesOnlyTheHistory)
{
    engineFailure = QStringLiteral("The model file is damaged.");
    TestSupport::LogCapture log("Dictation");
    startUp();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.messages().isEmpty(); }));
    // The error's own text ends the message.
    EXPECT_EQ(log.messages(),
        QStringList{"Unable to load Whisper, dictation will unavailable: The model file is damaged."});
    // History needs no engine, so its shortcut stays.
    EXPECT_EQ(shortcuts.bound(), QStringList{"up triggerHistory"});
}

TEST_F(DictationStartUp, DisabledBindsNothingUntilItIsSwitchedOn)
{
    settings->dictation()->setIsEnabled(false);
    startUp();
    EXPECT_TRUE(shortcuts.bound().isEmpty());
    // Asked directly, past the missing shortcut: the service itself refuses while dictation is
    // off.
    service->historyRequested();
    EXPECT_TRUE(journal.starting("panel:").isEmpty());

    // The change of the setting is enough to load and bind; `setup` is not called again.
    settings->dictation()->setIsEnabled(true);
    EXPECT_TRUE(bound(ready));
    settings->dictation()->setIsEnabled(false);
    EXPECT_TRUE(bound({})) << "switching off left shortcuts bound";
}

TEST_F(DictationStartUp, ABurstOfModeChangesRestartsOnceAfterTheDelay)
{
    // Read when the service is made, hence the new service.
    manualRestarts = true;
    service.reset();
    makeService();
    startUp();
    ASSERT_TRUE(bound(ready));
    // Drops the entries of the start-up, so that `restarts()` counts from 0.
    journal.clear();

    settings->dictation()->setActivationMode(Dictation::ActivationMode::toggle);
    // The first change is now waiting out the restart delay; advancing the clock earlier would
    // move it past a sleep that had not begun.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return restartClock.sleepers() == 1; }));
    restartClock.advance(100ms);
    settings->dictation()->setActivationMode(Dictation::ActivationMode::push);
    settings->dictation()->setActivationMode(Dictation::ActivationMode::toggle);
    // Lets the two later changes reach the service before the count is taken.
    TestSupport::processPendingEvents();
    EXPECT_EQ(restarts(), 0);
    // 100 ms have passed already, so this completes the delay as counted from the first change.
    // The later two do not prolong it.
    restartClock.advance(Service::restartDelay - 100ms);

    // Toggle answers key-ups only.
    EXPECT_TRUE(bound({"up triggerDictation", "up triggerHistory"})) << shortcuts.bound().join(", ").toStdString();
    // Three changes make one restart, and it takes the last mode.
    EXPECT_EQ(restarts(), 1);
}

TEST_F(DictationStartUp, OnlyWhatTheConfigurationReadRestartsIt)
{
    startUp();
    ASSERT_TRUE(bound(ready));
    journal.clear();

    // Read at each use: the next dictation takes them, nothing restarts.
    chooseCleanUp();
    // The dictionary goes into the clean-up request, which is put together for each dictation.
    settings->dictationDictionary()->addItem(QStringLiteral("Quillon"));
    TestSupport::processPendingEvents();
    EXPECT_EQ(restarts(), 0);
    shortcuts.press("triggerDictation");
    shortcuts.release("triggerDictation");
    settle();
    ASSERT_EQ(client->requests().size(), 1);
    // The new word is in the very next request although nothing was restarted.
    EXPECT_TRUE(client->requests().at(0).userMessage.contains("<CUSTOM_DICTIONARY>\nQuillon\n"));
    EXPECT_EQ(restarts(), 0);

    // The ignore list shapes every text: it does.
    settings->ignoreList()->addItem(QStringLiteral("um"));
    // The text processor is built with the configuration, so a new ignored word needs a restart to
    // take effect.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return restarts() == 1; }));
    EXPECT_TRUE(bound(ready));
}

} // namespace
