#include "Features/Recording/Models/RecordingError.h"
#include "Features/Recording/Models/Session.h"
#include "Features/Recording/Services/PulseSessionFactory.h"
#include "Utilities/CoreAudio/FakeDevices.h"
#include "Features/Recording/Services/FileWriter.h"
#include "Features/Recording/Services/SystemBridge.h"
#include "Features/Recording/Services/VoiceBridge.h"
#include "Utilities/CoreAudio/PulseConnection.h"

#include "RecordingFixtures.h"
#include "SoundServerFixture.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

using namespace Recording;
using namespace RecordingTest;

namespace {

constexpr double silentLevel = 1e-4;

// Counts what one bridge delivers: a level per chunk.
struct Levels {
    std::mutex mutex;
    std::vector<float> values;

    Drain::LevelHandler handler()
    {
        return [this](float level) {
            std::lock_guard lock(mutex);
            values.push_back(level);
        };
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return values.size();
    }
    // Whether the newest level lies in [low, high].
    bool latestWithin(float low, float high)
    {
        std::lock_guard lock(mutex);
        return !values.empty() && values.back() >= low && values.back() <= high;
    }
    // The median of the levels after the first `skip`.
    float median(std::size_t skip)
    {
        std::lock_guard lock(mutex);
        std::vector<float> rest(values.begin() + static_cast<std::ptrdiff_t>(std::min(skip, values.size())), values.end());
        if (rest.empty())
            return 0;
        std::nth_element(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(rest.size() / 2), rest.end());
        return rest[rest.size() / 2];
    }
};

// One recording against a sound server of the test's own: the file, the
// health events as they arrive, and the levels of each bridge.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_server.started())
            GTEST_SKIP() << "pulseaudio is not installed or did not start";
        m_connection = std::make_unique<PulseConnection>();
        m_health.onReceive(&m_receiver, [this](const Health::Event& event) { m_events.push_back(event); });
    }

    void openFile(bool voice, bool system)
    {
        m_writer = std::make_unique<FileWriter>(m_folder.path(), QStringLiteral("Capture"), m_health);
        if (voice)
            m_writer->addTrack(TrackID { QStringLiteral("voice") }, { 1, 48000, 128000 });
        if (system)
            m_writer->addTrack(TrackID { QStringLiteral("system") }, { 2, 48000, 256000 });
    }

    // Waits until the file holds `seconds` whole seconds of audio (its
    // fragments are one second long).
    bool recorded(int seconds)
    {
        return TestSupport::waitUntil([&] { return countBoxes(m_writer->outputPath(), "moof") >= seconds; }, std::chrono::seconds(30));
    }

    struct BothTracks {
        std::unique_ptr<VoiceBridge> voice;
        std::unique_ptr<SystemBridge> system;
    };

    // A 440-Hz tone into the microphone and an 880-Hz one to the speakers,
    // each recorded into its track of one file.
    void recordBothTones(BothTracks& tracks)
    {
        ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 440, 0.5), QStringLiteral("micsink")));
        ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 880, 0.5), QStringLiteral("speakers")));
        openFile(true, true);
        tracks = {voiceBridge(), systemBridge()};
        tracks.voice->start(QStringLiteral("mic1"));
        tracks.system->start(QString());
    }

    std::unique_ptr<VoiceBridge> voiceBridge()
    {
        return std::make_unique<VoiceBridge>(*m_connection, m_voicePaused, *m_writer, m_voiceLevels.handler(), m_health);
    }
    std::unique_ptr<SystemBridge> systemBridge()
    {
        return std::make_unique<SystemBridge>(*m_connection, m_systemPaused, *m_writer, m_systemLevels.handler(), m_health);
    }

    // Holds the connection's loop for `milliseconds`, as a loaded machine
    // may stall it: the server keeps what it captures meanwhile.
    void stallLoop(int milliseconds)
    {
        QElapsedTimer held;
        pa_threaded_mainloop_lock(m_connection->mainloop());
        held.start();
        while (held.elapsed() < milliseconds)
            QThread::msleep(50);
        pa_threaded_mainloop_unlock(m_connection->mainloop());
    }

    template <typename E> bool sawEvent()
    {
        return std::any_of(m_events.begin(), m_events.end(), [](const Health::Event& event) { return std::holds_alternative<E>(event); });
    }

    // A window of a decoded track, skipping the start, where the first
    // fragment of the server's stream may still be silence.
    static std::vector<float> window(const std::vector<float>& samples, double fromSeconds, double toSeconds)
    {
        const auto from = std::min(samples.size(), static_cast<std::size_t>(fromSeconds * 48000));
        const auto to = std::min(samples.size(), static_cast<std::size_t>(toSeconds * 48000));
        return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(to));
    }

    // Where the tone, from `fromSeconds` on, first sounds as loud as a
    // quarter of `otherHertz`: the moment a stream joined, which fragment
    // counts taken while it did only bound to a second.
    static double onset(const std::vector<float>& samples, double fromSeconds, double hertz, double otherHertz)
    {
        const double end = static_cast<double>(samples.size()) / 48000;
        for (double at = fromSeconds; at + 0.1 <= end; at += 0.05) {
            const auto part = window(samples, at, at + 0.1);
            if (TestSupport::tonePower(part, 1, hertz) > TestSupport::tonePower(part, 1, otherHertz) / 4)
                return at;
        }
        return end;
    }

    PrivateSoundServer m_server;
    QTemporaryDir m_folder;
    std::unique_ptr<PulseConnection> m_connection;
    Core::Channel<Health::Event> m_health;
    QObject m_receiver;
    std::vector<Health::Event> m_events;
    std::atomic<bool> m_voicePaused = false;
    std::atomic<bool> m_systemPaused = false;
    Levels m_voiceLevels;
    Levels m_systemLevels;
    std::unique_ptr<FileWriter> m_writer;
};

