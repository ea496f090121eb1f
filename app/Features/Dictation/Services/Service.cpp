/*
 * Turns presses of a shortcut into delivered text: a start captures the microphone, a finish ends
 * the capture after a short tail, and the samples are transcribed, optionally cleaned up by a
 * language model, saved to history and delivered. Presses are only queued; runStart and runFinish
 * do the work from m_sequences, and runFinish passes the samples on to m_transcriptions. Each run
 * works from a Snapshot taken under m_mutex, whose stop token ties it to one start-up, so stop()
 * ends old work without touching newer work. Settings, history and the indicator are reached
 * through onMain. setup() reads the settings, loads the engine on its own thread and binds the
 * keys once it is there; a change to a setting it read leads to stop() and setup() again.
 */
#include "Features/Dictation/Services/Service.h"

#include "Features/Dictation/Models/EnhancementError.h"
#include "Features/Dictation/Models/HistoryStore.h"
#include "Features/Dictation/Services/LLMCleanup.h"
#include "Features/Dictation/Services/VolumeService.h"
#include "Models/VoiceConfig/Settings.h"
#include "Models/VoiceConfig/VoiceConfig.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Services/TestProcessing/DefaultTextProcessor.h"
#include "Services/Notifications/Notifications.h"
#include "Services/Sounds/SoundPlayer.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/CoreAudio/PulseConnection.h"

#include "Karvex/Client.h"

#include "Core/MainThread.h"
#include "Core/RunOnMain.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include <condition_variable>

Q_LOGGING_CATEGORY(lcDictation, "Dictation")

