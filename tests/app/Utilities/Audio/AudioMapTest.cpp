#include "Utilities/Audio/AudioMap.h"

#include "Store/Files/LinkableArtefact.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

using TestSupport::makeMedia;
using TestSupport::tone;

Store::LinkableArtefact artefact(const QString& path)
{
    const QFileInfo info(path);
    Store::StoredArtefact stored;
    stored.binary = QUrl::fromLocalFile(path);
    stored.meta = QUrl::fromLocalFile(path + QStringLiteral(".meta"));
    stored.name = info.completeBaseName();
    stored.ext = info.suffix();
    return Store::LinkableArtefact(stored, path, path + QStringLiteral(".meta"), nullptr);
}

QStringList descriptions(const QList<Audio::TrackItem>& tracks)
{
    QStringList all;
    for (const Audio::TrackItem& track : tracks)
        all.append(track.description);
    return all;
}

class AudioMapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_dir = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // Each fixture is made the first time a test asks for it.
    static QString fixture(const char* name)
    {
        const QString path = s_dir->filePath(QString::fromLatin1(name));
        if (QFile::exists(path))
            return path;
        const QString file = QString::fromLatin1(name);
        const QStringList twoStreams{QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"),
            QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac")};
        const auto named = [](int stream, const QString& tag) {
            return QStringList{QStringLiteral("-metadata:s:a:%1").arg(stream), tag};
        };
        if (file == QLatin1String("recording.mkv")) // a recording whose streams carry titles
            makeMedia(tone(440, 2) + tone(0, 2) + twoStreams + named(0, QStringLiteral("title=Microphone"))
                    + named(1, QStringLiteral("title=System")),
                path);
        else if (file == QLatin1String("recording.m4a")) // MPEG-4 keeps the handler names only
            makeMedia(tone(440, 2) + tone(0, 2) + twoStreams + named(0, QStringLiteral("handler_name=Microphone"))
                    + named(1, QStringLiteral("handler_name=System")),
                path);
        else if (file == QLatin1String("unnamed.m4a"))
            makeMedia(tone(440, 2) + tone(0, 2) + twoStreams, path);
        else if (file == QLatin1String("tone.wav"))
            makeMedia(tone(440, 1), path);
        else if (file == QLatin1String("other tone.wav"))
            makeMedia(tone(660, 1), path);
        else if (file == QLatin1String("video.mp4"))
            makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("color=c=black:s=32x32:d=1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4")},
                path);
        else if (file == QLatin1String("notes.wav")) {
            QFile text(path);
            EXPECT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("words, not sound");
        } else {
            ADD_FAILURE() << "no fixture " << name;
        }
        return path;
    }

    static inline QTemporaryDir* s_dir = nullptr;
};

struct TwoTrackCase {
    const char* label;
    const char* file;
    QStringList descriptions;
};

class AudioMapTwoTracks : public AudioMapTest, public ::testing::WithParamInterface<TwoTrackCase> { };

TEST_P(AudioMapTwoTracks, NamesBothTracksOfTheFile)
{
    const QString path = fixture(GetParam().file);
    Audio::AudioMap map({artefact(path)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return map.isLoaded(); }));

    ASSERT_EQ(map.items().size(), 1);
    const Audio::AudioItem& item = map.items().first();
    EXPECT_TRUE(item.isCompatible);
    EXPECT_TRUE(map.isCompatible());
    EXPECT_EQ(item.binary, path);
    EXPECT_EQ(item.name, QFileInfo(path).completeBaseName());
    ASSERT_EQ(item.tracks.size(), 2);
    EXPECT_EQ(descriptions(item.tracks), GetParam().descriptions);
    EXPECT_NE(item.tracks.at(0).id, item.tracks.at(1).id) << "identifiers tell the tracks of one file apart";
    EXPECT_EQ(item.tracks.at(0).audioIndex, 0);
    EXPECT_EQ(item.tracks.at(1).audioIndex, 1);
    for (const Audio::TrackItem& track : item.tracks)
        EXPECT_EQ(track.helper.path, path);
    EXPECT_EQ(descriptions(map.tracks()), GetParam().descriptions);
}

