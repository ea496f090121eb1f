/*
 * Runs the transcoder against real ffmpeg processes on generated media and judges the results by
 * ffprobe, the size of the WAV data and the number of ffmpeg children running. Inputs are set up
 * once per suite and shared, while results go to a temporary folder belonging to the single test.
 * A conversion hands back a channel of progress reports, which the helpers read to its end and
 * where a failure surfaces as an exception; cutting, repacking and mixing block and throw
 * directly. The last suite puts a script named ffmpeg ahead of the real program on PATH to imitate
 * runs that stop early.
 */
#include "Processing/Transcoder/Transcoder.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/SuiteFiles.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <thread>

namespace {

using TestSupport::ffprobe;
using TestSupport::tone;

// Reads a conversion to its end; rethrows its failure.
std::vector<TranscoderProgress> drain(Core::Channel<TranscoderProgress> channel)
{
    std::vector<TranscoderProgress> reports;
    // An empty optional marks the normal end of the channel. A failure is thrown out of next()
    // instead, so the reports gathered up to then are lost with this frame.
    while (const std::optional<TranscoderProgress> report = channel.next())
        reports.push_back(*report);
    return reports;
}

// The failure a conversion ends with, with the reports before it.
std::optional<TranscoderError::Code> failureOf(
    Core::Channel<TranscoderProgress> channel, std::vector<TranscoderProgress>* reports = nullptr)
{
    try {
        const std::vector<TranscoderProgress> all = drain(channel);
        if (reports)
            *reports = all;
    } catch (const TranscoderError& error) {
        return error.code();
    }
    // No value means the conversion ended normally. Exceptions other than TranscoderError are not
    // caught here and fail the calling test.
    return std::nullopt;
}

// A missing "streams" key turns into an empty array, so callers assert the size before they look
// at an element.
QJsonArray streamsOf(const QString& path)
{
    return ffprobe(path, QStringLiteral("stream=codec_type,codec_name,sample_rate,channels"))
        .value(QStringLiteral("streams"))
        .toArray();
}

double durationOf(const QString& path)
{
    return ffprobe(path, QStringLiteral("format=duration"))
        .value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("duration"))
        .toString()
        .toDouble();
}

// The count is not tied to one conversion, so a test that relies on it must not leave an ffmpeg
// running for the next one.
int ffmpegRuns()
{
    return TestSupport::childProcesses(QStringLiteral("ffmpeg"));
}

// The static inputs are shared and must not be modified by a test; m_out is new for each test, so
// output names need to be unique only within one.
class TranscoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        using TestSupport::SuiteFiles;
        // Quotes and blanks in some names make the tests cover how paths reach ffmpeg. The text in
        // "notes.wav" gives an input whose extension promises audio that its content does not
        // hold.
        s_fixtures = std::make_unique<SuiteFiles>(std::map<QString, SuiteFiles::Maker>{
            // ten minutes, long enough for progress
            {QStringLiteral("stereo 'talk'.flac"),
                SuiteFiles::media(tone(440, 600) + QStringList{QStringLiteral("-ac"), QStringLiteral("2")})},
            // still converting when a test cancels it
            {QStringLiteral("long.wav"), SuiteFiles::media(tone(440, 1800, 8000))},
            {QStringLiteral("a440.m4a"),
                SuiteFiles::media(tone(440, 2) + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")})},
            {QStringLiteral("b660 \"quoted\".wav"), SuiteFiles::media(tone(660, 3))},
            {QStringLiteral("c880.flac"), SuiteFiles::media(tone(880, 1))},
            {QStringLiteral("video only.mp4"),
                SuiteFiles::media({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("color=c=black:s=32x32:d=2"), QStringLiteral("-c:v"), QStringLiteral("mpeg4")})},
            {QStringLiteral("notes.wav"), SuiteFiles::bytes("words, not sound")},
        });
    }
    // GoogleTest calls this pair once per suite, also for the suite derived from this class, so
    // the pointer is filled anew after each reset.
    static void TearDownTestSuite() { s_fixtures.reset(); }

    static QString fixture(const char* name) { return s_fixtures->path(QString::fromLatin1(name)); }

    // Only builds the path. Nothing is created, which lets tests also use it for inputs that must
    // be missing.
    QString output(const char* name) const { return m_out.filePath(QString::fromLatin1(name)); }

    static inline std::unique_ptr<TestSupport::SuiteFiles> s_fixtures;
    QTemporaryDir m_out;
};

