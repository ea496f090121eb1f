#pragma once

#include "Features/Dictation/Models/DictationConfig.h"
#include "Features/Dictation/Models/RecordingFlag.h"
#include "Features/Dictation/Services/Capture.h"
#include "Features/Dictation/Services/Slots.h"

#include "Services/Desktop/GlobalShortcuts.h"

#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Config.h"

#include "Core/MonotonicClock.h"
#include "Core/SerialExecutor.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

class Settings;
class SettingsStore;

namespace Karvex {
class Client;
}
namespace Prompts {
class Registry;
}

namespace Dictation {

namespace Models {
class HistoryStore;
}

class VolumeService;

// The one controller of dictation: the user holds or taps the shortcut,
// speaks, and the text is typed into the front application. One dictation
// runs as a start sequence (indicator, microphone, optional muting, capture)
// and a finish sequence (a short tail, then the active speech engine, the
// text post-processor, an optional clean-up by a language model, the history
// and the delivery). Starts and the capturing part of finishes run one at a
// time in the order they were asked for; the rest of a finish runs on in the
// background, one dictation after another, so the next dictation captures
// from its key press on while the last one is still being transcribed. A
// press during a finish's tail ends the tail there. A dictation that reaches
// the capture's longest ends by itself, with a notice. `stop()` ends
// everything at once.
//
// The shortcut handlers and `stop()` are called on the main thread; the
// sequences run on a worker and come to the main thread for the settings,
// the indicator, the sounds, the history and the delivery. Texts are never
// logged, only their lengths.
class Service final : public Models::RecordingFlag {
public:
    static constexpr std::chrono::milliseconds tail{500};

    static constexpr std::chrono::milliseconds restartDelay{200};

    using CaptureFactory = std::function<std::unique_ptr<Capture>(const Devices::Device& device)>;
    // Loads the engine of a speech model; throws when it cannot. Blocks.
    using EngineLoader = std::function<Sonari::VoiceEngines::AnyEngine(
        const Sonari::AnyVoiceModel& model, Sonari::VoiceLanguage language, const Sonari::VoiceEngines::Config& options)>;
    using IndicatorFactory = std::function<std::shared_ptr<IndicatorControl>()>;

    // What the service works with; what is left empty is the application's
    // own (the shared clock, devices, muting, language-model client and
    // prompt registry, captures over the sound server) or "not available".
    struct Parts {
        const Core::MonotonicClock* clock = nullptr;
        const Devices* devices = nullptr;
        CaptureFactory makeCapture;
        VolumeService* volume = nullptr;
        std::shared_ptr<Delivery> delivery;
        std::shared_ptr<IndicatorControl> indicator;
        std::shared_ptr<Karvex::Client> client;
        Prompts::Registry* registry = nullptr;
        GlobalShortcuts* shortcuts = nullptr;
        EngineLoader loadEngine;
        // Makes the indicator at start-up, on the main thread.
        IndicatorFactory makeIndicator;
        std::shared_ptr<HistoryPanels> historyPanels;
    };

    Service();
    explicit Service(Parts parts);
    ~Service() override;

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The application's service over its shared parts, made on first use.
    static Service& shared();

    // True from the start of a capture until its dictation is delivered (or
    // given up), while any dictation is under way. Any thread.
    bool isActive() const
    {
        return m_capturing.load(std::memory_order_acquire) || m_finishing.load(std::memory_order_acquire) > 0;
    }
    bool isRecording() const override { return isActive(); }

    // What the dictations use from now on: the configuration, the root
    // settings (read at each use for the microphone, clean-up and
    // dictionary) and the loaded engine. Main thread.
    void configure(std::optional<DictationConfig> config, Settings* settings,
        std::optional<Sonari::VoiceEngines::AnyEngine> engine);
    void setIndicator(std::shared_ptr<IndicatorControl> indicator);
    void setDelivery(std::shared_ptr<Delivery> delivery);
    // What the history shortcut shows; null puts back the unavailable one.
    // Main thread.
    void setHistoryPanels(std::shared_ptr<HistoryPanels> panels);
    // What makes the indicator at each start-up, on the main thread.
    void setIndicatorFactory(IndicatorFactory makeIndicator);

    // Start-up, main thread: builds the configuration from the settings,
    // following every key it read; binds the history shortcut; loads the
    // active model's engine on a worker and then binds the dictation
    // shortcut. With dictation off nothing is bound. A change of a followed
    // key restarts all this `restartDelay` later; the clean-up model, prompt,
    // dictionary and microphone are read at each use and restart nothing.
    void setup(Settings& settings, SettingsStore& store, Models::HistoryStore& history);
    // The history shortcut: a fresh history panel. Main thread.
    void historyRequested();

    // Queue a sequence; they run in the order asked for. Main thread.
    void startRecording();
    void finishRecording();
    // A key-up in toggle mode: finishes while a capture runs, else starts.
    void toggle();