namespace Dictation {

namespace {

const QString beginSound = QStringLiteral("begin_record.mp3");
const QString endSound = QStringLiteral("end_transcription.mp3");
const QString emptySound = QStringLiteral("empty_transcription.mp3");

// The factory keeps a reference to the clock, so the clock has to outlive each factory made here
// and the captures it makes.
Service::CaptureFactory soundServerCaptures(const Core::MonotonicClock& clock)
{
    return [&clock](const Devices::Device& device) {
        return std::make_unique<Capture>(device, PulseConnection::shared(), clock);
    };
}

// The default EngineLoader. It runs on the loader thread of start(), which catches and logs what
// it throws.
Sonari::VoiceEngines::AnyEngine loadWithModel(
    const Sonari::AnyVoiceModel& model, Sonari::VoiceLanguage language, const Sonari::VoiceEngines::Config& options)
{
    return model.engine(language, options);
}

QString modelName(const DictationConfig& config)
{
    return config.model ? config.model->name() : QString();
}

} // namespace

Service::Service()
    : Service(Parts{})
{
}

// Takes what the caller supplies and falls back to the shared or unavailable variants for most of
// the rest. The default capture factory is built from m_clock, and members are initialised in the
// order of their declaration, so m_clock has to be declared ahead of m_makeCapture. A null client
// is kept as it is and replaced by the shared one in cleanedUp().
Service::Service(Parts parts)
    : m_clock(parts.clock ? *parts.clock : Core::MonotonicClock::system())
    , m_devices(parts.devices ? *parts.devices : Devices::shared())
    , m_makeCapture(parts.makeCapture ? std::move(parts.makeCapture) : soundServerCaptures(m_clock))
    , m_volume(parts.volume ? *parts.volume : VolumeService::shared())
    , m_client(parts.client)
    , m_registry(parts.registry)
    , m_indicator(parts.indicator ? std::move(parts.indicator) : IndicatorControl::unavailable())
    , m_delivery(parts.delivery ? std::move(parts.delivery) : Delivery::unavailable())
    , m_shortcutsGiven(parts.shortcuts)
    , m_loadEngine(parts.loadEngine ? std::move(parts.loadEngine) : EngineLoader(&loadWithModel))
    , m_makeIndicator(std::move(parts.makeIndicator))
    , m_historyPanels(parts.historyPanels ? std::move(parts.historyPanels) : HistoryPanels::unavailable())
{
    // The shared shortcuts are made before this service, so that they are
    // still there when its end lets go of its keys at the process's exit:
    // where the desktop gives none (a Wayland session without X11), nothing
    // else makes them first.
    if (!m_shortcutsGiven)
        GlobalShortcuts::shared();
}

Service::~Service()
{
    {
        // Sequences still queued find themselves stopped and end at once,
        // without waiting for the main thread, which is here.
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    stop();
    QObject::disconnect(m_watch);
    m_pendingRestart = {};
    // Joined before the members they post to go.
    m_calledOff.clear();
}

Service& Service::shared()
{
    static Service service;
    return service;
}

// Sets the state directly, without loading an engine or binding keys. It counts from the next
// snapshot on; a run that already took its own keeps the old config and engine.
void Service::configure(
    std::optional<DictationConfig> config, Settings* settings, std::optional<Sonari::VoiceEngines::AnyEngine> engine)
{
    std::lock_guard lock(m_mutex);
    m_config = std::move(config);
    m_settings = settings;
    m_engine = std::move(engine);
}

// Null becomes the unavailable indicator, so m_indicator can be dereferenced elsewhere without a
// check.
void Service::setIndicator(std::shared_ptr<IndicatorControl> indicator)
{
    std::lock_guard lock(m_mutex);
    m_indicator = indicator ? std::move(indicator) : IndicatorControl::unavailable();
}

// start() calls the factory each time it runs, so every start-up shows itself on a new indicator.
// It is read there without the lock, so set it on the thread that calls setup().
void Service::setIndicatorFactory(IndicatorFactory makeIndicator)
{
    m_makeIndicator = std::move(makeIndicator);
}

void Service::setDelivery(std::shared_ptr<Delivery> delivery)
{
    std::lock_guard lock(m_mutex);
    m_delivery = delivery ? std::move(delivery) : Delivery::unavailable();
}

void Service::setHistoryPanels(std::shared_ptr<HistoryPanels> panels)
{
    m_historyPanels = panels ? std::move(panels) : HistoryPanels::unavailable();
}

// Counts the sequence from the moment it is queued until it has run. When runFinish hands over to
// m_transcriptions it adds its own count before this one is taken off, so m_queued doesn't touch
// zero in between.
void Service::queue(std::function<void()> sequence)
{
    ++m_queued;
    m_sequences.post([this, sequence = std::move(sequence)] {
        sequence();
        --m_queued;
    });
}

void Service::startRecording()
{
    {
        // What is said from this press on is the new dictation's: a finish
        // still in its tail ends it here.
        std::lock_guard lock(m_mutex);
        m_nextStart.request_stop();
        // A finish queued after this press takes its token from the new source, so only the press
        // after that can cut its tail short.
        m_nextStart = std::stop_source();
    }
    queue([this] { runStart(); });
}

void Service::finishRecording()
{
    queueFinish(std::nullopt);
}

// Takes the token at the key release, not when the sequence runs: a press that comes while the
// finish still waits in the queue then counts as the next start and ends the tail at once. `full`
// carries the number of a capture that ran to its limit, and is empty for a finish the user asked
// for.
void Service::queueFinish(std::optional<int> full)
{
    std::stop_token nextStart;
    {
        std::lock_guard lock(m_mutex);
        nextStart = m_nextStart.get_token();
    }
    queue([this, nextStart, full] { runFinish(nextStart, full); });
}

void Service::toggle()
{
    // Read at the key-up: a start still on its way counts as not capturing,
    // so a second tap restarts the capture rather than finishing nothing;
    // a tap while the last dictation is transcribed starts the next one.
    if (m_capturing.load(std::memory_order_acquire))
        finishRecording();
    else
        startRecording();
}

// Ends the current start-up: collects the shared state under the locks, then stops the capture and
// dismisses the indicator outside them. The stop is requested before anything is taken away, so
// that a run which still holds a snapshot finds its token stopped. Calling it with nothing running
// is fine, as the recorder may be empty.
void Service::stop()
{
    std::shared_ptr<Capture> recorder;
    std::shared_ptr<IndicatorControl> indicator;
    {
        std::lock_guard lock(m_mutex);
        m_settings = nullptr;
        m_stop.request_stop();
        // While closing, the stopped source stays in place, so every later snapshot is born
        // stopped. Otherwise a fresh source lets the next start-up work, while older snapshots
        // keep the stopped token.
        if (!m_closing)
            m_stop = std::stop_source();
        // runStart stores its capture under this same lock after checking its token. Either the
        // capture is found here and stopped below, or runStart sees the stop and never stores it.
        recorder = std::exchange(m_recorder, Take{}).capture;
        m_config.reset();
        m_engine.reset();
        indicator = m_indicator;
    }
    bool muted = false;
    {
        std::lock_guard lock(m_muteMutex);
        // Takes over all the holds at once. Dictations still winding down have a stopped token, so
        // their releaseMute() does nothing and can't lower the count of a later start-up.
        muted = std::exchange(m_mutes, 0) > 0;
    }
    m_capturing.store(false, std::memory_order_release);
    // Engines and restarts posted earlier carry the old number and are dropped when they arrive.
    ++m_generation;
    // Only a new start-up follows the settings again, and uses them.
    m_following = false;
    m_origin = {};
    m_pendingRestart = {};
    shortcuts().removeAllHandlers();
    // Loading can't be interrupted here, only asked to stop, and joining would hold up the caller
    // until it ends. The thread is parked in m_calledOff instead.
    if (m_loader.thread.joinable()) {
        m_loader.thread.request_stop();
        m_calledOff.push_back(std::move(m_loader));
        m_loader = {};
    }
    // Erasing a loader joins its thread, so only those that have set `ended` as their last step
    // go; that join is short.
    std::erase_if(m_calledOff, [](const Loader& loader) { return loader.ended->load(); });
    if (recorder)
        recorder->stop();
    indicator->dismiss();
    if (muted)
        m_volume.makeSureUnmuted();
    else
        m_volume.stopAllWarriors();
}

// Reads the settings into a config of its own, so that the workers need few of them later, and
// remembers the keys it read. The references are kept in m_origin for restart() and must stay
// valid until stop().
void Service::setup(Settings& settings, SettingsStore& store, Models::HistoryStore& history)
{
    m_origin = Origin{&settings, &store, &history};
    DictationConfig config;
    Sonari::VoiceEngines::Config options;
    {
        // Everything read here decides when the service starts again.
        const SettingsStore::ReadTracking reads(store);
        const Models::Settings& dictation = *settings.dictation();
        config.processor = std::make_shared<TextProcessing::DefaultTextProcessor>(
            *settings.ignoreList(), *settings.findAndReplace());
        const auto active = settings.voiceConfig()->active();
        config.isEnabled = dictation.isEnabled();
        config.activationMode = dictation.activationMode();
        config.shouldPauseMusic = dictation.shouldPauseMusic();
        config.shouldCopyToClipboard = dictation.shouldCopyToClipboard();
        if (active)
            config.model = active->model();
        config.language = settings.general()->inputLanguage();
        config.history = &history;
        // Built while the reads are still tracked, so a change to an engine option restarts the
        // service as well. Without a model, or when disabled, these keys are not followed.
        if (config.isEnabled && config.model)
            options = VoiceConfig::toVoiceConfig(settings, *config.model);
        m_followed = reads.keys();
    }
    // Connected once and kept across stops; m_following decides whether a change counts. It comes
    // before the check for a disabled service, which would otherwise not notice being enabled
    // again.
    if (!m_watch)
        m_watch = QObject::connect(&store, &SettingsStore::valueChanged, &m_context,
            [this](const QString& key) { followedKeyChanged(key); });
    m_following = true;
    m_pendingRestart = {};

    if (!config.isEnabled) {
        std::lock_guard lock(m_mutex);
        m_config.reset();
        return;
    }
    start(std::move(config), settings, options);
}

// Binds the history shortcut before looking at the model, so the history opens while the engine
// loads and also when no model is active. The dictation keys follow only with a loaded engine.
void Service::start(DictationConfig config, Settings& settings, const Sonari::VoiceEngines::Config& options)
{
    shortcuts().onKeyUp(GlobalShortcuts::triggerHistory(), [this] { historyRequested(); });
    if (m_makeIndicator)
        setIndicator(m_makeIndicator());
    {
        std::lock_guard lock(m_mutex);
        m_config = config;
        m_settings = &settings;
    }
    if (!config.model) {
        qCCritical(lcDictation, "Unable to load Whisper, dictation will unavailable: %s", "no speech model is active");
        return;
    }
    const int generation = m_generation;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The thread gets copies of the loader, model and options, since the members may change while
    // it loads. The result goes back through m_context, where m_generation is compared on the
    // thread that changes it.
    m_loader = Loader{std::jthread([this, load = m_loadEngine, model = *config.model, language = config.language,
                                       options, mode = config.activationMode, generation, ended](std::stop_token stop) {
        std::optional<Sonari::VoiceEngines::AnyEngine> engine;
        try {
            engine = load(model, language, options);
        } catch (...) {
            if (!stop.stop_requested())
                qCCritical(lcDictation, "Unable to load Whisper, dictation will unavailable: %s",
                    qUtf8Printable(Core::messageOf(std::current_exception())));
        }
        if (engine && !stop.stop_requested()) {
            Core::postTo(&m_context, [this, engine, mode, generation] {
                // A stop or a newer start since then keeps the stale engine out.
                if (generation != m_generation)
                    return;
                {
                    std::lock_guard lock(m_mutex);
                    m_engine = engine;
                }
                bindDictation(mode);
            });
        }
        // Has to stay the last step: stop() takes it as the sign that joining this thread won't
        // block.
        ended->store(true);
    }),
        ended};
}

// Called once the engine is in place. In toggle mode the key-up alone decides, and the key-down
// does nothing; otherwise the key records for as long as it is held. stop() removes the handlers,
// and the next start-up binds them anew.
void Service::bindDictation(ActivationMode mode)
{
    const GlobalShortcuts::Name& shortcut = GlobalShortcuts::triggerDictation();
    if (!shortcuts().isOffered()) {
        // No key to promise: the desktop's own shortcut runs the command.
        qCInfo(lcDictation, "Dictation is ready: bind \"orvanta --dictation=toggle\" to a key in the desktop's "
                            "keyboard settings");
        return;
    }
    if (mode == ActivationMode::toggle) {
        shortcuts().onKeyUp(shortcut, [this] { toggle(); });
        qCInfo(lcDictation, "Dictation is ready on %s", qUtf8Printable(shortcuts().displayText(shortcut)));
        return;
    }
    shortcuts().onKeyDown(shortcut, [this] { startRecording(); });
    shortcuts().onKeyUp(shortcut, [this] { finishRecording(); });
    qCInfo(lcDictation, "Dictation is ready on %s", qUtf8Printable(shortcuts().displayText(shortcut)));
}

GlobalShortcuts& Service::shortcuts() const
{
    // The application installs the desktop's shortcuts after this service
    // may have been made: the shared ones are looked up at each use.
    return m_shortcutsGiven ? *m_shortcutsGiven : GlobalShortcuts::shared();
}

// After stop() or with dictation disabled there is no config, and the shortcut does nothing. The
// lock is let go before the panel is shown, so the panel's code may call back into the service.
void Service::historyRequested()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_config || !m_settings)
            return;
    }
    m_historyPanels->showNewPanel();
}