TEST_F(TranscoderTest, ConvertsStereoAt44kIntoMono16kWavWithRisingProgress)
{
    const QString source = fixture("stereo 'talk'.flac");
    const QString destination = output("talk converted.wav");
    // The destination already exists with other content, so the conversion has to overwrite it to
    // pass the checks below.
    QFile stale(destination);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an earlier, broken conversion");
    stale.close();

    const Transcoder::Conversion conversion = Transcoder::transcode(source, destination);
    EXPECT_EQ(conversion.destination, destination);
    const std::vector<TranscoderProgress> reports = drain(conversion.progress);

    // Fatal on purpose: the loop and back() below need reports to be there.
    ASSERT_GE(reports.size(), 3u) << "several reports while converting, then the last";
    // The last report is left out, as it alone is marked done. Writing i + 1 < size() avoids the
    // unsigned wrap that size() - 1 has on an empty vector.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_FALSE(reports[i].done) << i;
        // Reports before the last come in steps of 7 percent and strictly rise, so 7, 14, 21
        // passes while a repeated 14 does not.
        EXPECT_EQ(reports[i].progress % 7, 0) << i;
        if (i > 0) {
            EXPECT_GT(reports[i].progress, reports[i - 1].progress) << i;
        }
    }
    const TranscoderProgress& last = reports.back();
    EXPECT_TRUE(last.done);
    // 98 is the highest multiple of 7 below 100, so the final report may not fall behind the
    // highest step.
    EXPECT_GE(last.progress, 98);
    EXPECT_LE(last.progress, 100);
    EXPECT_EQ(last.name, QStringLiteral("stereo 'talk'.flac"));
    EXPECT_EQ(last.path, source);
    EXPECT_EQ(last.target, destination);

    const QJsonArray streams = streamsOf(destination);
    ASSERT_EQ(streams.size(), 1);
    const QJsonObject audio = streams.at(0).toObject();
    EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("pcm_s16le"));
    // ffprobe gives the sample rate as a string but the channel count as a number, hence the
    // different conversions.
    EXPECT_EQ(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));
    EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), 1);
    // Ten minutes of 16 000 two-byte samples a second.
    EXPECT_NEAR(double(TestSupport::wavDataSize(destination)), 600.0 * 16000 * 2, 16000 * 2 * 0.05);
}

TEST_F(TranscoderTest, ProbeFailuresAndFailedRunsEndTheStreamWithAnError)
{
    std::vector<TranscoderProgress> reports{TranscoderProgress{}};
    EXPECT_EQ(failureOf(Transcoder::transcode(fixture("notes.wav"), output("notes.wav")).progress, &reports),
        TranscoderError::Code::probeFail);
    EXPECT_EQ(failureOf(Transcoder::transcode(output("missing.m4a"), output("missing.wav")).progress),
        TranscoderError::Code::probeFail);
    // The probe fails before anything is written, so no destination file appears.
    EXPECT_FALSE(QFile::exists(output("notes.wav")));

    // The file has one audio stream: ffmpeg finds no second and writes nothing.
    EXPECT_EQ(failureOf(Transcoder::transcode(fixture("a440.m4a"), output("second.wav"), 1).progress),
        TranscoderError::Code::transcodeFail);
    // A video without sound has no first audio stream either.
    EXPECT_EQ(failureOf(Transcoder::transcode(fixture("video only.mp4"), output("video.wav")).progress),
        TranscoderError::Code::transcodeFail);
    // A destination whose folder does not exist.
    EXPECT_EQ(failureOf(Transcoder::transcode(fixture("a440.m4a"), output("no folder") + "/a.wav").progress),
        TranscoderError::Code::transcodeFail);

    // failureOf() keeps only the code, so the exception is caught here to look at its message.
    // Stream indexes count from 0: 2 asks for a third stream.
    try {
        drain(Transcoder::transcode(fixture("a440.m4a"), output("third.wav"), 2).progress);
        ADD_FAILURE() << "the conversion of a missing stream was reported as done";
    } catch (const TranscoderError& error) {
        EXPECT_THAT(error.userMessage().toStdString(), ::testing::HasSubstr("could not be converted"));
    }
}

