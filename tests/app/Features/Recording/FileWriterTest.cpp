#include "Features/Recording/Models/RecordingError.h"
#include "Features/Recording/Services/FileWriter.h"

#include "RecordingFixtures.h"
#include "TestSupport/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <barrier>
#include <csignal>
#include <functional>
#include <span>
#include <thread>

#include <sys/resource.h>

using namespace Recording;
using namespace RecordingTest;

namespace {

const TrackID voice { QStringLiteral("voice") };
const TrackID systemTrack { QStringLiteral("system") };
constexpr int chunkFrames = 480; // 10 ms
constexpr std::chrono::nanoseconds chunkLength = 10ms;
// Capture times start far from zero, as monotonic clocks do.
constexpr std::chrono::nanoseconds t0 = 1000s;

class FileWriterTest : public ::testing::Test {
protected:
    std::unique_ptr<FileWriter> makeWriter(const QString& prefix = QStringLiteral("Recording"))
    {
        auto writer = std::make_unique<FileWriter>(folder.path(), prefix, std::nullopt, RecordingRoom {}, [this] { return wall; });
        writer->addTrack(voice, { 1, 48000, 128000 });
        writer->addTrack(systemTrack, { 2, 48000, 256000 });
        return writer;
    }

    // Writes 10 ms chunks of `track` captured from `from` to `to` seconds.
    static void writeTone(FileWriter& writer, const TrackID& track, double from, double to,
        std::chrono::nanoseconds offset = 0ns)
    {
        const int channels = track == voice ? 1 : 2;
        for (int i = static_cast<int>(std::lround(from * 100)); i < std::lround(to * 100); ++i) {
            const auto tone = makeTone(track.rawValue, channels, track == voice ? 440 : 660, 480LL * i, chunkFrames,
                t0 + offset + i * chunkLength);
            writer.write(tone.chunk);
        }
    }

    // Both sources in step, 10 ms at a time, from `from` to `to` seconds.
    static void writeBoth(FileWriter& writer, double from, double to)
    {
        for (int i = static_cast<int>(std::lround(from * 100)); i < std::lround(to * 100); ++i) {
            writeTone(writer, voice, i / 100.0, (i + 1) / 100.0);
            writeTone(writer, systemTrack, i / 100.0, (i + 1) / 100.0);
        }
    }

    static QJsonArray streams(const QString& path)
    {
        return TestSupport::ffprobe(path, QStringLiteral("stream=codec_name,sample_rate,channels,bit_rate,duration:stream_tags=handler_name"))
            .value(QStringLiteral("streams"))
            .toArray();
    }

    static double duration(const QJsonArray& streams, int index)
    {
        return streams.at(index).toObject().value(QStringLiteral("duration")).toString().toDouble();
    }

    // Both tracks last `seconds` and decode without complaint.
    static void expectBothTracksLast(const QString& path, double seconds)
    {
        const QJsonArray found = streams(path);
        ASSERT_EQ(found.size(), 2);
        EXPECT_NEAR(duration(found, 0), seconds, 0.1);
        EXPECT_NEAR(duration(found, 1), seconds, 0.1);
        EXPECT_EQ(decodeErrors(path), QByteArray());
    }

    // The 100-ms windows of `track` from `from` to `to` seconds that do not
    // hold its tone.
    static std::vector<double> silentWindows(const QString& path, int track, double hertz, double from, double to)
    {
        const auto samples = TestSupport::decodeTrack(path, track);
        std::vector<double> silent;
        for (double at = from; at + 0.1 <= to + 1e-9; at += 0.1) {
            const auto begin = std::min(samples.size(), static_cast<std::size_t>(at * 48000));
            const auto end = std::min(samples.size(), static_cast<std::size_t>((at + 0.1) * 48000));
            const std::span<const float> part(samples.data() + begin, end - begin);
            // A tone of amplitude 0.5 has a power near 0.06 here.
            if (part.empty() || TestSupport::tonePower(part, 1, hertz) < 0.01)
                silent.push_back(at);
        }
        return silent;
    }