void Service::followedKeyChanged(const QString& key)
{
    if (!m_following || !m_followed.contains(key))
        return;
    // One restart for a burst of changes: the first change arms it, and
    // only the restart's own start-up follows the keys again.
    m_following = false;
    const int generation = m_generation;
    // The delay runs from the first change and later ones don't extend it. The wait can be
    // stopped, so replacing or clearing m_pendingRestart, which joins the thread, returns without
    // waiting it out.
    m_pendingRestart = std::jthread([this, generation](std::stop_token stop) {
        if (!m_clock.sleepFor(restartDelay, stop))
            return;
        Core::postTo(&m_context, [this, generation] {
            if (generation == m_generation)
                restart();
        });
    });
}

void Service::restart()
{
    if (!m_origin.settings)
        return;
    // A copy, because stop() clears m_origin.
    const Origin origin = m_origin;
    stop();
    setup(*origin.settings, *origin.store, *origin.history);
}

// Copies everything under one lock, so config, engine and stop token belong together. The settings
// stay a bare pointer to an object of the main thread: dereference it only inside onMain, with the
// snapshot's token.
Service::Snapshot Service::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return Snapshot{m_config, m_settings, m_engine, m_indicator, m_delivery, m_stop.get_token()};
}

// Answers false when the work was called off by the stop; callers then give up the dictation. They
// pass lambdas that refer to their locals, so the work must not run after this has returned.
bool Service::onMain(const std::function<void()>& work, std::stop_token stop) const
{
    return Core::runOnMain(work, stop);
}

