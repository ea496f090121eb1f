#include "Utilities/Media/MediaStreams.h"

#include "TestSupport/MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

using TestSupport::makeMedia;
using TestSupport::tone;

QString tagValue(const Media::AudioStream& stream, const char* key)
{
    for (const auto& [name, value] : stream.tags) {
        if (name == QLatin1String(key))
            return value;
    }
    return {};
}

class MediaStreamsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

TEST_F(MediaStreamsTest, ListsAudioStreamsBesideVideoWithTheirNumbersAndNames)
{
    // A video stream first, then two audio streams, as a screen recording
    // with a microphone and the system's sound holds them.
    const QString file = path("meeting.mp4");
    ASSERT_TRUE(makeMedia(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("color=c=black:s=32x32:d=2")}
            + tone(440, 2) + tone(660, 2)
            + QStringList{QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
                QStringLiteral("-map"), QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-metadata:s:a:0"),
                QStringLiteral("handler_name=Microphone"), QStringLiteral("-metadata:s:a:1"),
                QStringLiteral("title=System")},
        file));

    const std::optional<Media::StreamInventory> inventory = Media::probeStreams(file);
    ASSERT_TRUE(inventory);
    ASSERT_EQ(inventory->audio.size(), 2);
    const Media::AudioStream& microphone = inventory->audio.at(0);
    const Media::AudioStream& system = inventory->audio.at(1);
    EXPECT_EQ(microphone.index, 1);
    EXPECT_EQ(microphone.audioIndex, 0);
    EXPECT_EQ(microphone.trackId, 2) << "MPEG-4 track numbers count the video track";
    EXPECT_EQ(microphone.name, QStringLiteral("Microphone"));
    EXPECT_EQ(tagValue(microphone, "handler_name"), QStringLiteral("Microphone"));
    EXPECT_EQ(system.index, 2);
    EXPECT_EQ(system.audioIndex, 1);
    EXPECT_EQ(system.trackId, 3);
    // MPEG-4 keeps no stream title: the muxer's placeholder handler name is
    // no name.
    EXPECT_EQ(tagValue(system, "handler_name"), QStringLiteral("SoundHandler"));
    EXPECT_EQ(system.name, QString());
    ASSERT_TRUE(inventory->durationSeconds);
    EXPECT_NEAR(*inventory->durationSeconds, 2.0, 0.1);
}

TEST_F(MediaStreamsTest, TitlesWinAndStreamsWithoutIdentifiersAreNumberedByPosition)
{
    const QString file = path("two titles.mkv");
    ASSERT_TRUE(makeMedia(tone(440, 1) + tone(660, 1)
            + QStringList{QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
                QStringLiteral("-c:a"), QStringLiteral("flac"), QStringLiteral("-metadata:s:a:0"),
                QStringLiteral("title=Mic 1"), QStringLiteral("-metadata:s:a:0"), QStringLiteral("handler_name=Other"),
                QStringLiteral("-metadata:s:a:1"), QStringLiteral("title=System")},
        file));
    const std::optional<Media::StreamInventory> inventory = Media::probeStreams(file);
    ASSERT_TRUE(inventory);
    ASSERT_EQ(inventory->audio.size(), 2);
    EXPECT_EQ(inventory->audio.at(0).name, QStringLiteral("Mic 1"));
    EXPECT_EQ(inventory->audio.at(1).name, QStringLiteral("System"));
    EXPECT_EQ(inventory->audio.at(0).trackId, 1);
    EXPECT_EQ(inventory->audio.at(1).trackId, 2);
}

TEST_F(MediaStreamsTest, NoMediaIsNoInventoryAndSilentVideoHasNoAudio)
{
    QFile text(path("notes.m4a"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("words, not sound");
    text.close();
    EXPECT_FALSE(Media::probeStreams(text.fileName()));
    EXPECT_FALSE(Media::probeStreams(path("missing.wav")));
    EXPECT_FALSE(Media::probeStreams(m_dir.path())) << "a folder is no file";

    const QString video = path("video.mp4");
    ASSERT_TRUE(
        makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=black:s=32x32:d=1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4")},
            video));
    const std::optional<Media::StreamInventory> inventory = Media::probeStreams(video);
    ASSERT_TRUE(inventory);
    EXPECT_TRUE(inventory->audio.isEmpty());
}

} // namespace