// A tone at −12 dBFS peak played into the microphone's sink comes out of
// the voice track as that tone at the sine's RMS, −15 dB, and the level
// channel (mean power per chunk) reads the same.
TEST_F(CaptureTest, TheVoiceTrackHoldsWhatTheMicrophoneHearsAtItsLevel)
{
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 440, std::pow(10.0, -12.0 / 20)), QStringLiteral("micsink")));
    openFile(true, false);
    auto voice = voiceBridge();
    voice->start(QStringLiteral("mic1"));
    ASSERT_TRUE(recorded(3));
    voice->stop();
    const QString path = m_writer->finish();

    const auto samples = decodeTrack(path, 0);
    ASSERT_GE(samples.size(), 2u * 48000);
    const auto middle = window(samples, 0.5, 2.5);
    EXPECT_EQ(strongestTone(middle, { 220, 330, 440, 660, 880 }), 440);
    EXPECT_NEAR(rmsLevel(middle), -15.0, 1.0);
    EXPECT_NEAR(m_voiceLevels.median(25), -15.0, 1.0);
    EXPECT_TRUE(m_events.empty());
}

// All applications: the default output's monitor, and when the default
// output changes mid-recording (headphones plugged in), the new one's.
TEST_F(CaptureTest, TheSystemTrackFollowsTheDefaultOutput)
{
    m_server.pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=headphones"),
        QStringLiteral("rate=48000") });
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 880, 0.5), QStringLiteral("speakers")));
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 660, 0.5), QStringLiteral("headphones")));
    openFile(false, true);
    auto system = systemBridge();
    system->start(QString());
    ASSERT_TRUE(recorded(2));
    // The server moves every stream to a new default output; the speakers'
    // player ends first, so only what the headphones play tells the two
    // outputs apart.
    m_server.stopPlayer(0);
    m_server.pactl({ QStringLiteral("set-default-sink"), QStringLiteral("headphones") });
    ASSERT_TRUE(recorded(5));
    system->stop();
    const QString path = m_writer->finish();

    const auto samples = decodeTrack(path, 0);
    ASSERT_GE(samples.size(), 4u * 48000);
    EXPECT_EQ(strongestTone(window(samples, 0.5, 1.5), { 440, 660, 880 }), 880);
    const double end = static_cast<double>(samples.size()) / 48000;
    const auto last = window(samples, end - 1.2, end - 0.2);
    EXPECT_EQ(strongestTone(last, { 440, 660, 880 }), 660);
    EXPECT_NEAR(rmsLevel(last), -9.0, 1.0); // a 0.5 sine
    EXPECT_TRUE(m_events.empty());
}

