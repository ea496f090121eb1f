/*
 * Loads real media files through Audio::AudioMap and checks the items and tracks it reports. The
 * fixtures are generated once per suite, and source() turns a path into the entry the map takes.
 * Loading goes on after the constructor returns, so tests connect to the signals first and then
 * wait for isLoaded() before they look at items. Between them the cases cover track names,
 * unreadable files, equality of tracks, an empty list and a map destroyed early.
 */
#include "Utilities/Audio/AudioMap.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/SuiteFiles.h"
#include "TestSupport/WaitUntil.h"

#include <QFileInfo>
#include <QSet>

#include <gmock/gmock.h>

#include <map>
#include <memory>

namespace {

using TestSupport::tone;

Audio::AudioMap::Source source(const QString& path)
{
    // The complete base name runs up to the last dot, so "other tone.wav" gives "other tone" and
    // "wav".
    const QFileInfo info(path);
    return {info.completeBaseName(), info.suffix(), path};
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
    static void SetUpTestSuite()
    {
        using TestSupport::SuiteFiles;
        // Two inputs, mapped one by one: without the explicit maps ffmpeg would pick a single
        // audio stream for the output, and the file would have one track.
        const QStringList twoStreams = tone(440, 2) + tone(0, 2)
            + QStringList{QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
                QStringLiteral("-c:a"), QStringLiteral("aac")};
        // The stream number counts audio streams from 0, so named(1, "title=System") yields
        // "-metadata:s:a:1" followed by "title=System" and tags the second tone.
        const auto named = [](int stream, const QString& tag) {
            return QStringList{QStringLiteral("-metadata:s:a:%1").arg(stream), tag};
        };
        s_fixtures = std::make_unique<SuiteFiles>(std::map<QString, SuiteFiles::Maker>{
            // a recording whose streams carry titles
            {QStringLiteral("recording.mkv"),
                SuiteFiles::media(twoStreams + named(0, QStringLiteral("title=Microphone"))
                    + named(1, QStringLiteral("title=System")))},
            // MPEG-4 keeps the handler names only
            {QStringLiteral("recording.m4a"),
                SuiteFiles::media(twoStreams + named(0, QStringLiteral("handler_name=Microphone"))
                    + named(1, QStringLiteral("handler_name=System")))},
            {QStringLiteral("unnamed.m4a"), SuiteFiles::media(twoStreams)},
            {QStringLiteral("tone.wav"), SuiteFiles::media(tone(440, 1))},
            {QStringLiteral("other tone.wav"), SuiteFiles::media(tone(660, 1))},
            {QStringLiteral("video.mp4"),
                SuiteFiles::media({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("color=c=black:s=32x32:d=1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4")})},
            {QStringLiteral("notes.wav"), SuiteFiles::bytes("words, not sound")},
        });
    }
    static void TearDownTestSuite() { s_fixtures.reset(); }

    static QString fixture(const char* name) { return s_fixtures->path(QString::fromLatin1(name)); }

    // Shared by the tests of one suite. The parameterized class below forms a suite of its own, so
    // the set-up runs again for it and replaces what the tear-down released.
    static inline std::unique_ptr<TestSupport::SuiteFiles> s_fixtures;
};

// One file and the track descriptions expected from it, in stream order. The label becomes part of
// the test's name, so it must be unique and made of letters, digits or underscores.
struct TwoTrackCase {
    const char* label;
    const char* file;
    QStringList descriptions;
};

class AudioMapTwoTracks : public AudioMapTest, public ::testing::WithParamInterface<TwoTrackCase> { };

TEST_P(AudioMapTwoTracks, NamesBothTracksOfTheFile)
{
    const QString path = fixture(GetParam().file);
    Audio::AudioMap map({source(path)});
    // Fatal on failure, because first() below needs an item to be there.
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
    // The map's own track list is checked as well; with a single file it must equal the list of
    // that item.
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
    QList<Audio::AudioMap::Source> sources;
    for (const QString& file : files)
        sources.append(source(file));

    Audio::AudioMap map(sources);
    QList<qsizetype> seenSizes;
    int compatibilityChanges = 0;
    // Connected after construction, yet all four sizes are expected below: the first item must not
    // be delivered before control returns to the event loop.
    QObject::connect(&map, &Audio::AudioMap::itemsChanged, [&] { seenSizes.append(map.items().size()); });
    QObject::connect(&map, &Audio::AudioMap::isCompatibleChanged, [&] { ++compatibilityChanges; });
    EXPECT_TRUE(map.isCompatible()) << "compatible until a file fails";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return map.isLoaded(); }));

    EXPECT_EQ(seenSizes, (QList<qsizetype>{1, 2, 3, 4})) << "observers see the list grow item by item";
    // Only notes.wav fails, so the flag goes from true to false once, and the readable files after
    // it do not turn it back.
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
    // The four files give 1, 0, 0 and 1 tracks, so two remain in the joined list.
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_EQ(tracks.at(0), tracks.at(1));
    // The set keeps one of the two, so the hash has to agree with that equality. Anything keyed by
    // track alone would merge tracks of different files, while the four items below stay distinct.
    EXPECT_EQ(QSet<Audio::TrackItem>(tracks.begin(), tracks.end()).size(), 1);
    EXPECT_EQ(QSet<Audio::AudioItem>(map.items().begin(), map.items().end()).size(), 4);
}

TEST_F(AudioMapTest, AnEmptyListIsCompleteAtOnce)
{
    Audio::AudioMap map(QList<Audio::AudioMap::Source>{});
    // Checked without waiting: no item will ever arrive to complete the map, so it has to count as
    // loaded from the start.
    EXPECT_TRUE(map.isLoaded());
    EXPECT_TRUE(map.items().isEmpty());
    EXPECT_TRUE(map.tracks().isEmpty());
    EXPECT_TRUE(map.isCompatible());
}

TEST_F(AudioMapTest, AMapDestroyedWhileReadingStopsQuietly)
{
    const QString file = fixture("recording.mkv");
    QList<Audio::AudioMap::Source> many;
    // Fifty entries for the same file make it likely that reading is still under way when the map
    // goes.
    for (int i = 0; i < 50; ++i)
        many.append(source(file));
    auto map = std::make_unique<Audio::AudioMap>(many);
    map.reset();
    // Runs what was queued before the map was destroyed, so that a late delivery would surface
    // here and not in some later test.
    TestSupport::processPendingEvents();
    // Nothing is delivered to the destroyed map; a fresh one still loads.
    Audio::AudioMap again({source(file)});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return again.isLoaded(); }));
}

} // namespace
