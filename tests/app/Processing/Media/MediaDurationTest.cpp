#include "Processing/Media/MediaDuration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class MediaDurationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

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

} // namespace
