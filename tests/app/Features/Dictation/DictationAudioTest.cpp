#include "Features/Dictation/Services/Capture.h"
#include "Features/Dictation/Services/VolumeService.h"
#include "Utilities/CoreAudio/PulseConnection.h"

#include "Sonari/VoiceModels.h"

#include "../../../libs/Sonari/EngineEvents.h"
#include "../Recording/SoundServerFixture.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using RecordingTest::PrivateSoundServer;

QStringList words(const QString& text)
{
    return text.toLower().remove(QRegularExpression(QStringLiteral("[^a-z ]"))).split(u' ', Qt::SkipEmptyParts);
}

// How many sink inputs (playing streams) the server has.
int playing(PrivateSoundServer& server)
{
    return static_cast<int>(
        server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}).count('\n'));
}

bool muted(PrivateSoundServer& server, const QString& sink)
{
    return server.pactl({QStringLiteral("get-sink-mute"), sink}).contains(QStringLiteral("yes"));
}

class DictationOverPulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.started())
            GTEST_SKIP() << "pulseaudio is not installed";
    }

    PrivateSoundServer server;
};

TEST_F(DictationOverPulse, CapturesTheSpokenWordsAtSixteenKilohertz)
{
    const QString sentence = QStringLiteral("Please send the weekly report to the whole team before noon.");
    QTemporaryDir folder;
    const QString speech = folder.filePath(QStringLiteral("speech.wav"));
    QProcess synthesiser;
    synthesiser.start(QStringLiteral("text2wave"),
        {QStringLiteral("-eval"), QStringLiteral("(voice_cmu_us_slt_arctic_hts)"), QStringLiteral("-F"),
            QStringLiteral("48000"), QStringLiteral("-o"), speech});
    synthesiser.write(sentence.toUtf8());
    synthesiser.closeWriteChannel();
    ASSERT_TRUE(synthesiser.waitForFinished(180'000));
    ASSERT_GT(QFileInfo(speech).size(), 44) << "text2wave (festival) made no speech";
    const double seconds = double(QFileInfo(speech).size() - 44) / (48000 * 2);

    PulseConnection connection;
    Dictation::Capture capture(Devices::Device{QStringLiteral("mic1"), QStringLiteral("TestMic")}, connection);
    ASSERT_TRUE(capture.start()) << "the microphone delivered nothing";
    ASSERT_TRUE(server.play(speech, QStringLiteral("micsink")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return playing(server) == 0; }, std::chrono::seconds(60)));
    const std::vector<float> samples = capture.stop();

    const double captured = double(samples.size()) / Dictation::Capture::sampleRate;
    EXPECT_GE(captured, seconds * 0.95);
    EXPECT_LE(captured, seconds + 5.0) << "more than the speech and the start-up around it";

    const auto engine = Sonari::VoiceModels::appleTranscription().engine(Sonari::VoiceLanguage::en, {});
    const Collected run = collect(engine.transcribe(samples));
    ASSERT_EQ(run.error, nullptr) << Core::messageOf(run.error).toStdString();
    const QStringList heard = words(run.text());
    const QStringList said = words(sentence);
    qsizetype found = 0;
    for (const QString& word : said)
        found += heard.contains(word) ? 1 : 0;
    EXPECT_GE(found * 10, said.size() * 7) << run.text().toStdString();
}

TEST_F(DictationOverPulse, MutesEveryOutputAndGivesBackOnlyWhatItMuted)
{
    for (const QString& sink : {QStringLiteral("dictation_a"), QStringLiteral("dictation_b")})
        server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
            QStringLiteral("sink_name=") + sink});
    server.pactl({QStringLiteral("set-sink-mute"), QStringLiteral("dictation_b"), QStringLiteral("1")});

    PulseConnection connection;
    Dictation::VolumeService service(std::make_shared<Dictation::PulseOutputMute>(connection));
    service.makeSureMuted();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return muted(server, "dictation_a") && muted(server, "speakers"); }));
    EXPECT_TRUE(muted(server, QStringLiteral("dictation_b")));

    service.makeSureUnmuted();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !muted(server, "dictation_a") && !muted(server, "speakers"); }));
    EXPECT_TRUE(muted(server, QStringLiteral("dictation_b"))) << "the user's own mute was lifted";
}

} // namespace