void Service::play(const Snapshot& now, const QString& sound)
{
    onMain([sound] { SoundPlayer::shared().play(sound); }, now.stop);
}

// For example, with dictation 3 still being transcribed when 4 comes up, m_latest is 4: the
// progress or errors of 3 no longer match and are dropped, though its text is still delivered.
void Service::indicate(const Snapshot& now, int number, const std::function<void(IndicatorControl&)>& show) const
{
    // Read on the main thread, where a newer dictation shows itself: once
    // it has, an older one no longer touches the indicator.
    onMain(
        [&] {
            if (m_latest.load(std::memory_order_acquire) == number)
                show(*now.indicator);
        },
        now.stop);
}

// Counts holders, so that overlapping dictations mute once and unmute once: the first takes
// m_mutes from 0 to 1 and mutes, a second makes it 2 without a call, and only the release that
// returns it to 0 unmutes. Pair each true with one releaseMute() using the same token.
bool Service::holdMute(std::stop_token stop)
{
    // Under the lock a stop takes to give the outputs back: a dictation that
    // was stopped keeps nothing muted.
    std::lock_guard lock(m_muteMutex);
    if (stop.stop_requested())
        return false;
    if (m_mutes++ == 0)
        m_volume.makeSureMuted();
    return true;
}

void Service::releaseMute(std::stop_token stop)
{
    std::lock_guard lock(m_muteMutex);
    if (!stop.stop_requested() && m_mutes > 0 && --m_mutes == 0)
        m_volume.makeSureUnmuted();
}