    QTemporaryDir folder;
    // When chunks arrive; it stands still unless a test moves it.
    std::chrono::nanoseconds wall { 0 };
};

// Two capture threads in step, as two sources deliver: the file has both
// tracks as declared, fragments of about a second, and no marker once done.
TEST_F(FileWriterTest, TwoSourcesFromTwoThreadsMakeTwoAacTracks)
{
    auto writer = makeWriter();
    std::barrier step(2);
    const auto feed = [&](const TrackID& track) {
        for (int i = 0; i < 300; ++i) {
            writeTone(*writer, track, i / 100.0, (i + 1) / 100.0);
            step.arrive_and_wait();
        }
    };
    std::jthread voiceThread(feed, voice);
    std::jthread systemThread(feed, systemTrack);
    voiceThread.join();
    systemThread.join();
    const QString path = writer->finish();

    EXPECT_EQ(path, folder.filePath(QStringLiteral("Recording.mp4")));
    EXPECT_FALSE(QFile::exists(FileWriter::markerPath(path)));
    const QJsonArray found = streams(path);
    ASSERT_EQ(found.size(), 2);
    const struct {
        const char* handler;
        int channels;
        double bitRate;
    } expected[] = { { "voice", 1, 128000 }, { "system", 2, 256000 } };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].handler);
        const QJsonObject stream = found.at(i).toObject();
        EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
        EXPECT_EQ(stream.value(QStringLiteral("channels")).toInt(), expected[i].channels);
        EXPECT_EQ(stream.value(QStringLiteral("tags")).toObject().value(QStringLiteral("handler_name")).toString(),
            QString::fromLatin1(expected[i].handler));
        EXPECT_NEAR(stream.value(QStringLiteral("bit_rate")).toString().toDouble(), expected[i].bitRate, expected[i].bitRate * 0.15);
        EXPECT_NEAR(duration(found, i), 3.0, 0.1);
    }
    const int fragments = countBoxes(path, "moof");
    EXPECT_GE(fragments, 2);
    EXPECT_LE(fragments, 4);
    EXPECT_EQ(decodeErrors(path), QByteArray());
}

TEST_F(FileWriterTest, ATakenNameGetsTheNextFreeCounter)
{
    const struct {
        QStringList existing;
        const char* chosen;
    } cases[] = {
        { {}, "P.mp4" },
        { { QStringLiteral("P.mp4") }, "P 1.mp4" },
        { { QStringLiteral("P.mp4"), QStringLiteral("P 1.mp4") }, "P 2.mp4" },
        { { QStringLiteral("P 1.mp4") }, "P.mp4" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        QTemporaryDir dir;
        for (const QString& name : c.existing) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        FileWriter writer(dir.path(), QStringLiteral("P"));
        EXPECT_EQ(writer.outputPath(), dir.filePath(QString::fromLatin1(c.chosen)));
        EXPECT_TRUE(QFile::exists(FileWriter::markerPath(writer.outputPath())));
        writer.cancel();
        EXPECT_FALSE(QFile::exists(writer.outputPath()));
        EXPECT_FALSE(QFile::exists(FileWriter::markerPath(writer.outputPath())));
        for (const QString& name : c.existing)
            EXPECT_TRUE(QFile::exists(dir.filePath(name)));
    }
}

TEST_F(FileWriterTest, TracksAreDeclaredOnceAndOnlyBeforeWriting)
{
    FileWriter writer(folder.path(), QStringLiteral("Recording"));
    writer.addTrack(voice, { 1, 48000, 128000 });
    writer.addTrack(voice, { 2, 48000, 256000 }); // ignored: the first settings hold

    // A write to a track never declared starts nothing.
    writeTone(writer, systemTrack, 0, 0.1);
    EXPECT_EQ(QFileInfo(writer.outputPath()).size(), 0);
    writer.addTrack(systemTrack, { 2, 48000, 256000 });

    writeTone(writer, voice, 0, 1);
    writeTone(writer, systemTrack, 0, 1);
    try {
        writer.addTrack(TrackID { QStringLiteral("late") }, { 1, 48000, 64000 });
        ADD_FAILURE() << "a track was added after writing began";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Cannot add track after writing has begun"));
    }
    const QJsonArray found = streams(writer.finish());
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.at(0).toObject().value(QStringLiteral("channels")).toInt(), 1);
    EXPECT_EQ(found.at(1).toObject().value(QStringLiteral("channels")).toInt(), 2);
}

// The system source delivers audio captured 50 ms before the microphone's
// first chunk: that part is cut, both tracks share the time line, and the
// file decodes without complaint.
TEST_F(FileWriterTest, AudioCapturedBeforeTheFirstChunkIsCut)
{
    auto writer = makeWriter();
    writeTone(*writer, voice, 0, 0.01);
    writeTone(*writer, systemTrack, -0.05, 0.01);
    writeBoth(*writer, 0.01, 1);
    const QString path = writer->finish();
    expectBothTracksLast(path, 1.0);
    // One second plus the encoder's priming frame; the early 50 ms would
    // make both tracks (padded to the same end) 1.07 s.
    const QJsonArray found = streams(path);
    for (int i = 0; i < found.size(); ++i)
        EXPECT_LT(duration(found, i), 1.045) << i;
}

