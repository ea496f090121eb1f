/*
 * Drives MediaDownloader against a plug-in that plays back a script, and checks the format
 * selector it asks for, the records it emits and how it cancels. A test fills the shared script
 * first, then starts the download; the fake manager hands out downloaders that read the same
 * script, and the records come back through a channel. The script also carries results the other
 * way: the arguments each downloader was requested with and whether a cancel arrived.
 */
#include "FakePluginManager.h"

#include "Processing/Downloading/MediaDownloader.h"

#include "Brelin/HttpTransfer.h"
#include "Core/Error.h"
#include "TestSupport/LogCapture.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using Downloading::MediaDownloader;
using Record = MediaDownloader::Download;
using Status = MediaDownloader::Status;
using VideoDownloadApi::Progress;
using VideoDownloadApi::VideoFormat;

namespace {

// Serves both as the text the scripted plug-in throws and as the text expected in two fields of
// the failed record.
const QString limitMessage
    = QStringLiteral("Unable to download: the disk is almost full: only 20 MiB is free in “/d”.");

// A plug-in downloader that plays back scripted reports, or blocks until
// cancelled when told to.
class ScriptedDownloader final : public VideoDownloadApi::Downloader {
public:
    // How the download ends after its reports.
    enum class End { normally, siteRefuses, limitReached };

    // Shared by the test and the downloaders made from it, so the test can still inspect it when a
    // downloader is gone. The mutex guards `cancelled` and `arguments`; the other fields are read
    // without it and so must be set before the download starts.
    struct Script {
        VideoDownloadApi::FormatList formats;
        QList<Progress> reports;
        End end = End::normally;
        bool blockUntilCancelled = false;
        std::mutex mutex;
        std::condition_variable wake;
        bool cancelled = false;
        QStringList arguments; // of every downloader made
    };

    ScriptedDownloader(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }

    VideoDownloadApi::FormatList formats() override { return m_script->formats; }

    // Passes on the reports in order, then ends as scripted. Blocking is tested first, so `end`
    // has no effect when `blockUntilCancelled` is set.
    void download(const ProgressHandler& progress) override
    {
        for (const Progress& report : m_script->reports)
            progress(report);
        if (m_script->blockUntilCancelled) {
            std::unique_lock lock(m_script->mutex);
            // The predicate makes a cancel that came before the wait count, and ignores spurious
            // wake-ups.
            m_script->wake.wait(lock, [this] { return m_script->cancelled; });
            throw Core::CancelledError();
        }
        if (m_script->end == End::siteRefuses)
            throw Core::Error(QStringLiteral("The site refused the request"));
        // A separate error type from the refusal above: the expected record for it repeats the
        // message in an additional field.
        if (m_script->end == End::limitReached)
            throw Brelin::DownloadLimitError(limitMessage);
    }

    // Sets the flag under the mutex so that the waiting download cannot miss the wake-up. Nothing
    // resets the flag, so a script serves one cancelled download.
    void cancel() override
    {
        std::lock_guard lock(m_script->mutex);
        m_script->cancelled = true;
        m_script->wake.notify_all();
    }

private:
    std::shared_ptr<Script> m_script;
};

struct Downloads {
    std::shared_ptr<FakePluginManager> manager = std::make_shared<FakePluginManager>();
    std::shared_ptr<ScriptedDownloader::Script> script = std::make_shared<ScriptedDownloader::Script>();
    // Whether the formats request (empty argument) finds a plug-in.
    bool formatsPlugIn = true;
    // Whether a request with a non-empty argument, the format selector, finds a plug-in.
    bool downloadPlugIn = true;

    Downloads()
    {
        // The lambda holds `this`, so the object must stay where it was built and outlive any
        // request made through the manager.
        manager->plugIn = [this](const QUrl&, const QString& argument) -> std::unique_ptr<VideoDownloadApi::Downloader> {
            {
                // Recorded before the decision below, so refused requests are listed too. The
                // inner block releases the mutex before a downloader is made.
                std::lock_guard lock(script->mutex);
                script->arguments.append(argument);
            }
            if (argument.isEmpty() ? !formatsPlugIn : !downloadPlugIn)
                return nullptr;
            return std::make_unique<ScriptedDownloader>(script);
        };
    }