// One application: only its stream is recorded, never the others'; an
// application that plays nothing gives a silent track of the recording's
// length, not the sound of everything else.
TEST_F(CaptureTest, OneApplicationIsRecordedAloneOrAsSilence)
{
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 440, 0.5), QStringLiteral("speakers")));
    ASSERT_TRUE(m_server.playWithFfmpeg(880, 0.5));
    const struct {
        const char* target;
        double tone; // 0: silence
    } cases[] = {
        { "ffmpeg", 880 },
        { "quiet-player", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        openFile(false, true);
        auto system = systemBridge();
        system->start(QString::fromLatin1(c.target));
        ASSERT_TRUE(recorded(3));
        system->stop();
        const QString path = m_writer->finish();
        m_writer.reset();

        const auto samples = decodeTrack(path, 0);
        ASSERT_GE(samples.size(), 2u * 48000);
        const auto middle = window(samples, 0.5, 2.5);
        if (c.tone == 0) {
            float peak = 0;
            for (float sample : samples)
                peak = std::max(peak, std::fabs(sample));
            EXPECT_LT(peak, silentLevel);
        } else {
            EXPECT_EQ(strongestTone(middle, { 440, 660, 880 }), c.tone);
            // The other application is not in it at all.
            EXPECT_LT(TestSupport::tonePower(middle, 1, 440), TestSupport::tonePower(middle, 1, 880) / 1000);
        }
    }
    EXPECT_TRUE(m_events.empty());
}

// Every stream of the chosen application is in the track, mixed: a newer
// one joins the older, which goes on being heard; one that ends leaves the
// other alone in it.
TEST_F(CaptureTest, EveryStreamOfOneApplicationIsRecordedTogether)
{
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 440, 0.5), QStringLiteral("speakers")));
    ASSERT_TRUE(m_server.playWithFfmpeg(880, 0.25));
    openFile(false, true);
    auto system = systemBridge();
    system->start(QStringLiteral("ffmpeg"));
    // Told apart by their peaks too: −12 dBFS alone, up to −6 together.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_systemLevels.latestWithin(-13, -11); }));
    const int heard = countBoxes(m_writer->outputPath(), "moof");
    ASSERT_TRUE(recorded(heard + 2));
    ASSERT_TRUE(m_server.playWithFfmpeg(660, 0.25));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_systemLevels.latestWithin(-8, -5); }));
    const int joined = countBoxes(m_writer->outputPath(), "moof");
    ASSERT_TRUE(recorded(joined + 3));
    m_server.stopPlayer(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_systemLevels.latestWithin(-13, -11); }));
    const int left = countBoxes(m_writer->outputPath(), "moof");
    ASSERT_TRUE(recorded(left + 2));
    system->stop();
    const QString path = m_writer->finish();

    const auto samples = decodeTrack(path, 0);
    const double end = static_cast<double>(samples.size()) / 48000;
    ASSERT_GE(end, left + 1.5);
    const auto first = window(samples, heard + 0.2, heard + 1.2);
    EXPECT_EQ(strongestTone(first, { 440, 660, 880 }), 880);
    const double began = onset(samples, heard + 1.2, 660, 880);
    // The older stream played on until three more seconds were written.
    ASSERT_LE(began + 1.2, joined + 3) << "the newer stream is heard once the levels say so";
    const auto both = window(samples, began + 0.2, began + 1.2);
    const double highBoth = TestSupport::tonePower(both, 1, 880);
    const double middleBoth = TestSupport::tonePower(both, 1, 660);
    EXPECT_GT(middleBoth, highBoth / 4) << "the newer stream is mixed in";
    EXPECT_GT(highBoth, middleBoth / 4) << "the older stream is still heard";
    const auto last = window(samples, end - 1.2, end - 0.2);
    EXPECT_EQ(strongestTone(last, { 440, 660, 880 }), 660);
    EXPECT_LT(TestSupport::tonePower(last, 1, 880), TestSupport::tonePower(last, 1, 660) / 1000);
    // Another application is in it at no time.
    EXPECT_LT(TestSupport::tonePower(both, 1, 440), middleBoth / 1000);
    EXPECT_TRUE(m_events.empty());
}