TEST_F(TranscoderTest, CancellingOneOfTwoConversionsLeavesTheOtherFinishing)
{
    const QString source = fixture("long.wav");
    const Transcoder::Conversion stopped = Transcoder::transcode(source, output("stopped.wav"));
    const Transcoder::Conversion kept = Transcoder::transcode(source, output("kept.wav"));
    // Seeing two processes together proves that neither conversion waits for the other, and that
    // the cancel below hits one already running.
    ASSERT_TRUE(TestSupport::waitUntil([] { return ffmpegRuns() == 2; }, std::chrono::seconds(30)))
        << "both conversions run at once";

    // `stopped` is const, so cancel() is called on a copy of its channel. The copy still reaches
    // the same conversion, as the falling process count shows.
    Core::Channel<TranscoderProgress> cancelled = stopped.progress;
    cancelled.cancel();
    // At most one rather than exactly one, since the kept conversion may have ended by the time of
    // the check.
    EXPECT_TRUE(TestSupport::waitUntil([] { return ffmpegRuns() <= 1; }));

    const std::vector<TranscoderProgress> reports = drain(kept.progress);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().done);
    // 1800 s at 16 000 two-byte samples is 57 600 000 bytes, give or take 1600, which is 0.05 s.
    EXPECT_NEAR(double(TestSupport::wavDataSize(output("kept.wav"))), 1800.0 * 16000 * 2, 16000 * 2 * 0.05);
    // QFileInfo reports size 0 for a file that does not exist, so this holds whether the partial
    // output is kept or removed.
    EXPECT_LT(QFileInfo(output("stopped.wav")).size(), QFileInfo(output("kept.wav")).size())
        << "the cancelled conversion stopped part of the way";
    EXPECT_TRUE(TestSupport::waitUntil([] { return ffmpegRuns() == 0; }));
}

TEST_F(TranscoderTest, CutsARangeWithoutReencodingFromPathsWithBlanks)
{
    const QString source = output("a talk with blanks 'n quotes.wav");
    ASSERT_TRUE(QFile::copy(fixture("b660 \"quoted\".wav"), source));
    const QString piece = output("piece of talk.wav");
    // The last two arguments are start and end, not start and length: 2.25 - 0.5 gives the 1.75 s
    // expected next, where a length would have given 2.25 s.
    EXPECT_EQ(Transcoder::chunk(source, piece, 0.5, 2.25), piece);
    EXPECT_NEAR(durationOf(piece), 1.75, 0.05);
    const QJsonArray streams = streamsOf(piece);
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams.at(0).toObject().value(QStringLiteral("codec_name")).toString(), QStringLiteral("pcm_s16le"));

    try {
        Transcoder::chunk(output("missing.wav"), output("never.wav"), 0, 1);
        ADD_FAILURE() << "a cut of a missing file went through";
    } catch (const TranscoderError& error) {
        EXPECT_EQ(error.code(), TranscoderError::Code::sessionFail);
    }

    // The stop is requested before the call, so the cut throws CancelledError without starting. A
    // mix stopped while ffmpeg runs reports sessionFail instead, as the mixing test shows.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(Transcoder::chunk(source, output("cancelled.wav"), 0, 1, stop.get_token()), Core::CancelledError);
    EXPECT_FALSE(QFile::exists(output("cancelled.wav"))) << "nothing was started";
}