    // Reads the channel until it yields nothing, so the list holds the whole run, its closing
    // record included. It would not return for a script that blocks until cancelled.
    QList<Record> run(MediaDownloader::Options options = {})
    {
        MediaDownloader downloader(QUrl(QStringLiteral("https://example.com/watch?v=1")), options, manager);
        Core::Channel<Record> records = downloader.download();
        QList<Record> all;
        while (const auto record = records.next())
            all.append(*record);
        return all;
    }

    // The selector the download was made with.
    QString selector() const
    {
        std::lock_guard lock(script->mutex);
        // The formats request passes an empty argument and comes before the download, so the last
        // argument is the selector. With no request at all the result is empty.
        return script->arguments.isEmpty() ? QString() : script->arguments.constLast();
    }
};

// Defaults describe an mp4a track without a language tag, so that only the note can match the
// wanted language.
VideoFormat audio(QString id, QString note, std::optional<double> score, QString codec = QStringLiteral("mp4a.40.2"),
    std::optional<QString> language = std::nullopt)
{
    // VideoFormat takes language before codec, the reverse of this helper's parameters.
    return {std::move(id), std::move(note), std::move(language), std::move(codec), score};
}

Progress report(qint64 downloaded, qint64 total, QString title = QStringLiteral("Talk"))
{
    return {QStringLiteral("/downloads/talk.m4a"), std::move(title), downloaded, total};
}

// Must equal the path in report(), as the expected records compare against it.
const QString file = QStringLiteral("/downloads/talk.m4a");

} // namespace