// Brings up one capture. It stops an earlier one, picks the device, shows the indicator, mutes if
// asked to, publishes the capture and only then starts it. A stopped token ends it quietly at
// several points; a real failure goes through failCapture().
void Service::runStart()
{
    const Snapshot now = snapshot();
    if (now.stop.stop_requested())
        return;
    // A second start before the first finished: the first capture goes. Its
    // muting is given back only once this start has asked for its own, so
    // the outputs stay muted in between.
    Take earlier;
    {
        std::lock_guard lock(m_mutex);
        earlier = std::exchange(m_recorder, Take{});
    }
    if (earlier.capture)
        earlier.capture->stop();
    // Runs on every way out, failures included. With the earlier capture holding one mute, the new
    // hold makes it 2 and this brings it back to 1, so nothing is heard in between.
    const auto giveBackEarlier = qScopeGuard([&] {
        if (earlier.muted)
            releaseMute(now.stop);
    });
    m_capturing.store(false, std::memory_order_release);
    if (!now.config || !now.settings) {
        qCCritical(lcDictation, "No config or settings available for dictation");
        failCapture(now, false);
        return;
    }

    QString microphoneId;
    if (!onMain([&] { microphoneId = now.settings->general()->effectiveMicrophoneId(); }, now.stop))
        return;
    std::optional<Devices::Device> device;
    for (const Devices::Device& candidate : m_devices.all()) {
        if (candidate.uniqueId == microphoneId) {
            device = candidate;
            break;
        }
    }
    // Reached when the chosen microphone is not among the connected devices; the dictation then
    // uses the default one.
    if (!device)
        device = m_devices.defaultDevice();
    if (!device) {
        qCCritical(lcDictation, "No microphone device available for dictation");
        failCapture(now, false);
        return;
    }
    qCInfo(lcDictation, "Using device: %s for dictation", qUtf8Printable(device->localizedName));

    std::shared_ptr<Capture> capture = m_makeCapture(*device);
    // Numbers rise by one with each capture shown. The number tells the indicator and a full
    // capture which dictation they belong to.
    const int number = m_latest.load() + 1;
    // The indicator comes up with the press; its meter starts with the
    // microphone's first buffer.
    {
        const Core::Channel<float> levels = capture->levels();
        onMain(
            [&] {
                m_latest.store(number, std::memory_order_release);
                now.indicator->show(levels);
            },
            now.stop);
    }
    const bool muted = now.config->shouldPauseMusic && holdMute(now.stop);
    // Set before the capture starts, so reaching the limit can't be missed. The callback only
    // posts, which leaves the capture's own thread free, and the number keeps a late call from
    // ending a newer dictation.
    capture->onFull([this, number] { Core::postTo(&m_context, [this, number] { queueFinish(number); }); });
    {
        std::lock_guard lock(m_mutex);
        if (now.stop.stop_requested())
            return;
        m_recorder = Take{capture, number, muted};
    }
    // Set before start() returns, so a tap while the first audio is awaited finishes this
    // dictation instead of beginning another.
    m_capturing.store(true, std::memory_order_release);
    if (!capture->start(now.stop)) {
        if (now.stop.stop_requested())
            return;
        // While start() waited, the recorder may have been taken by someone else, who then also
        // gives back its mute. Only if it is still this capture is the mute released here;
        // releasing it twice could unmute another dictation's hold.
        bool stillOurs = false;
        {
            std::lock_guard lock(m_mutex);
            stillOurs = m_recorder.capture == capture;
            if (stillOurs)
                m_recorder = Take{};
        }
        capture->stop();
        qCCritical(lcDictation, "No audio arrived from %s", qUtf8Printable(device->localizedName));
        failCapture(now, muted && stillOurs);
        return;
    }

    qCInfo(lcDictation, "Capturing a dictation from %s", qUtf8Printable(device->localizedName));
    Analytics::instance().track(QStringLiteral("App_Dictation_started"),
        {{QStringLiteral("activationMode"), rawValue(now.config->activationMode)},
            {QStringLiteral("voiceModel"), modelName(*now.config)},
            {QStringLiteral("language"), now.config->language.code()}});
    play(now, beginSound);
}