TEST_F(TranscoderTest, RepacksVideoAndAudioByCopyingTheStreams)
{
    // The local name hides the member function of the same name, hence this->.
    const QString output = this->output("repacked.mp4");
    Transcoder::combineAudioVideo({fixture("video only.mp4"), fixture("a440.m4a")}, output);
    const QJsonArray streams = streamsOf(output);
    ASSERT_EQ(streams.size(), 2);
    // Streams follow the order of the inputs, video first, and keep the codecs the fixtures were
    // encoded with.
    EXPECT_EQ(streams.at(0).toObject().value(QStringLiteral("codec_name")).toString(), QStringLiteral("mpeg4"));
    EXPECT_EQ(streams.at(1).toObject().value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_NEAR(durationOf(output), 2.0, 0.1);
}

TEST_F(TranscoderTest, MixesTheAudioOfEveryInputIntoOneFile)
{
    const QString mix = output("mix.m4a");
    Transcoder::exportAudio({fixture("a440.m4a"), fixture("b660 \"quoted\".wav"), fixture("c880.flac")}, mix);
    const QJsonArray streams = streamsOf(mix);
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams.at(0).toObject().value(QStringLiteral("codec_type")).toString(), QStringLiteral("audio"));
    EXPECT_EQ(streams.at(0).toObject().value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    // The inputs last 2, 3 and 1 s. Playing them one after another would give 6 s and stopping at
    // the shortest 1 s.
    EXPECT_NEAR(durationOf(mix), 3.0, 0.1) << "as long as the longest input";

    const auto expectSessionFail = [](const std::function<void()>& attempt, const char* what) {
        try {
            attempt();
            ADD_FAILURE() << what << " went through";
        } catch (const TranscoderError& error) {
            EXPECT_EQ(error.code(), TranscoderError::Code::sessionFail) << what;
        }
    };
    expectSessionFail([&] { Transcoder::exportAudio({}, output("empty.m4a")); }, "a mix of nothing");
    expectSessionFail(
        [&] { Transcoder::exportAudio({fixture("video only.mp4")}, output("silent.m4a")); }, "a mix without audio");

    // Stopped while ffmpeg runs.
    const QString longInput = fixture("long.wav");
    std::stop_source stop;
    std::optional<TranscoderError::Code> code;
    // exportAudio() blocks, so it runs on its own thread while this one waits for ffmpeg and
    // requests the stop. `code` is written there and read only after join(), so it needs no lock.
    std::thread mixing([&] {
        try {
            Transcoder::exportAudio({longInput}, output("long mix.m4a"), stop.get_token());
        } catch (const TranscoderError& error) {
            code = error.code();
        } catch (const std::exception& error) {
            // An exception leaving the thread function would terminate the whole test program, so
            // it is turned into a test failure.
            ADD_FAILURE() << error.what();
        }
    });
    // The result is kept and asserted only after join(): returning early would destroy a joinable
    // std::thread, which calls std::terminate.
    const bool running = TestSupport::waitUntil([] { return ffmpegRuns() == 1; }, std::chrono::seconds(30));
    stop.request_stop();
    mixing.join();
    ASSERT_TRUE(running);
    EXPECT_EQ(code, TranscoderError::Code::sessionFail);
    // Checked without waiting: by the time exportAudio() returns, its ffmpeg must be gone.
    EXPECT_EQ(ffmpegRuns(), 0);
}

// An ffmpeg that writes the first seconds of the conversion and then fails
// or dies, as one killed half-way or out of disk space would: what it leaves
// at the destination is a shortened file that must not pass for a result.
struct CutShortRun {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    const char* ending; // the wrapper's last shell command
};

class TranscoderCutShortTest : public TranscoderTest, public ::testing::WithParamInterface<CutShortRun> {
protected:
    void SetUp() override
    {
        // Made by the real program, before the wrapper stands in for it.
        m_source = fixture("stereo 'talk'.flac");
        // Looked up before PATH changes, and written into the script as a full path; otherwise the
        // wrapper would find and call itself.
        const QString real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        ASSERT_FALSE(real.isEmpty());
        ASSERT_TRUE(m_bin.isValid());
        QFile wrapper(m_bin.filePath(QStringLiteral("ffmpeg")));
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        // "-t 2" just before the output (the last argument) stops the real
        // program after two seconds of audio.
        wrapper.write(QStringLiteral("#!/bin/bash\n"
                                     "args=(\"$@\"); last=\"${args[-1]}\"; unset 'args[-1]'\n"
                                     "'%1' \"${args[@]}\" -t 2 \"$last\"\n"
                                     "%2\n")
                          .arg(real, QString::fromLatin1(GetParam().ending))
                          .toUtf8());
        // Closing flushes the script to disk before it is run; Linux also refuses to execute a
        // file that is still open for writing.
        wrapper.close();
        ASSERT_TRUE(wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner));
        m_path = qgetenv("PATH");
        // The wrapper's folder comes first, so a lookup of ffmpeg finds it, while ffprobe and bash
        // are still found in the old entries.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }
    // The environment belongs to the whole process, so later tests would otherwise look for ffmpeg
    // in this test's folder.
    void TearDown() override { qputenv("PATH", m_path); }

    QString m_source;
    QTemporaryDir m_bin;
    QByteArray m_path;
};

// The real program ends normally after its two seconds, so the failure has to be noticed from how
// the wrapper ends or from the short output. Two seconds are 64 000 bytes, with 3200 allowed
// either way.
TEST_P(TranscoderCutShortTest, AShortenedConversionIsAFailureNotADoneFile)
{
    const QString destination = output("cut short.wav");
    std::vector<TranscoderProgress> reports;
    EXPECT_EQ(failureOf(Transcoder::transcode(m_source, destination).progress, &reports),
        TranscoderError::Code::transcodeFail);
    // The wrapper did run the real program: two seconds were written.
    EXPECT_NEAR(double(TestSupport::wavDataSize(destination)), 2.0 * 16000 * 2, 16000 * 2 * 0.1);
}

// "exit 1" replaces ffmpeg's own exit status with a failing one. "kill -9 $$" makes the shell kill
// itself, so the process ends by a signal and returns no exit code.
INSTANTIATE_TEST_SUITE_P(Endings, TranscoderCutShortTest,
    ::testing::Values(CutShortRun{"FailsWithAnExitCode", "exit 1"}, CutShortRun{"IsKilled", "kill -9 $$"}),
    [](const ::testing::TestParamInfo<CutShortRun>& info) { return std::string(info.param.name); });

} // namespace