INSTANTIATE_TEST_SUITE_P(Files, AudioMapTwoTracks,
    ::testing::Values(
        TwoTrackCase{"StreamTitles", "recording.mkv", {QStringLiteral("Microphone"), QStringLiteral("System")}},
        TwoTrackCase{"HandlerNames", "recording.m4a", {QStringLiteral("Microphone"), QStringLiteral("System")}},
        TwoTrackCase{"PlaceholderHandlerNames", "unnamed.m4a", {QString(), QString()}}),
    [](const ::testing::TestParamInfo<TwoTrackCase>& info) { return std::string(info.param.label); });

TEST_F(AudioMapTest, ItemsArriveInOrderAndAnUnreadableFileMakesTheMapIncompatible)
{
    const QStringList files{fixture("tone.wav"), fixture("notes.wav"), fixture("video.mp4"), fixture("other tone.wav")};
    QList<Store::LinkableArtefact> artefacts;
    for (const QString& file : files)
        artefacts.append(artefact(file));

    Audio::AudioMap map(artefacts);
    QList<qsizetype> seenSizes;
    int compatibilityChanges = 0;
    QObject::connect(&map, &Audio::AudioMap::itemsChanged, [&] { seenSizes.append(map.items().size()); });
    QObject::connect(&map, &Audio::AudioMap::isCompatibleChanged, [&] { ++compatibilityChanges; });
    EXPECT_TRUE(map.isCompatible()) << "compatible until a file fails";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return map.isLoaded(); }));

    EXPECT_EQ(seenSizes, (QList<qsizetype>{1, 2, 3, 4})) << "observers see the list grow item by item";
    EXPECT_EQ(compatibilityChanges, 1);
    EXPECT_FALSE(map.isCompatible());
    ASSERT_EQ(map.items().size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(map.items().at(i).binary, files.at(i)) << i;

    const Audio::AudioItem& notes = map.items().at(1);
    EXPECT_FALSE(notes.isCompatible);
    EXPECT_TRUE(notes.tracks.isEmpty());
    EXPECT_EQ(notes.name, QStringLiteral("notes")) << "a failed item still names its file";
    EXPECT_EQ(notes.ext, QStringLiteral("wav"));

    const Audio::AudioItem& video = map.items().at(2);
    EXPECT_TRUE(video.isCompatible) << "a video without sound is readable";
    EXPECT_TRUE(video.tracks.isEmpty());

    // Two single-track files: their tracks carry the same identifier, so they
    // compare equal although they are different tracks.
    const QList<Audio::TrackItem> tracks = map.tracks();
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_EQ(tracks.at(0), tracks.at(1));
    EXPECT_EQ(QSet<Audio::TrackItem>(tracks.begin(), tracks.end()).size(), 1);
    EXPECT_EQ(QSet<Audio::AudioItem>(map.items().begin(), map.items().end()).size(), 4);
}

TEST_F(AudioMapTest, AnEmptyListIsCompleteAtOnce)
{
    Audio::AudioMap map(QList<Store::LinkableArtefact>{});
    EXPECT_TRUE(map.isLoaded());
    EXPECT_TRUE(map.items().isEmpty());
    EXPECT_TRUE(map.tracks().isEmpty());
    EXPECT_TRUE(map.isCompatible());
}

TEST_F(AudioMapTest, AMapDestroyedWhileReadingStopsQuietly)
{
    const QString file = fixture("recording.mkv");
    QList<Store::LinkableArtefact> many;
    for (int i = 0; i < 50; ++i)
        many.append(artefact(file));
    auto map = std::make_unique<Audio::AudioMap>(many);
    map.reset();
    TestSupport::processPendingEvents();
    // Nothing is delivered to the destroyed map; a fresh one still loads.
    Audio::AudioMap again({artefact(file)});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return again.isLoaded(); }));
}

} // namespace