TEST_F(FileWriterTest, APauseLeavesNoGap)
{
    auto writer = makeWriter();
    writeBoth(*writer, 0, 1);
    writer->pause(t0 + 1s);
    // Audio that still arrives from the paused time stays out.
    writeTone(*writer, voice, 1.0, 1.5);
    writer->resume(t0 + 2s);
    writeBoth(*writer, 2, 3);
    expectBothTracksLast(writer->finish(), 2.0);
}

// The system source says nothing for four seconds while the microphone's
// audio comes as it is captured: its track is filled with silence, so
// fragments keep reaching the disk, and the track is as long as the
// recording.
TEST_F(FileWriterTest, ASilentSourceDoesNotHoldBackTheFile)
{
    auto writer = makeWriter();
    for (int i = 0; i < 500; ++i) {
        writeTone(*writer, voice, i / 100.0, (i + 1) / 100.0);
        if (i < 100)
            writeTone(*writer, systemTrack, i / 100.0, (i + 1) / 100.0);
        wall += chunkLength;
    }
    EXPECT_GE(countBoxes(writer->outputPath(), "moof"), 2);
    writeBoth(*writer, 5, 6);
    expectBothTracksLast(writer->finish(), 6.0);
}

// A stalled sound server hands over both sources' backlog at once, one
// source's before the other's, and a busy machine may keep one drain waiting
// while the other goes on: the track whose audio comes second keeps all of
// it.
TEST_F(FileWriterTest, AudioThatArrivesLateIsKept)
{
    const struct {
        const char* name;
        double voiceWaits; // seconds of system audio written live meanwhile
    } cases[] = {
        { "both backlogs at once", 0 },
        { "the microphone's drain kept waiting", 1.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wall = 0ns;
        auto writer = makeWriter(QString::fromLatin1(c.name));
        for (int i = 0; i < 100; ++i) {
            writeBoth(*writer, i / 100.0, (i + 1) / 100.0);
            wall += chunkLength;
        }
        // Three seconds held at the server, then let go.
        wall += 3s;
        writeTone(*writer, systemTrack, 1, 4);
        const double end = 4 + c.voiceWaits;
        for (int i = 400; i < std::lround(end * 100); ++i) {
            writeTone(*writer, systemTrack, i / 100.0, (i + 1) / 100.0);
            wall += chunkLength;
        }
        writeTone(*writer, voice, 1, end);
        const QString path = writer->finish();
        expectBothTracksLast(path, end);
        EXPECT_EQ(silentWindows(path, 0, 440, 0.1, end - 0.1), std::vector<double>());
        EXPECT_EQ(silentWindows(path, 1, 660, 0.1, end - 0.1), std::vector<double>());
    }
}

TEST_F(FileWriterTest, NothingWrittenIsNoRecording)
{
    const std::function<void(FileWriter&)> beforeFinish[] = {
        [](FileWriter&) {},
        [](FileWriter& writer) { writeTone(writer, TrackID { QStringLiteral("other") }, 0, 1); },
    };
    for (const auto& act : beforeFinish) {
        auto writer = makeWriter();
        act(*writer);
        const QString path = writer->outputPath();
        try {
            writer->finish();
            ADD_FAILURE() << "finishing an empty recording succeeded";
        } catch (const RecordingError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("No audio was recorded"));
        }
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(FileWriter::markerPath(path)));
    }
}

} // namespace

namespace {

std::vector<Health::Event> eventsOf(Core::Channel<Health::Event> channel)
{
    channel.finish();
    std::vector<Health::Event> events;
    while (auto event = channel.next())
        events.push_back(*event);
    return events;
}

} // namespace

// The encoder refuses the track's rate: the writer reports it once, drops
// everything after, and leaves no empty file behind.
TEST_F(FileWriterTest, AWriterThatCannotStartReportsOnceAndRemovesItsFile)
{
    Core::Channel<Health::Event> health;
    FileWriter writer(folder.path(), QStringLiteral("Recording"), health);
    writer.addTrack(voice, { 1, 12345, 128000 });
    const QString path = writer.outputPath();

    writeTone(writer, voice, 0, 0.5);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(FileWriter::markerPath(path)));
    EXPECT_THROW(writer.addTrack(systemTrack, { 2, 48000, 256000 }), RecordingError);

    const auto events = eventsOf(health);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Health::WriterFailed>(events[0]));
    EXPECT_EQ(Health {}.applying(events[0]).voiceStatus, Health::Status::makeFailed(QStringLiteral("File writer failed")));
    EXPECT_THROW(writer.finish(), RecordingError);
}