// A stream of the chosen application that starts while the recording runs
// is heard from its first moment: a sound of three seconds that a player
// hands the server in one go lasts three seconds in the track.
TEST_F(CaptureTest, AStreamThatStartsMidRecordingIsHeardFromItsStart)
{
    const QString sound = m_folder.filePath(QStringLiteral("three-seconds.wav"));
    ASSERT_TRUE(TestSupport::makeMedia({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("aevalsrc=0.5*sin(2*PI*660*t)|0.5*sin(2*PI*660*t):s=48000:d=3"),
                                           QStringLiteral("-c:a"), QStringLiteral("pcm_f32le") },
        sound));
    openFile(false, true);
    auto system = systemBridge();
    // paplay is pacat under another name, and says so.
    system->start(QStringLiteral("pacat"));
    ASSERT_TRUE(recorded(1));
    // paplay asks for two seconds of buffer, which the server would render
    // ahead at once.
    ASSERT_TRUE(m_server.play(sound, QStringLiteral("speakers")));
    const int began = countBoxes(m_writer->outputPath(), "moof");
    ASSERT_TRUE(recorded(began + 5));
    system->stop();
    const QString path = m_writer->finish();

    const auto samples = decodeTrack(path, 0);
    // Counted in 10 ms blocks that hold the tone.
    std::size_t loud = 0;
    for (std::size_t at = 0; at + 480 <= samples.size(); at += 480) {
        const std::vector<float> block(samples.begin() + static_cast<std::ptrdiff_t>(at),
            samples.begin() + static_cast<std::ptrdiff_t>(at + 480));
        loud += rmsLevel(block) > -20 ? 1 : 0;
    }
    EXPECT_GE(loud, 280u) << "of 300 blocks of the sound";
    EXPECT_LE(loud, 310u);
    EXPECT_TRUE(m_events.empty());
}

// What played before the stop is in both tracks, to its end, also when the
// sound server's audio reached us late: here the connection's loop is held
// for two seconds (as a loaded machine may stall it), and the recording is
// stopped the moment it is let go, with two seconds still at the server.
TEST_F(CaptureTest, EverythingPlayedBeforeTheStopReachesTheFile)
{
    BothTracks tracks;
    ASSERT_NO_FATAL_FAILURE(recordBothTones(tracks));
    auto& [voice, system] = tracks;
    ASSERT_TRUE(recorded(2));
    stallLoop(2000);
    voice->stop();
    system->stop();
    const QString path = m_writer->finish();

    for (const int track : { 0, 1 }) {
        SCOPED_TRACE(track);
        const auto samples = decodeTrack(path, track);
        const double end = static_cast<double>(samples.size()) / 48000;
        ASSERT_GE(end, 3.5);
        // Every 100 ms of the last two and a half seconds holds the tone.
        for (double at = end - 2.6; at + 0.1 < end - 0.1; at += 0.1)
            EXPECT_GT(rmsLevel(window(samples, at, at + 0.1)), -12.0) << "at " << at << " of " << end << " s";
    }
    EXPECT_TRUE(m_events.empty());
}

// A stop keeps what played up to it and nothing after, also when the
// server still holds audio at the stop (here a stalled loop left it two
// seconds' worth): the tones change while the stop runs, or right after it
// ended, and neither track holds any of the new tone nor lasts longer than
// the recording did; the old tone sounds to each track's end.
TEST_F(CaptureTest, TheStopKeepsWhatPlayedUpToItAndNothingAfter)
{
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 440, 0.5), QStringLiteral("micsink")));
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 880, 0.5), QStringLiteral("speakers")));
    openFile(true, true);
    auto voice = voiceBridge();
    auto system = systemBridge();
    QElapsedTimer recording;
    recording.start();
    voice->start(QStringLiteral("mic1"));
    system->start(QString());
    ASSERT_TRUE(recorded(2));
    stallLoop(2000);
    const double recordedFor = static_cast<double>(recording.elapsed()) / 1000;
    QElapsedTimer stopping;
    stopping.start();
    std::atomic<bool> stopped = false;
    std::thread stopper([&] {
        voice->stop();
        system->stop();
        stopped = true;
    });
    TestSupport::waitUntil([&] { return stopped || stopping.elapsed() >= 300; });
    m_server.stopPlayer(0);
    m_server.stopPlayer(1);
    const bool replayed = m_server.play(toneFile(m_folder.path(), 660, 0.5), QStringLiteral("micsink"))
        && m_server.play(toneFile(m_folder.path(), 660, 0.5), QStringLiteral("speakers"));
    TestSupport::waitUntil([&] { return stopped.load(); }, std::chrono::seconds(30));
    stopper.join();
    ASSERT_TRUE(replayed);
    const QString path = m_writer->finish();

    const double tones[] = { 440, 880 };
    for (const int track : { 0, 1 }) {
        SCOPED_TRACE(track);
        const auto samples = decodeTrack(path, track);
        const double end = static_cast<double>(samples.size()) / 48000;
        ASSERT_GE(end, 1.5);
        EXPECT_LE(end, recordedFor + 0.3);
        const auto last = window(samples, end - 0.6, end - 0.1);
        EXPECT_EQ(strongestTone(last, { 440, 660, 880 }), tones[track]);
        EXPECT_GT(rmsLevel(last), -12.0);
        // The new tone, as loud as the old, would be as strong anywhere.
        const double heard = TestSupport::tonePower(last, 1, tones[track]);
        for (double at = 0; at + 0.1 <= end; at += 0.1) {
            EXPECT_LT(TestSupport::tonePower(window(samples, at, at + 0.1), 1, 660), heard / 100)
                << "at " << at << " of " << end << " s";
        }
    }
    EXPECT_TRUE(m_events.empty());
}