void Service::failCapture(const Snapshot& now, bool muted)
{
    // Nothing records, so nothing may look as if it did.
    m_capturing.store(false, std::memory_order_release);
    if (muted)
        releaseMute(now.stop);
    play(now, emptySound);
    onMain([&] { now.indicator->showCaptureError(QStringLiteral("No microphone input")); }, now.stop);
}

// Takes the capture out of m_recorder, lets the tail run and hands the samples over for
// transcription. Taking it under the lock means a second finish finds nothing and returns.
void Service::runFinish(std::stop_token nextStart, std::optional<int> full)
{
    const Snapshot now = snapshot();
    if (now.stop.stop_requested())
        return;
    Take take;
    {
        std::lock_guard lock(m_mutex);
        // A full capture that was finished meanwhile is left alone.
        if (full && m_recorder.number != *full)
            return;
        take = std::exchange(m_recorder, Take{});
    }
    if (!take.capture)
        return;
    ++m_finishing;
    // Cleared before the tail, so a tap from now on starts the next dictation.
    m_capturing.store(false, std::memory_order_release);
    // Must run once on each path from here on. It holds the token and flag by value because it
    // usually runs later, after the transcription, so the outputs stay muted until then.
    const auto finished = [this, stop = now.stop, muted = take.muted] {
        if (muted)
            releaseMute(stop);
        --m_finishing;
    };
    indicate(now, take.number, [](IndicatorControl& indicator) { indicator.progress(); });
    if (full) {
        tellFull();
    } else {
        // The capture runs on: the last words after the key release count,
        // up to the next press.
        std::stop_source tailEnds;
        // Either event ends the tail. A stop_callback made on a token that is already stopped runs
        // at once, so a press that came earlier leaves no tail at all.
        const std::stop_callback stopped(now.stop, [&tailEnds] { tailEnds.request_stop(); });
        const std::stop_callback pressed(nextStart, [&tailEnds] { tailEnds.request_stop(); });
        m_clock.sleepFor(tail, tailEnds.get_token());
    }
    std::vector<float> samples = take.capture->stop();
    if (now.stop.stop_requested()) {
        finished();
        return;
    }
    ++m_queued;
    m_transcriptions.post([this, now, number = take.number, samples = std::move(samples), finished]() mutable {
        transcribe(now, number, std::move(samples));
        finished();
        --m_queued;
    });
}

