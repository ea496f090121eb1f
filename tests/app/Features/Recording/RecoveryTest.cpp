#include "Features/Recording/Services/FileWriter.h"

#include "RecordingFixtures.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Recording;
using namespace RecordingTest;

namespace {

// A finished recording of `seconds` in `folder`.
QString makeRecording(const QString& folder, double seconds = 3)
{
    FileWriter writer(folder, QStringLiteral("Crashed"));
    writer.addTrack(TrackID { QStringLiteral("voice") }, { 1, 48000, 128000 });
    writer.addTrack(TrackID { QStringLiteral("system") }, { 2, 48000, 256000 });
    for (int i = 0; i < std::lround(seconds * 100); ++i) {
        for (const char* track : { "voice", "system" }) {
            const int channels = qstrcmp(track, "voice") == 0 ? 1 : 2;
            const auto tone = makeTone(QString::fromLatin1(track), channels, 440, 480LL * i, 480, 5s + i * 10ms);
            writer.write(tone.chunk);
        }
    }
    return writer.finish();
}

void leaveMarker(const QString& path)
{
    QFile marker(FileWriter::markerPath(path));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
}

} // namespace

// A crash inside the last fragment: recovery cuts the file back to the end
// of the fragment before, which then decodes cleanly.
TEST(Recovery, ATornLastFragmentIsCutBackToThePreviousOne)
{
    QTemporaryDir folder;
    // Fragments end near 1, 2 and 3 s; the last holds the final half second.
    const QString path = makeRecording(folder.path(), 3.5);
    const auto boxes = topLevelBoxes(path);
    std::vector<Box> mdats;
    for (const Box& box : boxes) {
        if (box.type == "mdat")
            mdats.push_back(box);
    }
    ASSERT_GE(mdats.size(), 2u);
    const Box last = mdats.back();
    const qint64 previousEnd = mdats[mdats.size() - 2].end;
    ASSERT_TRUE(QFile::resize(path, (last.offset + last.end) / 2));
    leaveMarker(path);

    FileWriter::recover(folder.path());

    EXPECT_EQ(QFileInfo(path).size(), previousEnd);
    EXPECT_FALSE(QFile::exists(FileWriter::markerPath(path)));
    EXPECT_EQ(decodeErrors(path), QByteArray());
    const auto ends = streamEnds(path);
    ASSERT_EQ(ends.size(), 2u);
    for (double end : ends) {
        EXPECT_NEAR(end, 3.0, 0.1);
    }
}

// What recovery does with a file depends on its marker and on how much of
// it is whole.
TEST(Recovery, KeepsWholeFragmentsRemovesEmptyFilesAndLeavesUnmarkedOnes)
{
    enum class Cut { headerOnly, insideHeader, none };
    const struct {
        const char* name;
        Cut cut;
        bool marker;
        bool fileRemains;
        bool unchanged;
    } cases[] = {
        { "header only, marked", Cut::headerOnly, true, false, false },
        { "torn header, marked", Cut::insideHeader, true, false, false },
        { "header only, unmarked", Cut::headerOnly, false, true, true },
        { "finished, marked", Cut::none, true, true, true },
        { "finished, unmarked", Cut::none, false, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = makeRecording(folder.path());
        const auto boxes = topLevelBoxes(path);
        qint64 moovEnd = 0;
        for (const Box& box : boxes) {
            if (box.type == "moov")
                moovEnd = box.end;
        }
        ASSERT_GT(moovEnd, 0);
        if (c.cut != Cut::none) {
            ASSERT_TRUE(QFile::resize(path, c.cut == Cut::headerOnly ? moovEnd : moovEnd - 10));
        }
        const qint64 sizeBefore = QFileInfo(path).size();
        if (c.marker) {
            leaveMarker(path);
        }

        FileWriter::recover(folder.path());

        EXPECT_EQ(QFile::exists(path), c.fileRemains);
        if (c.unchanged) {
            EXPECT_EQ(QFileInfo(path).size(), sizeBefore);
        }
        EXPECT_FALSE(QFile::exists(FileWriter::markerPath(path)));
    }
}

// A file recovery kept waits for its user until settled, across any number
// of recoveries; one it removed, or one that is gone, is not waited for.
TEST(Recovery, AKeptFileStaysRecoveredUntilSettled)
{
    QTemporaryDir folder;
    const QString kept = makeRecording(folder.path());
    leaveMarker(kept);
    const QString finished = QDir(folder.path()).filePath(QStringLiteral("Finished.mp4"));
    ASSERT_TRUE(QFile::copy(kept, finished));
    const QString empty = QDir(folder.path()).filePath(QStringLiteral("Empty.mp4"));
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    leaveMarker(empty);

    FileWriter::recover(folder.path());
    EXPECT_EQ(FileWriter::recovered(folder.path()), QStringList{kept});
    // A second start recovers nothing new and forgets nothing.
    FileWriter::recover(folder.path());
    EXPECT_EQ(FileWriter::recovered(folder.path()), QStringList{kept});
    EXPECT_TRUE(QFile::exists(kept));

    FileWriter::settleRecovered(kept);
    EXPECT_TRUE(FileWriter::recovered(folder.path()).isEmpty());
    EXPECT_TRUE(QFile::exists(kept));

    // The user removed the file meanwhile: its word goes with it.
    leaveMarker(kept);
    FileWriter::recover(folder.path());
    ASSERT_TRUE(QFile::remove(kept));
    EXPECT_TRUE(FileWriter::recovered(folder.path()).isEmpty());
    EXPECT_FALSE(QFile::exists(FileWriter::recoveredMarkerPath(kept)));
}

// The test program records in real time through ring, drain and writer; a
// recording killed mid-way keeps what its whole fragments hold.
TEST(Recovery, AKilledRecordingIsRecoveredWithBothTracks)
{
    QTemporaryDir folder;
    expectKilledRecordingRecovers(folder.path(),
        { QStringLiteral("--synthetic"), QStringLiteral("--folder"), folder.path(), QStringLiteral("--seconds"), QStringLiteral("60") });
}