// The server suspending the microphone interrupts its track; resuming it
// ends the interruption.
TEST_F(CaptureTest, ASuspendedMicrophoneIsAnInterruption)
{
    openFile(true, false);
    auto voice = voiceBridge();
    voice->start(QStringLiteral("mic1"));
    m_server.pactl({ QStringLiteral("suspend-source"), QStringLiteral("mic1"), QStringLiteral("1") });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sawEvent<Health::Interrupted>(); }));
    EXPECT_FALSE(sawEvent<Health::InterruptionEnded>());
    m_server.pactl({ QStringLiteral("suspend-source"), QStringLiteral("mic1"), QStringLiteral("0") });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sawEvent<Health::InterruptionEnded>(); }));
    voice->stop();
    m_writer->cancel();
}

// While the pause flag is set the microphone's audio reaches neither the
// file nor the meter; cleared, it flows again.
TEST_F(CaptureTest, ThePauseFlagKeepsChunksAndLevelsOut)
{
    m_voicePaused = true;
    BothTracks tracks;
    ASSERT_NO_FATAL_FAILURE(recordBothTones(tracks));
    auto& [voice, system] = tracks;
    // The system track is the clock: a second of it passes with the
    // microphone paused.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_systemLevels.count() >= 50; }));
    EXPECT_EQ(m_voiceLevels.count(), 0u);

    m_voicePaused = false;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_voiceLevels.count() > 0; }));
    voice->stop();
    system->stop();
    m_writer->finish();
}

// The microphone's module unloaded mid-recording: its track reports the
// disconnection, the system track goes on and the file is finished whole.
TEST_F(CaptureTest, AMicrophoneRemovedMidRecordingIsReportedAndTheFileFinishes)
{
    BothTracks tracks;
    ASSERT_NO_FATAL_FAILURE(recordBothTones(tracks));
    auto& [voice, system] = tracks;
    ASSERT_TRUE(recorded(1));

    m_server.pactl({ QStringLiteral("unload-module"), m_server.microphoneModule() });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sawEvent<Health::DeviceDisconnected>(); }));
    const std::size_t systemBefore = m_systemLevels.count();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_systemLevels.count() >= systemBefore + 50; }));
    EXPECT_TRUE(recorded(3));
    voice->stop();
    system->stop();
    const QString path = m_writer->finish();

    EXPECT_EQ(decodeErrors(path), QByteArray());
    const auto systemTrack = decodeTrack(path, 1);
    const double seconds = static_cast<double>(systemTrack.size()) / 48000;
    EXPECT_GE(seconds, 3.0);
    EXPECT_EQ(strongestTone(window(systemTrack, seconds - 1.2, seconds - 0.2), { 440, 660, 880 }), 880);
    EXPECT_FALSE(sawEvent<Health::StreamDied>());
}