void Service::tellFull() const
{
    const auto minutes = static_cast<long long>(Capture::longest.count());
    qCInfo(lcDictation, "The dictation reached its longest, %lld minutes, and ends", minutes);
    Notifications::shared().notify(QStringLiteral("Dictation ended"),
        QStringLiteral("A dictation records at most %1 minutes. What you said is being typed; start a new "
                       "dictation to go on.")
            .arg(minutes),
        Notifications::Category::info, {});
}

// Collects the text, processes it, has it cleaned up, saves it and delivers it. The snapshot is
// the one runFinish took, so an engine that became ready during the recording is used.
void Service::transcribe(const Snapshot& now, int number, std::vector<float> samples)
{
    if (!now.engine)
        return;
    qCDebug(lcDictation, "Sending %lld samples to Whisper", static_cast<long long>(samples.size()));
    QString text;
    Core::Channel<Sonari::VoiceEngines::Event> events = now.engine->transcribe(std::move(samples));
    {
        const std::stop_callback cancel(now.stop, [events]() mutable { events.cancel(); });
        try {
            while (std::optional<Sonari::VoiceEngines::Event> event = events.next()) {
                if (event->kind != Sonari::VoiceEngines::Event::Kind::didComputeSegments)
                    continue;
                QStringList texts;
                for (const Dorvel::Segment& segment : event->state.segments)
                    texts.append(segment.text());
                // Each event adds a space and its segments: "Hello" and "world" in one event and
                // "again" in the next give " Hello world again", and the trimming below removes
                // the leading space.
                text += QLatin1Char(' ') + texts.join(QLatin1Char(' '));
            }
        } catch (...) {
            // A failure doesn't end the dictation: the text gathered so far goes on, and if there
            // is none it ends as an empty one.
            qCCritical(lcDictation, "Transcription failed: %s",
                qUtf8Printable(Core::messageOf(std::current_exception())));
        }
    }
    if (now.stop.stop_requested() || !now.config)
        return;

    const QString processed = now.config->processor
        ? now.config->processor->process(text, std::nullopt).current.trimmed()
        : text.trimmed();
    bool enhancementFailed = false;
    const std::optional<QString> final = cleanedUp(now, number, processed, &enhancementFailed);
    if (!final)
        return;
    if (final->isEmpty()) {
        play(now, emptySound);
        return;
    }

    Models::HistoryStore* history = now.config->history;
    const Models::DictationItem item = Models::DictationItem::make(*final);
    bool mayPost = false;
    const bool onTime = onMain(
        [&] {
            // Saved before the delivery is tried, so the text can be found in the history even
            // when it can't be typed. A failed insert is only logged and doesn't hold back the
            // delivery.
            if (history) {
                try {
                    history->insert(item);
                } catch (...) {
                    qCCritical(lcDictation, "Unable to save history item for dictation: %s",
                        qUtf8Printable(Core::messageOf(std::current_exception())));
                }
            }
            mayPost = now.delivery->mayPostEvents();
        },
        now.stop);
    if (!onTime)
        return;

    const QString mode = rawValue(now.config->activationMode);
    if (!mayPost) {
        play(now, emptySound);
        indicate(now, number, [](IndicatorControl& indicator) { indicator.showAccessibilityError(); });
        Analytics::instance().track(QStringLiteral("App_Dictation_failed"),
            {{QStringLiteral("error"), QStringLiteral("accessibilityPermissionDenied")},
                {QStringLiteral("activationMode"), mode}});
        Analytics::instance().trackError(QStringLiteral("dictation-failed"),
            QStringLiteral("accessibilityPermissionDenied"), {{QStringLiteral("activationMode"), mode}});
        return;
    }
    const bool toClipboard = now.config->shouldCopyToClipboard;
    if (!onMain([&] { now.delivery->deliver(*final, toClipboard); }, now.stop))
        return;
    qCDebug(lcDictation, "Delivering a dictation of %lld characters", static_cast<long long>(final->size()));
    // After a failed enhancement cleanedUp() has already played emptySound, so the success sound
    // is left out although the text was delivered.
    if (!enhancementFailed)
        play(now, endSound);
    Analytics::instance().track(QStringLiteral("App_Dictation_success"),
        {{QStringLiteral("dictationMode"), mode}, {QStringLiteral("voiceModel"), modelName(*now.config)},
            {QStringLiteral("lang"), now.config->language.code()}});
}

