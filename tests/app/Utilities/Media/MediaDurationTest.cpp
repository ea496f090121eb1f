#include "Utilities/Media/MediaDuration.h"
#include "Utilities/Media/MediaInput.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>

#include <sys/stat.h>

namespace {

class MediaDurationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // `bytes` of nothing under `name`, taking no room on the disk: what a
    // damaged or hostile medium can look like to the probe.
    QString sparse(const QString& name, qint64 bytes)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(bytes));
        return path(name);
    }

    // A sine tone of `seconds`, encoded as the extension of `name` asks.
    QString tone(const QString& name, double seconds)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-ar"),
                QStringLiteral("16000"), path(name)});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        return path(name);
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(MediaDurationTest, MeasuresATwoSecondTone)
{
    const auto wav = Media::extractDuration(tone(QStringLiteral("tone.wav"), 2));
    ASSERT_TRUE(wav.has_value());
    EXPECT_NEAR(*wav, 2.0, 0.01);

    const auto m4a = Media::extractDuration(tone(QStringLiteral("tone.m4a"), 2));
    ASSERT_TRUE(m4a.has_value());
    EXPECT_NEAR(*m4a, 2.0, 0.1);
}

TEST_F(MediaDurationTest, NamesThatLookLikeProtocolsAreStillFiles)
{
    const QString plain = tone(QStringLiteral("tone.wav"), 1);
    const QString odd = path(QStringLiteral("concat:tone.wav"));
    ASSERT_TRUE(QFile::copy(plain, odd));
    const auto seconds = Media::extractDuration(odd);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 1.0, 0.01);
}

TEST_F(MediaDurationTest, AnswersNothingForWhatIsNoMedia)
{
    QFile text(path(QStringLiteral("notes.wav")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are words, not sound");
    text.close();
    EXPECT_FALSE(Media::extractDuration(text.fileName()).has_value());
    EXPECT_FALSE(Media::extractDuration(path(QStringLiteral("missing.wav"))).has_value());
    EXPECT_FALSE(Media::extractDuration(path(QString())).has_value());

    // A pipe would block a reader that waits for data: it is never opened.
    const QString fifo = path(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(Media::extractDuration(fifo).has_value());
}

// A medium the probe would search for as long as it is large (2 GiB of
// nothing named ".mp3" kept it busy without end, holding what it read) is
// given up at the limits with the reason, soon, whichever limit comes first.
TEST_F(MediaDurationTest, AMediumThatKeepsTheProbeReadingIsGivenUpAtItsLimits)
{
    using namespace std::chrono_literals;
    const QString huge = sparse(QStringLiteral("huge.mp3"), qint64(2) << 30);
    struct Case {
        const char* name;
        Media::ProbeLimits limits;
        QStringList why; // any of them: the limit met first depends on the machine's pace
    };
    const Case cases[] = {
        {"the default limits", {},
            {QStringLiteral("of it were read without finding its sound"),
                QStringLiteral("reading it took longer than 10 seconds")}},
        {"a short deadline", {300ms, qint64(1) << 40}, {QStringLiteral("reading it took longer than 0.3 seconds")}},
        {"a small read budget", {60s, qint64(4) << 20}, {QStringLiteral("4.00 MiB of it were read")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        try {
            (void)Media::measureDuration(huge, c.limits);
            ADD_FAILURE() << "the probe was not given up";
        } catch (const Media::ProbeLimitError& error) {
            EXPECT_TRUE(error.userMessage().startsWith(QStringLiteral("“huge.mp3” cannot be opened as media: ")))
                << qPrintable(error.userMessage());
            EXPECT_TRUE(std::any_of(c.why.begin(), c.why.end(),
                [&](const QString& why) { return error.userMessage().contains(why); }))
                << qPrintable(error.userMessage());
        }
        // Generous for a loaded machine; without the limits it ran for minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::min<std::chrono::milliseconds>(c.limits.deadline + 20s, 30s));
    }
    EXPECT_FALSE(Media::extractDuration(huge).has_value()) << "the lists that only show durations show none";
}

// The limits bind only the opening: a player reads the file's packets far
// past the read budget the opening had.
TEST_F(MediaDurationTest, TheLimitsEndWithTheOpening)
{
    // Far longer than what opening it reads ahead.
    const QString medium = tone(QStringLiteral("tone.m4a"), 60);
    qint64 openingReads = 0;
    {
        const Media::Input probe = Media::openInput(medium);
        ASSERT_TRUE(probe);
        openingReads = probe->pb->bytes_read;
    }
    // Just what the opening reads: one byte more and it would be given up.
    const Media::Input input
        = Media::openInputWithin(medium, {Media::ProbeLimits::defaultDeadline, openingReads});
    ASSERT_TRUE(input);
    AVPacket* packet = av_packet_alloc();
    int packets = 0;
    int end = 0;
    while ((end = av_read_frame(input.get(), packet)) >= 0) {
        ++packets;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    EXPECT_EQ(end, AVERROR_EOF) << "the file is read to its end";
    EXPECT_GT(input->pb->bytes_read, 2 * openingReads) << "the reads went on past the budget";
    EXPECT_GE(packets, 60 * 16000 / 1024) << "every frame of the minute";
}

} // namespace
