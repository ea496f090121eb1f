// The built application's speaker detection on a machine that cannot reach
// the speaker models' addresses: a done job without speakers opened by its
// link, "Run Speaker Detection" pressed in the speakers sidebar, and the
// job's record read back from disk. The desktop's web proxy is an address on
// this machine where nothing answers, so nothing leaves the machine and every
// download fails as it does offline.

#include "StoredJob.h"

#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class SpeakerDetectionRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
        ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        const QByteArray unreachable = "http://127.0.0.1:" + QByteArray::number(probe.serverPort());
        probe.close();
        for (const char* name : {"http_proxy", "https_proxy", "no_proxy"}) {
            m_previous.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            if (QByteArrayView(name) == "no_proxy")
                qunsetenv(name);
            else
                qputenv(name, unreachable);
        }
        m_job = writeDoneJob(m_app.home(), QStringLiteral("Interview"),
            {{0, 3000, QStringLiteral("Good morning everyone")}, {3000, 7000, QStringLiteral("Here is the plan")}});
    }

    void TearDown() override
    {
        for (const auto& [name, value] : m_previous) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
    WrittenJob m_job;
    QList<std::pair<const char*, std::optional<QByteArray>>> m_previous;
};

// Without the speaker models and without a way to fetch them, the user is
// not asked to throw the transcript away: the window says why speaker
// detection cannot run and what to do, and the job stays as it was.
TEST_F(SpeakerDetectionRunTest, WithoutTheModelsAndOfflineTheTranscriptStaysAndTheWindowSaysWhy)
{
    const QString before = storedSegmentRecords(m_job.directory);
    ASSERT_FALSE(before.isEmpty());
    QString error;
    ASSERT_TRUE(m_app.start({QStringLiteral("orvanta://open?id=") + m_job.id}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Interview \u2014 Orvanta"), 60s))
        << m_app.mappedWindowTitles().join(" | ").toStdString() << "\n"
        << m_app.output().toStdString();
    ASSERT_TRUE(m_app.passWelcome(&error)) << error.toStdString();
    ASSERT_TRUE(m_app.drive({"wait|Good morning everyone|list item", "click|Speakers|push button",
                                "press|Run Speaker Detection|push button", "wait|The speaker models are not available.",
                                "gone|Re-run Transcription?"},
        &error))
        << error.toStdString() << "\n"
        << m_app.log().toStdString();
    const std::optional<QString> message = m_app.read(QStringLiteral("reads|The transcript has not been changed"));
    ASSERT_TRUE(message.has_value()) << m_app.log().toStdString();
    EXPECT_TRUE(message->contains(QStringLiteral("Unable to download"))) << message->toStdString();
    EXPECT_TRUE(message->contains(QStringLiteral("diar_streaming_sortformer_4spk-v2.onnx"))) << message->toStdString();
    EXPECT_TRUE(message->contains(m_app.filePath(QStringLiteral("data/Sonari/sortformer")))) << message->toStdString();

    // Closed, the message leaves its reason under the button, and the
    // transcript is the one the job had.
    ASSERT_TRUE(m_app.drive(
        {"press|OK|push button", "gone|The speaker models are not available.", "wait|Good morning everyone|list item"},
        &error))
        << error.toStdString();
    EXPECT_TRUE(m_app.read(QStringLiteral("reads|The speaker models are not available:")).has_value());
    EXPECT_EQ(storedSegmentRecords(m_job.directory), before);
    EXPECT_EQ(m_app.terminate(), 0);
    EXPECT_EQ(storedSegmentRecords(m_job.directory), before);
}

} // namespace