namespace {

constexpr qint64 kibibyte = 1024;
constexpr qint64 mebibyte = 1024 * kibibyte;

qint64 bytesIn(const QString& folder)
{
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        bytes += file.size();
    return bytes;
}

// The DiskFull events among `events`, by their messages.
QStringList diskFullMessages(const std::vector<Health::Event>& events)
{
    QStringList messages;
    for (const Health::Event& event : events) {
        if (const auto* full = std::get_if<Health::DiskFull>(&event))
            messages << full->message;
    }
    return messages;
}

// The file ended early and whole: no marker, both tracks of one length
// shorter than what was written and longer than nothing, decoding cleanly.
void expectEndedWhole(const QString& path, double written)
{
    EXPECT_FALSE(QFile::exists(FileWriter::markerPath(path)));
    const QJsonArray found = TestSupport::ffprobe(path, QStringLiteral("stream=duration"))
                                 .value(QStringLiteral("streams"))
                                 .toArray();
    ASSERT_EQ(found.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const double seconds = found.at(i).toObject().value(QStringLiteral("duration")).toString().toDouble();
        EXPECT_GT(seconds, 0.5) << i;
        EXPECT_LT(seconds, written - 1) << i;
    }
    EXPECT_EQ(decodeErrors(path), QByteArray());
}

} // namespace

// The room left falls below what the writer needs to go on: the file is
// completed there, whole, the health says why, and later audio stays out.
TEST_F(FileWriterTest, ADiskThatFillsEndsTheFileWholeAndSaysWhy)
{
    Core::Channel<Health::Event> health;
    RecordingRoom room;
    room.toStart = mebibyte;
    room.toGoOn = mebibyte;
    const QString where = folder.path();
    // About two seconds of both tracks fit before the room runs out.
    room.freeSpace = [where](const QString&) { return mebibyte + 100 * kibibyte - bytesIn(where); };
    FileWriter writer(where, QStringLiteral("Recording"), health, room);
    writer.addTrack(voice, { 1, 48000, 128000 });
    writer.addTrack(systemTrack, { 2, 48000, 256000 });
    const QString path = writer.outputPath();

    writeBoth(writer, 0, 10);
    const qint64 ended = QFileInfo(path).size();
    expectEndedWhole(path, 10);
    writeBoth(writer, 10, 11);
    EXPECT_EQ(QFileInfo(path).size(), ended) << "nothing is written after the end";

    EXPECT_EQ(writer.finish(), path);
    expectEndedWhole(path, 10);
    const QStringList said = diskFullMessages(eventsOf(health));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("The recording was stopped because the disk is almost full: only ")))
        << qPrintable(said[0]);
    EXPECT_TRUE(said[0].contains(QDir::toNativeSeparators(where))) << qPrintable(said[0]);
}

TEST_F(FileWriterTest, TooLittleRoomRefusesTheStart)
{
    RecordingRoom room;
    room.freeSpace = [](const QString&) { return 10 * mebibyte; };
    try {
        FileWriter writer(folder.path(), QStringLiteral("Recording"), std::nullopt, room);
        ADD_FAILURE() << "a recording started on a disk without room";
    } catch (const RecordingError& error) {
        const QString start = QStringLiteral("There is not enough free space to record in %1: ")
                                  .arg(QDir::toNativeSeparators(folder.path()));
        EXPECT_TRUE(error.message().startsWith(start)) << qPrintable(error.message());
    }
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "no file and no marker";
}

// A write the file system refuses (here: past the largest file this process
// may write) cuts the file back to its whole fragments at once, readable
// before the recording is even stopped, and says which limit it met: the
// user frees no disk space for a file-size limit.
TEST_F(FileWriterTest, AWriteTheDiskRefusesLeavesAReadableFileAtOnceAndNamesTheLimit)
{
    Core::Channel<Health::Event> health;
    FileWriter writer(folder.path(), QStringLiteral("Recording"), health);
    writer.addTrack(voice, { 1, 48000, 128000 });
    writer.addTrack(systemTrack, { 2, 48000, 256000 });
    const QString path = writer.outputPath();
    {
        rlimit previous {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        small.rlim_cur = 150 * kibibyte;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        writeBoth(writer, 0, 10);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    expectEndedWhole(path, 10);
    EXPECT_EQ(writer.finish(), path);
    const std::vector<Health::Event> events = eventsOf(health);
    const QStringList said = diskFullMessages(events);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0],
        QStringLiteral("The recording was stopped because its file reached %1, the largest file the system lets "
                       "Orvanta write (its file size limit). Raise that limit before recording again.")
            .arg(QLocale().formattedDataSize(150 * kibibyte)));
    Health shown;
    for (const Health::Event& event : events)
        shown = shown.applying(event);
    EXPECT_EQ(shown.voiceStatus, Health::Status::makeFailed(QStringLiteral("File size limit reached")));
}