// A recording's microphone that goes away (its module unloaded) is
// replaced by another connected one, which the session names: the voice
// track goes on with what that one hears rather than in silence.
TEST_F(CaptureTest, AnotherMicrophoneStandsInForOneThatWentAway)
{
    m_server.pactl({ QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("source_name=mic2"),
        QStringLiteral("master=micsink.monitor"), QStringLiteral("source_properties=device.description=OtherMic") });
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 440, 0.5), QStringLiteral("micsink")));
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 880, 0.5), QStringLiteral("speakers")));
    const Devices::Device chosen { QStringLiteral("mic1"), QStringLiteral("TestMic") };
    const Devices::Device other { QStringLiteral("mic2"), QStringLiteral("OtherMic") };
    auto devices = std::make_unique<FakeDevices>(QList<Devices::Device> { chosen, other }, chosen);
    FakeDevices& shown = *devices;
    auto previous = Devices::replaceShared(std::move(devices));
    Session session(std::make_shared<PulseSessionFactory>(*m_connection));
    Configuration config;
    config.voiceDeviceID = chosen.uniqueId;
    config.recordSystemAudio = true;
    config.outputDirectory = QUrl::fromLocalFile(m_folder.path());
    config.filenamePrefix = QStringLiteral("Session");

    QFuture<void> started = session.start(config);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return started.isFinished(); }, std::chrono::seconds(15)));
    ASSERT_EQ(session.state().kind, State::recording);
    ASSERT_EQ(session.microphone(), chosen);
    const QString path = session.outputURL()->toLocalFile();
    const auto fragments = [&](int count) {
        return TestSupport::waitUntil([&] { return countBoxes(path, "moof") >= count; }, std::chrono::seconds(30));
    };
    ASSERT_TRUE(fragments(2));
    m_server.pactl({ QStringLiteral("unload-module"), m_server.microphoneModule() });
    shown.setDevices({ other });
    shown.setDefaultDevice(other);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return session.microphone() == other; }));
    EXPECT_EQ(session.lostMicrophone(), chosen);
    // The stand-in's stream may take a while to flow on a busy machine;
    // the track's last seconds are its.
    const int moved = countBoxes(path, "moof");
    ASSERT_TRUE(fragments(moved + 5));
    QFuture<QUrl> stopped = session.stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stopped.isFinished(); }, std::chrono::seconds(15)));
    Devices::replaceShared(std::move(previous));

    const auto samples = decodeTrack(path, 0);
    const double end = static_cast<double>(samples.size()) / 48000;
    ASSERT_GE(end, moved + 2.0);
    const auto last = window(samples, end - 1.5, end - 0.2);
    EXPECT_EQ(strongestTone(last, { 220, 330, 440, 660, 880 }), 440);
    EXPECT_NEAR(rmsLevel(last), -9.0, 1.0) << "the voice track goes on from the other microphone";
}

// The sound server ending mid-recording is an error of the microphone's
// track and an unexpected end of the system track; what was recorded is
// kept.
TEST_F(CaptureTest, TheServerEndingMidRecordingFailsBothTracksAndKeepsTheFile)
{
    BothTracks tracks;
    ASSERT_NO_FATAL_FAILURE(recordBothTones(tracks));
    auto& [voice, system] = tracks;
    ASSERT_TRUE(recorded(2));
    m_server.kill();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sawEvent<Health::RuntimeError>() && sawEvent<Health::StreamDied>(); }));
    EXPECT_FALSE(sawEvent<Health::DeviceDisconnected>());
    voice->stop();
    system->stop();
    const QString path = m_writer->finish();
    EXPECT_EQ(decodeErrors(path), QByteArray());
    for (double end : streamEnds(path)) {
        EXPECT_GE(end, 2.0);
    }
}

// A recording of the microphone and the default output, killed mid-way,
// keeps both tracks up to its last whole fragment.
TEST_F(CaptureTest, AKilledRecordingOfRealSourcesIsRecoveredWithBothTracks)
{
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 440, 0.5), QStringLiteral("micsink")));
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 880, 0.5), QStringLiteral("speakers")));
    expectKilledRecordingRecovers(m_folder.path(),
        { QStringLiteral("--folder"), m_folder.path(), QStringLiteral("--microphone"), QStringLiteral("mic1"),
            QStringLiteral("--system-audio"), QStringLiteral("--seconds"), QStringLiteral("60") });
}