    // Ends the running sequence (which then delivers nothing), stops the
    // capture, dismisses the indicator, gives back the outputs it muted,
    // unbinds the shortcuts and forgets the configuration and engine. Main
    // thread; does not wait.
    void stop();

    // No sequence is queued or running. Any thread.
    bool isIdle() const { return m_queued.load() == 0; }

private:
    struct Snapshot {
        std::optional<DictationConfig> config;
        Settings* settings = nullptr;
        std::optional<Sonari::VoiceEngines::AnyEngine> engine;
        std::shared_ptr<IndicatorControl> indicator;
        std::shared_ptr<Delivery> delivery;
        std::stop_token stop;
    };

    // The dictation whose capture runs: its number, and whether it keeps
    // the outputs muted.
    struct Take {
        std::shared_ptr<Capture> capture;
        int number = 0;
        bool muted = false;
    };

    Snapshot snapshot() const;
    void start(DictationConfig config, Settings& settings, const Sonari::VoiceEngines::Config& options);
    void bindDictation(ActivationMode mode);
    GlobalShortcuts& shortcuts() const;
    void followedKeyChanged(const QString& key);
    void restart();
    void queue(std::function<void()> sequence);
    // A finish asked for now; `full` is the number of a dictation whose
    // capture filled up, which it finishes only while that one captures.
    void queueFinish(std::optional<int> full);
    void runStart();
    void runFinish(std::stop_token nextStart, std::optional<int> full);
    void transcribe(const Snapshot& now, int number, std::vector<float> samples);
    // The text to deliver, or none when the dictation was stopped meanwhile.
    std::optional<QString> cleanedUp(const Snapshot& now, int number, const QString& text, bool* enhancementFailed);
    void failCapture(const Snapshot& now, bool muted);
    // Muting is kept while any dictation that asked for it is under way;
    // nothing is held for a dictation that was stopped.
    bool holdMute(std::stop_token stop);
    void releaseMute(std::stop_token stop);
    void play(const Snapshot& now, const QString& sound);
    // Runs `show` on the indicator on the main thread, unless a newer
    // dictation has the indicator by then.
    void indicate(const Snapshot& now, int number, const std::function<void(IndicatorControl&)>& show) const;
    void tellFull() const;
    // Runs `work` on the main thread and waits; false when `stop` came
    // first and it did not run.
    bool onMain(const std::function<void()>& work, std::stop_token stop) const;

    const Core::MonotonicClock& m_clock;
    const Devices& m_devices;
    CaptureFactory m_makeCapture;
    VolumeService& m_volume;
    std::shared_ptr<Karvex::Client> m_client;
    Prompts::Registry* m_registry;

    mutable std::mutex m_mutex;
    std::optional<DictationConfig> m_config;
    Settings* m_settings = nullptr;
    std::optional<Sonari::VoiceEngines::AnyEngine> m_engine;
    std::shared_ptr<IndicatorControl> m_indicator;
    std::shared_ptr<Delivery> m_delivery;
    Take m_recorder;
    std::stop_source m_stop;
    // Requested at each start asked for: it ends the tail of the finishes
    // asked before it.
    std::stop_source m_nextStart;
    // Kept apart from the configuration, so a stop after a restart still
    // gives the outputs back.
    std::mutex m_muteMutex;
    int m_mutes = 0;

    std::atomic<bool> m_capturing{false};
    // Dictations between the end of their capture and their delivery.
    std::atomic<int> m_finishing{0};
    // The number of the newest dictation; it owns the indicator.
    std::atomic<int> m_latest{0};
    std::atomic<int> m_queued{0};
    bool m_closing = false;
    GlobalShortcuts* m_shortcutsGiven;
    EngineLoader m_loadEngine;
    IndicatorFactory m_makeIndicator;
    std::shared_ptr<HistoryPanels> m_historyPanels;

    // Start-up state; main thread.
    struct Origin {
        Settings* settings = nullptr;
        SettingsStore* store = nullptr;
        Models::HistoryStore* history = nullptr;
    } m_origin;
    QSet<QString> m_followed;
    bool m_following = false;
    QMetaObject::Connection m_watch;
    int m_generation = 0;
    struct Loader {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // The engine being loaded, and earlier loads that were called off and
    // are left to end by themselves (joined once ended, or at the end).
    Loader m_loader;
    std::vector<Loader> m_calledOff;
    std::jthread m_pendingRestart;
    // Receives what workers hand to the main thread; gone with the service.
    QObject m_context;

    // The sequences post to the transcriptions, which therefore go last.
    Core::SerialExecutor m_transcriptions{QStringLiteral("Dictation transcription")};
    Core::SerialExecutor m_sequences{QStringLiteral("Dictation")};
};

} // namespace Dictation