// Each case runs a full download and compares only the selector that was requested.
TEST(MediaDownloaderTest, ChoosesTheFormatSelector)
{
    struct Case {
        const char* name;
        MediaDownloader::Options options;
        QList<VideoFormat> formats;
        bool formatsFail = false;
        bool noPlugInForFormats = false;
        QString selector;
    };
    // The leading false asks for audio, the last value is the wanted language.
    const MediaDownloader::Options english{false, "good", "en"};
    // The three empty values are language, codec and score; a format with no codec named counts as
    // having no sound.
    const VideoFormat videoOnly{"137", "1080p", std::nullopt, std::nullopt, std::nullopt};
    // Notes are picked so that "en" matches only where meant: "gentle" contains it, "Deutsch" and
    // "Francais" do not. In the ac-3 case the opus track has both the language and the higher
    // score, 200 against 10, yet loses, so the codec is weighed before either.
    const Case cases[] = {
        {"video, good", {true, "good", "en"}, {}, false, false, MediaDownloader::lowestVideo},
        {"video, best", {true, "best", "en"}, {}, false, false, MediaDownloader::bestVideo},
        {"video, Best is not best", {true, "Best", "en"}, {}, false, false, MediaDownloader::lowestVideo},
        {"the language beats the score", english,
            {audio("es", "Spanish", 160), audio("en", "English original", 128)}, false, false, "en"},
        {"no language match: the best score", english, {audio("de", "Deutsch", 64), audio("fr", "Francais", 160)},
            false, false, "fr"},
        {"equal scores: the first", english, {audio("a", "Deutsch", 96), audio("b", "Italiano", 96)}, false, false,
            "a"},
        {"a missing score counts as 0", english, {audio("a", "Deutsch", std::nullopt), audio("b", "Italiano", 1)},
            false, false, "b"},
        {"the code anywhere in a word", english, {audio("hi", "Deutsch", 200), audio("gentle", "gentle", 10)}, false,
            false, "gentle"},
        {"the language tag", english, {audio("x", "track 1", 200), audio("y", "track 2", 10, "mp4a", "en-US")},
            false, false, "y"},
        {"ac-3 counts", english, {audio("opus", "English", 200, "opus"), audio("ac3", "Deutsch", 10, "ac-3")}, false,
            false, "ac3"},
        {"default marks the default track", {false, "good", "default"},
            {audio("a", "dubbed", 200), audio("b", "original (default)", 10)}, false, false, "b"},
        {"no mp4a: the first with any sound", english, {videoOnly, audio("18", "360p", 0, "opus")}, false, false,
            "18"},
        {"no sound at all", english, {videoOnly}, false, false, MediaDownloader::genericAudio},
        {"formats failed", english, {audio("en", "English", 128)}, true, false, MediaDownloader::genericAudio},
        {"no plug-in for formats", english, {audio("en", "English", 128)}, false, true, MediaDownloader::genericAudio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Downloads downloads;
        // The first value marks the list as failed; the formats are still filled in, which shows
        // that they are ignored then.
        downloads.script->formats = {c.formatsFail, c.formats};
        downloads.formatsPlugIn = !c.noPlugInForFormats;
        // One complete report gives the run a file, so it does not end in the failure for a
        // download that fetched nothing.
        downloads.script->reports = {report(1, 1)};
        downloads.run(c.options);
        EXPECT_EQ(downloads.selector(), c.selector);
    }
}

TEST(MediaDownloaderTest, APlainFileWithoutListedAudioIsNoFault)
{
    // What the plug-in lists for a file served as it is: one format with no
    // codec named.
    const VideoFormat plainFile{"0", "", std::nullopt, std::nullopt, std::nullopt};
    // Has to exist before the run, so that critical messages logged during it are captured.
    TestSupport::LogCapture critical("orvanta.downloader", QtCriticalMsg);
    Downloads downloads;
    downloads.script->formats = {false, {plainFile}};
    downloads.script->reports = {report(1, 1)};
    downloads.run({false, "good", "default"});
    EXPECT_EQ(downloads.selector(), MediaDownloader::genericAudio);
    // Falling back to the generic selector is expected here and must not be logged as critical.
    EXPECT_EQ(critical.messages(), QStringList());
}

TEST(MediaDownloaderTest, TurnsReportsIntoRecords)
{
    using End = ScriptedDownloader::End;
    struct Case {
        const char* name;
        QList<Progress> reports;
        End end = End::normally;
        bool plugIn = true;
        QList<Record> records;
    };
    // Percentages are cut, not rounded: 2047 of 2048 is 99.95 and gives 99. With a total of 0 the
    // earlier 25 stays, and the false after the byte count marks the size as unknown. Progress
    // records carry the title of their own report, while the finished one takes the first title
    // that was not empty: "First", though "Second" came later.
    const Case cases[] = {
        {"percent truncated, finished at 100", {report(512, 2048), report(2047, 2048)}, End::normally, true,
            {{"Talk", file, Status::downloading, 25, {}, 512}, {"Talk", file, Status::downloading, 99, {}, 2047},
                {"Talk", file, Status::finished, 100}}},
        // The server gave no size: the bytes so far show instead.
        {"an unknown size keeps the last percentage and tells the bytes", {report(512, 2048), report(900, 0)},
            End::normally, true,
            {{"Talk", file, Status::downloading, 25, {}, 512}, {"Talk", file, Status::downloading, 25, {}, 900, false},
                {"Talk", file, Status::finished, 100}}},
        {"the first title stays", {report(1, 4, ""), report(2, 4, "First"), report(3, 4, "Second")}, End::normally,
            true,
            {{"", file, Status::downloading, 25, {}, 1}, {"First", file, Status::downloading, 50, {}, 2},
                {"Second", file, Status::downloading, 75, {}, 3}, {"First", file, Status::finished, 100}}},
        {"no file", {}, End::normally, true,
            {{"Unable to download", std::nullopt, Status::failed, 0, {}, 0, true,
                "The download tool fetched no file from this address."}}},
        // The tool's own words are told, whatever mends them.
        {"the plug-in throws", {report(512, 2048)}, End::siteRefuses, true,
            {{"Talk", file, Status::downloading, 25, {}, 512},
                {"Unable to download", std::nullopt, Status::failed, 0, {}, 0, true, "The site refused the request"}}},
        // No new plug-in mends it, so the user is told why.
        {"the download reaches its limits", {report(512, 2048)}, End::limitReached, true,
            {{"Talk", file, Status::downloading, 25, {}, 512},
                {"Unable to download", std::nullopt, Status::failed, 0, limitMessage, 0, true, limitMessage}}},
        {"no plug-in", {report(512, 2048)}, End::normally, false,
            {{"Download tool unavailable", std::nullopt, Status::failed, 0, {}, 0, true,
                "The download tool is not available. Install the video download plug-in in Settings, then try "
                "again."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Downloads downloads;
        downloads.script->reports = c.reports;
        downloads.script->end = c.end;
        // Only the request with a selector is refused; `formatsPlugIn` keeps its default.
        downloads.downloadPlugIn = c.plugIn;
        // Compares the complete list, so an extra, missing or reordered record fails the case.
        EXPECT_EQ(downloads.run({true, "good", "default"}), c.records);
    }
}

TEST(MediaDownloaderTest, WithoutATitleTheDateNamesTheMedia)
{
    Downloads downloads;
    downloads.script->reports = {report(1, 1, "")};
    // The short format usually drops the seconds, so the parsed time can lie before the start:
    // 10:15:42 reads back as 10:15:00. A minute of slack covers that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    const QList<Record> records = downloads.run({true, "good", "default"});
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.constLast().status, Status::finished);
    // Parses with the default locale and short format, which the title must have been written in.
    const QDateTime named = QLocale().toDateTime(records.constLast().title, QLocale::ShortFormat);
    ASSERT_TRUE(named.isValid()) << records.constLast().title.toStdString();
    EXPECT_GE(named, before);
    EXPECT_LE(named, QDateTime::currentDateTime().addSecs(60));
}

// A download whose plug-in reports once, then waits to be cancelled.
struct BlockedDownload {
    // Declared first and so destroyed last: the manager's lambda points into it, and the
    // downloader holds that manager.
    Downloads downloads;
    std::unique_ptr<MediaDownloader> downloader;
    Core::Channel<Record> records;

    BlockedDownload()
    {
        // The script has to be complete before download() is called below, since its fields are
        // read without a lock.
        downloads.script->reports = {report(512, 2048)};
        downloads.script->blockUntilCancelled = true;
        downloader = std::make_unique<MediaDownloader>(
            QUrl(QStringLiteral("https://example.com/watch")), MediaDownloader::Options{true, "good", "default"},
            downloads.manager);
        records = downloader->download();
    }
};

TEST(MediaDownloaderTest, ACancelEndsWithCancelledAndStopsThePlugIn)
{
    BlockedDownload blocked;
    Downloads& downloads = blocked.downloads;
    MediaDownloader& downloader = *blocked.downloader;
    Core::Channel<Record>& records = blocked.records;
    // Receiving the report shows that the plug-in is already running, so the cancel hits a
    // download in progress.
    ASSERT_EQ(records.next(), (Record{"Talk", file, Status::downloading, 25, {}, 512}));
    downloader.cancel();
    EXPECT_EQ(records.next(), (Record{"Cancelled", std::nullopt, Status::cancelled, 0}));
    // The cancelled record is the last one; after it the channel ends.
    EXPECT_EQ(records.next(), std::nullopt);
    std::lock_guard lock(downloads.script->mutex);
    // Checked without waiting: the cancel must have reached the plug-in by the time the channel
    // has ended.
    EXPECT_TRUE(downloads.script->cancelled);
}

TEST(MediaDownloaderTest, AConsumerThatStopsListeningStopsThePlugIn)
{
    BlockedDownload blocked;
    Downloads& downloads = blocked.downloads;
    Core::Channel<Record>& records = blocked.records;
    ASSERT_TRUE(records.next());
    // Cancels the channel, not the downloader, as a consumer does that loses interest.
    records.cancel();
    std::unique_lock lock(downloads.script->mutex);
    // The wait releases the mutex, which the plug-in's cancel() needs to set the flag. It returns
    // at once if the flag is already set, and fails after ten seconds instead of hanging.
    EXPECT_TRUE(downloads.script->wake.wait_for(lock, std::chrono::seconds(10), [&] { return downloads.script->cancelled; }));
}