// Without a sound server, or without an output to record, a start fails at
// once with a sentence saying so.
TEST(CaptureStartTest, FailsWithTheReasonWhenThereIsNothingToRecord)
{
    enum class Setting { noServer, noOutput };
    const struct {
        const char* name;
        Setting setting;
        bool voice;
        const char* message;
    } cases[] = {
        { "microphone, no server", Setting::noServer, true, "No audio server is running" },
        { "system audio, no server", Setting::noServer, false, "No audio server is running" },
        { "system audio, no output", Setting::noOutput, false, "No audio output to record from" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PrivateSoundServer> server;
        const QByteArray saved = qgetenv("PULSE_SERVER");
        if (c.setting == Setting::noServer) {
            qputenv("PULSE_SERVER", "unix:/nonexistent/orvanta-no-sound");
        } else {
            server.emplace(false);
            if (!server->started()) {
                continue;
            }
        }
        {
            QTemporaryDir folder;
            PulseConnection connection;
            FileWriter writer(folder.path(), QStringLiteral("Nothing"));
            writer.addTrack(TrackID { QStringLiteral("voice") }, { 1, 48000, 128000 });
            writer.addTrack(TrackID { QStringLiteral("system") }, { 2, 48000, 256000 });
            std::atomic<bool> paused = false;
            QString message;
            try {
                if (c.voice) {
                    VoiceBridge(connection, paused, writer, {}, std::nullopt).start(QStringLiteral("mic1"));
                } else {
                    SystemBridge(connection, paused, writer, {}, std::nullopt).start(QString());
                }
            } catch (const RecordingError& error) {
                message = error.message();
            }
            EXPECT_EQ(message, QString::fromLatin1(c.message));
            writer.cancel();
        }
        if (c.setting == Setting::noServer && saved.isEmpty()) {
            qunsetenv("PULSE_SERVER");
        } else if (c.setting == Setting::noServer) {
            qputenv("PULSE_SERVER", saved);
        }
    }
}

// A whole recording through the session: two seconds, a second's pause and
// two more seconds make a file of both tracks about four seconds long, the
// microphone's tone on "voice".
TEST_F(CaptureTest, ASessionRecordsBothTracksWithoutItsPause)
{
    ASSERT_TRUE(m_server.play(toneFile(m_folder.path(), 440, 0.25), QStringLiteral("micsink")));
    ASSERT_TRUE(m_server.playWithFfmpeg(880, 0.25));
    const Devices::Device microphone{QStringLiteral("mic1"), QStringLiteral("TestMic")};
    auto previous = Devices::replaceShared(std::make_unique<FakeDevices>(QList<Devices::Device>{microphone}, microphone));
    Session session(std::make_shared<PulseSessionFactory>(*m_connection));
    Configuration config;
    config.voiceDeviceID = QStringLiteral("SYSTEM_DEFAULT");
    config.recordSystemAudio = true;
    config.outputDirectory = QUrl::fromLocalFile(m_folder.path());
    config.filenamePrefix = QStringLiteral("Session");

    QFuture<void> started = session.start(config);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return started.isFinished(); }, std::chrono::seconds(15)));
    ASSERT_EQ(session.state().kind, State::recording);
    const QString path = session.outputURL()->toLocalFile();
    const auto fragments = [&](int count) {
        return TestSupport::waitUntil([&] { return countBoxes(path, "moof") >= count; }, std::chrono::seconds(30));
    };
    ASSERT_TRUE(fragments(2));
    session.pause();
    QElapsedTimer paused;
    paused.start();
    TestSupport::waitUntil([&] { return paused.elapsed() >= 1000; });
    session.resume();
    // Two more seconds from here: a pause that recorded on would make the
    // file a second longer.
    ASSERT_TRUE(fragments(countBoxes(path, "moof") + 2));
    QFuture<QUrl> stopped = session.stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stopped.isFinished(); }, std::chrono::seconds(15)));
    Devices::replaceShared(std::move(previous));

    ASSERT_EQ(stopped.result().toLocalFile(), path);
    EXPECT_EQ(session.state().kind, State::idle);
    EXPECT_FALSE(QFileInfo::exists(FileWriter::markerPath(path)));
    for (const int stream : {0, 1}) {
        const auto samples = decodeTrack(path, stream);
        const double seconds = static_cast<double>(samples.size()) / 48000;
        // With the pause counted the tracks would last five seconds or more.
        EXPECT_GE(seconds, 3.8) << stream;
        EXPECT_LE(seconds, 4.8) << stream;
        if (stream == 0)
            EXPECT_EQ(strongestTone(window(samples, 0.5, 3.5), {220, 330, 440, 660, 880}), 440);
    }
}

} // namespace