// Answers the text to deliver, or nullopt when the dictation was stopped and nothing may follow.
// If no prompt or model is chosen, or the request fails, the text comes back as it was.
// `enhancementFailed` is set only for an EnhancementError, the case the user is told about.
std::optional<QString> Service::cleanedUp(
    const Snapshot& now, int number, const QString& text, bool* enhancementFailed)
{
    std::optional<QUuid> promptId;
    std::optional<Summarization::ModelConfiguration> model;
    QStringList terms;
    if (!text.isEmpty() && now.settings) {
        const bool read = onMain(
            [&] {
                promptId = now.settings->dictation()->selectedPromptId();
                // Only a model chosen for dictation cleans up: without one
                // the text goes nowhere, not even to the summaries' model.
                const Summarization::Settings& summarization = *now.settings->summarization();
                if (const std::optional<QUuid> id = now.settings->dictation()->llmCleanupConfigurationId()) {
                    // An id that matches no configuration leaves `model` empty, and the text is
                    // then delivered without cleanup.
                    for (const Summarization::ModelConfiguration& configuration : summarization.configurations()) {
                        if (configuration.id == *id)
                            model = configuration;
                    }
                }
                for (const auto& item : now.settings->dictationDictionary()->items())
                    terms.append(item.text);
            },
            now.stop);
        if (!read)
            return std::nullopt;
    }
    // An empty text is not worth a request; it ends as an empty dictation.
    if (!promptId || !model) {
        indicate(now, number, [](IndicatorControl& indicator) { indicator.waitUntilOut(); });
        return now.stop.stop_requested() ? std::nullopt : std::optional<QString>(text);
    }

    indicate(now, number, [](IndicatorControl& indicator) { indicator.enhance(); });
    try {
        const QString cleaned = performLLMCleanup(text, *model, *promptId, terms, now.stop,
            m_client ? m_client : Karvex::Client::shared(), m_registry);
        indicate(now, number, [](IndicatorControl& indicator) { indicator.waitUntilOut(); });
        return cleaned;
    } catch (const Core::CancelledError&) {
        return std::nullopt;
    } catch (const EnhancementError& error) {
        qCCritical(lcDictation, "LLM enhancement failed, falling back to original transcript: %s",
            qUtf8Printable(error.userMessage()));
        *enhancementFailed = true;
        play(now, emptySound);
        const QString message = error.userMessage();
        indicate(now, number, [&message](IndicatorControl& indicator) { indicator.showEnhancementError(message); });
    } catch (...) {
        // Other failures fall back to the original text without a sound or a message.
        indicate(now, number, [](IndicatorControl& indicator) { indicator.waitUntilOut(); });
    }
    return now.stop.stop_requested() ? std::nullopt : std::optional<QString>(text);
}

} // namespace Dictation
