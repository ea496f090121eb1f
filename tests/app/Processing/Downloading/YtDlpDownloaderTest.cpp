/*
 * Drives YtDlpDownloader with short Python scripts in place of yt-dlp, and with the system's
 * yt-dlp where it is installed. The fixture writes a script into a temporary folder, the
 * downloader runs it through python3, and what the script emits comes back as Progress reports
 * collected in a ProgressLog. Scripts also leave files beside themselves, which is how a test
 * learns what arguments they got, which processes they started, or whether they ran. Failures are
 * judged by the message for the user and by the Downloads folder being empty again. The tests of
 * the real program reach a loopback server through the process-wide `http_proxy` variable, so that
 * variable must be set before the program starts and restored afterwards.
 */
#include "PluginFixtures.h"

#include "Processing/Downloading/YtDlpDownloader.h"

#include "Brelin/HttpTransfer.h"

#include "Core/Error.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

using Downloading::YtDlpDownloader;
using VideoDownloadApi::Progress;

namespace {

const QString python = QStringLiteral("/usr/bin/python3");

// Collects the reports of one download. The handler may run on a worker thread, hence the mutex;
// tests read `reports` without it only once download() has returned.
struct ProgressLog {
    std::mutex mutex;
    QList<Progress> reports;
    // The returned function holds `this`, so the log must stay in place and outlive the download
    // that uses it.
    std::function<void(const Progress&)> handler()
    {
        return [this](const Progress& p) {
            std::lock_guard lock(mutex);
            reports.append(p);
        };
    }
};

class YtDlpDownloaderTest : public ::testing::Test {
protected:
    // Writes `body` as the script to run and returns its path. The path is the same on every call,
    // so a second call replaces the first script; a test must be done with one before it writes
    // the next. EXPECT is used because gtest's ASSERT macros only work in functions that return
    // void.
    QString program(const QString& body)
    {
        const QString path = m_dir.filePath(QStringLiteral("yt-dlp"));
        EXPECT_TRUE(PluginFixtures::writeFakeProgram(path, body));
        return path;
    }
    QString downloads() const { return m_dir.filePath(QStringLiteral("Downloads")); }
    // Gives an empty list also when Downloads was never created, so a download refused early and
    // one that tidied up after itself both pass the same check.
    QStringList downloadFolders() const
    {
        return QDir(downloads()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // A new folder for each test, since gtest builds the fixture anew, and removed with it. It
    // holds the script, Downloads and whatever the script writes next to itself through
    // `sys.argv[0]`.
    QTemporaryDir m_dir;
};

// What lies in the files below `folder`.
qint64 bytesBelow(const QString& folder)
{
    // Stays 0 when the folder does not exist yet, so a disk measured before the download starts
    // shows its full room.
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    return bytes;
}

// A disk that has `room` bytes above what must stay free, less what was
// written below `folder`.
Core::FreeSpaceSource fillingDisk(const QString& folder, qint64 keepFree, qint64 room)
{
    // With 64 MiB to keep free and room for 2 MiB, this answers 66 MiB at first and 64 MiB once 2
    // MiB are written. A room of -1 MiB gives 63 MiB from the start, below what must stay free.
    // The values are captured by copy because the function outlives this call, and the path it is
    // asked about is ignored.
    return [folder, keepFree, room](const QString&) { return keepFree + room - bytesBelow(folder); };
}

// Runs the download on a worker until it ends, at most `patience`: the
// message of a stop at the limits, or what else it ended with. Nothing when
// it ran on, and then it is cancelled.
std::optional<QString> stoppedAt(YtDlpDownloader& downloader, ProgressLog& log, std::chrono::seconds patience)
{
    // The policy must be std::launch::async: a deferred task would never become ready under
    // wait_for and the poll below would always run out. The lambda borrows `downloader` and `log`,
    // which holds because this function does not return before the worker has ended.
    auto ended = std::async(std::launch::async, [&]() -> QString {
        try {
            downloader.download(log.handler());
        } catch (const Brelin::DownloadLimitError& error) {
            return error.userMessage();
        } catch (const std::exception& error) {
            // The prefix keeps an unrelated failure from matching a message that callers compare
            // from its start, and still shows what went wrong.
            return QStringLiteral("another error: ") + QString::fromUtf8(error.what());
        }
        return QStringLiteral("no error");
    });
    if (!TestSupport::waitUntil(
            [&] { return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, patience)) {
        // Cancelling has to come before the return. The destructor of a future from std::async
        // waits for its task, so without it a download that runs on would block here for as long
        // as it lasts.
        downloader.cancel();
        return std::nullopt;
    }
    return ended.get();
}

// Alive and not a zombie.
bool running(qint64 pid)
{
    // Signal 0 is not delivered; kill only reports whether the process can be signalled. A zombie
    // still passes, which is why the state is read as well.
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    // The process may end between the two checks, and then its stat file cannot be opened and it
    // counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line looks like `1234 (python3) S 1 ...`. The name in brackets may itself hold spaces or
    // brackets, so the search is for the last `)`, and the state letter stands two characters
    // after it. A line without a bracket counts as running.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

} // namespace

TEST_F(YtDlpDownloaderTest, ReadsTheProgramsLinesAndKeepsItsArgumentsApart)
{
    // The script saves its arguments next to itself and then mixes the reports that matter with an
    // ordinary output line, which must add nothing to the log. The three progress reports carry an
    // exact total, only an estimate, and no total at all.
    const QString tool = program(QStringLiteral(R"(
with open(os.path.join(os.path.dirname(sys.argv[0]), "argv.json"), "w") as out:
    json.dump(argv, out)
emit("title", "A talk")
print("[download] ordinary chatter", flush=True)
emit("progress", {"downloaded_bytes": 512, "total_bytes": 2048, "filename": folder + "/t.m4a.part"})
emit("progress", {"downloaded_bytes": 1024, "total_bytes": None, "total_bytes_estimate": 4096, "filename": folder + "/t.m4a.part"})
emit("progress", {"downloaded_bytes": 1500, "filename": folder + "/t.m4a.part"})
with open(folder + "/t.m4a", "wb") as media:
    media.write(b"media")
emit("file", folder + "/t.m4a")
)"));
    // A selector and an address that would be options if passed loosely.
    const QString selector = QStringLiteral("--exec touch /tmp/pwned");
    const QUrl address(QStringLiteral("https://example.com/watch?v=--version"));
    YtDlpDownloader downloader(python, tool, address, selector, downloads());
    ProgressLog log;
    downloader.download(log.handler());

    const QString folder = downloader.folder();
    ASSERT_FALSE(folder.isEmpty());
    // In Qt's permission bits the lowest two hex digits are group and others, so 0x0077 picks out
    // every right of anyone but the owner.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << "the download folder is private";
    const QString part = folder + QStringLiteral("/t.m4a.part");
    // One entry for each progress report and one for the finished file. A null total falls back to
    // the estimate, 4096, and a missing one becomes 0. The last entry keeps the 1500 bytes
    // reported before but names the finished file by its canonical path instead of the `.part`
    // file.
    const QList<Progress> expected{{part, "A talk", 512, 2048}, {part, "A talk", 1024, 4096}, {part, "A talk", 1500, 0},
        {QFileInfo(folder + QStringLiteral("/t.m4a")).canonicalFilePath(), "A talk", 1500, 0}};
    EXPECT_EQ(log.reports, expected);

    QFile argv(m_dir.filePath(QStringLiteral("argv.json")));
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    const QStringList arguments = QJsonDocument::fromJson(argv.readAll()).toVariant().toStringList();
    for (const QString& option : YtDlpDownloader::baseArguments())
        EXPECT_TRUE(arguments.contains(option)) << option.toStdString();
    const qsizetype f = arguments.indexOf(QStringLiteral("-f"));
    ASSERT_GE(f, 0);
    // The selector holds spaces and starts with dashes, yet must arrive as one argument right
    // behind `-f`; split up, its first word would be read as an option of its own.
    EXPECT_EQ(arguments.value(f + 1), selector);
    // `--` ends the options, so whatever follows is taken as an address. It has to be the last but
    // one argument, with the address alone behind it.
    EXPECT_EQ(arguments.mid(arguments.size() - 2), (QStringList{"--", address.toString(QUrl::FullyEncoded)}));
    const qsizetype limit = arguments.indexOf(QStringLiteral("--max-filesize"));
    ASSERT_GE(limit, 0) << "the program is told the largest file it may fetch";
    // No limits were passed to the constructor, so the default applies.
    EXPECT_EQ(arguments.value(limit + 1), QString::number(Brelin::DownloadLimits::defaultMaxBytes));
}

TEST_F(YtDlpDownloaderTest, RefusesWhatEndsBadly)
{
    struct Case {
        const char* name;
        QString body;
        QString message;
    };
    // The two outside cases really create the file, so the refusal must come from where it lies
    // and not from its absence. The climbing path begins with the download folder's own name, and
    // a plain comparison of prefixes would accept it; two steps up from there it reaches the
    // folder of the script. The last two cases differ in the exit code: one fails with an error
    // line, the other ends well but names no file.
    const Case cases[] = {
        {"a file outside the folder", QStringLiteral(R"(
outside = os.path.join(os.path.dirname(sys.argv[0]), "elsewhere.m4a")
with open(outside, "wb") as media:
    media.write(b"media")
emit("file", outside)
)"),
            "outside the download folder"},
        {"a path that climbs out", QStringLiteral(R"(
outside = os.path.join(os.path.dirname(sys.argv[0]), "elsewhere.m4a")
with open(outside, "wb") as media:
    media.write(b"media")
emit("file", folder + "/../../elsewhere.m4a")
)"),
            "outside the download folder"},
        {"a non-zero exit", QStringLiteral(R"(
emit("progress", {"downloaded_bytes": 1, "total_bytes": 2, "filename": folder + "/x"})
print("ERROR: Unsupported URL: https://example.com/watch", file=sys.stderr)
sys.exit(1)
)"),
            "Unsupported URL: https://example.com/watch"},
        {"no file reported", QStringLiteral("pass\n"), "reported no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YtDlpDownloader downloader(python, program(c.body), QUrl(QStringLiteral("https://example.com/watch")),
            QStringLiteral("best"), downloads());
        ProgressLog log;
        try {
            downloader.download(log.handler());
            // Recorded without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "the download succeeded";
        } catch (const Core::Error& error) {
            EXPECT_TRUE(error.userMessage().contains(c.message)) << error.what();
        }
        EXPECT_EQ(downloadFolders(), QStringList()) << "a failed download leaves no folder";
    }
}

TEST(ToolMessage, ALongOneIsCutToAboutTwoLines)
{
    // The `ERROR: ` prefix goes and 500 letters remain, the first made a capital. The 200
    // characters shown are 199 of those and the ellipsis, U+2026.
    const QString shown = YtDlpDownloader::userMessage(QStringLiteral("ERROR: ") + QString(500, u'x'));
    EXPECT_EQ(shown.size(), 200);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Xxx")));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
}

// `errors` is what the program wrote as its error output and `shown` the text expected for the
// user; `name` turns into the test's name.
struct ToolMessageCase {
    const char* name;
    const char* errors;
    const char* shown;
};

class ToolMessages : public ::testing::TestWithParam<ToolMessageCase> { };

TEST_P(ToolMessages, AreCutToWhatTheUserCanActOn)
{
    EXPECT_EQ(YtDlpDownloader::userMessage(QString::fromUtf8(GetParam().errors)), QString::fromUtf8(GetParam().shown));
}

// The cases show the steps of the cut: warnings before the error line are dropped, then the
// `ERROR: [site] None: ` lead, then everything from `(caused by`, and a `<urlopen error [Errno
// 111] ...>` wrapper leaves only its inner text. A real id stays and gets a capital, so `abc:`
// becomes `Abc:`. Without an error line the last line is used, here the end of a traceback.
INSTANTIATE_TEST_SUITE_P(Errors, ToolMessages,
    ::testing::Values(
        ToolMessageCase{"a missing page",
            "WARNING: [generic] Falling back on generic information extractor\n"
            "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found (caused by "
            "<HTTPError 404: 'File not found'>); please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= "
            ", filling out the appropriate issue template. Confirm you are on the latest version using  yt-dlp -U\n",
            "Unable to download webpage: HTTP Error 404: File not found"},
        ToolMessageCase{"a refused connection",
            "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection refused> "
            "(caused by URLError(ConnectionRefusedError(111, 'Connection refused')))\n",
            "Unable to download webpage: Connection refused"},
        ToolMessageCase{"a host that never answers",
            "ERROR: [generic] None: Unable to download webpage: The read operation timed out (caused by "
            "TransportError('The read operation timed out'))\n",
            "Unable to download webpage: The read operation timed out"},
        ToolMessageCase{"a site's own words",
            "[youtube] abc: Downloading webpage\nERROR: [youtube] abc: Video unavailable\n", "Abc: Video unavailable"},
        ToolMessageCase{"no error line", "Traceback (most recent call last):\nKeyError: 'url'\n", "KeyError: 'url'"},
        ToolMessageCase{"nothing", "", ""}),
    [](const ::testing::TestParamInfo<ToolMessageCase>& info) {
        std::string name = info.param.name;
        // gtest takes only letters, digits and underscores in these names, so "a site's own words"
        // becomes `a_site_s_own_words`. The cast is needed because isalnum is undefined for
        // negative char values.
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// A download that grows past its limit, or fills the disk, is ended with
// the reason and leaves nothing; a disk already full starts nothing. The
// runaway program stops by itself at 64 MiB, so a limit that failed shows
// as a wrong message, never as a full disk.
TEST_F(YtDlpDownloaderTest, StopsAtItsLimitsAndLeavesNothing)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // Writes 1 MiB at a time and flushes, so the growth shows on disk at once, with a short pause
    // that leaves time to notice it. It emits no progress, so the limit has to be found from the
    // files themselves.
    const QString writesWithoutEnd = QStringLiteral(R"(
with open(folder + "/talk.m4a.part", "wb") as media:
    for _ in range(64):
        media.write(b"\0" * (1 << 20))
        media.flush()
        time.sleep(0.01)
)");
    struct Case {
        const char* name;
        QString body;
        qint64 maxBytes;
        // A negative value means the disk is already below what must stay free before anything is
        // written.
        std::optional<qint64> room; // above what must stay free; none: plenty
        QString message;
    };
    // Each case leaves one way to be stopped. The second reports 5 MiB against a limit of 3 MiB
    // without writing anything, and the third prints only yt-dlp's own refusal as an ordinary
    // line, 9 MiB against 3 MiB. The disk cases allow 1024 MiB, far more than the script writes,
    // so only the free space can end them.
    const Case cases[] = {
        {"a file that grows without end", writesWithoutEnd, 3 * mebibyte, std::nullopt,
            QStringLiteral("Unable to download: the file is larger than 3.00 MiB, the most one download may take.")},
        {"a progress report past the limit", QStringLiteral(R"(
emit("progress", {"downloaded_bytes": 5 << 20, "filename": folder + "/talk.m4a.part"})
)"),
            3 * mebibyte, std::nullopt, QStringLiteral("Unable to download: the file is larger than 3.00 MiB")},
        {"the program's own refusal of an announced size", QStringLiteral(R"(
print("[download] File is larger than max-filesize (9437184 bytes > 3145728 bytes). Aborting.", flush=True)
)"),
            3 * mebibyte, std::nullopt, QStringLiteral("Unable to download: the file is larger than 3.00 MiB")},
        {"a disk that fills", writesWithoutEnd, 1024 * mebibyte, 2 * mebibyte,
            QStringLiteral("Unable to download: the disk is almost full: only ")},
        {"a disk full before the start", QStringLiteral("open(sys.argv[0] + '.started', 'w').close()\n"),
            1024 * mebibyte, -mebibyte, QStringLiteral("Unable to download: the disk is almost full: only ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Brelin::DownloadLimits limits;
        limits.maxBytes = c.maxBytes;
        limits.keepFree = 64 * mebibyte;
        // Without a room the disk always claims 1 TiB free, so the size limit alone decides.
        limits.freeSpace = c.room ? fillingDisk(downloads(), limits.keepFree, *c.room)
                                  : Core::FreeSpaceSource([](const QString&) { return qint64(1) << 40; });
        const QString tool = program(c.body);
        YtDlpDownloader downloader(python, tool, QUrl(QStringLiteral("https://example.com/watch")),
            QStringLiteral("best"), downloads(), limits);
        ProgressLog log;
        const std::optional<QString> message = stoppedAt(downloader, log, std::chrono::seconds(60));
        ASSERT_TRUE(message) << "the download ends at its limit";
        // Only the start is compared, since some cases leave out the rest of the sentence or the
        // amount of free space, which varies.
        EXPECT_TRUE(message->startsWith(c.message)) << message->toStdString();
        EXPECT_EQ(downloadFolders(), QStringList()) << "a stopped download leaves no folder";
        if (c.room && *c.room < 0)
            EXPECT_FALSE(QFileInfo::exists(tool + QStringLiteral(".started"))) << "nothing starts on a full disk";
        // All cases share one script path and so one marker; a leftover would be taken for a start
        // in a later case.
        QFile::remove(tool + QStringLiteral(".started"));
    }
}

TEST_F(YtDlpDownloaderTest, ListsTheFormats)
{
    // The script exits with 2 unless it is given `-J`, so a list that arrives also proves that the
    // option was passed.
    const QString tool = program(QStringLiteral(R"(
if "-J" not in argv:
    sys.exit(2)
print(json.dumps({"title": "x", "formats": [
    {"format_id": "140", "format_note": "medium, English", "language": "en", "acodec": "mp4a.40.2", "abr": 129.5},
    {"format_id": "137", "format_note": "1080p", "acodec": "none", "vcodec": "avc1"},
    {"format_id": 18, "acodec": "mp4a.40.2"}]}))
)"));
    YtDlpDownloader downloader(python, tool, QUrl(QStringLiteral("https://example.com/watch")), QString(), downloads());
    const VideoDownloadApi::FormatList list = downloader.formats();
    ASSERT_FALSE(list.failed);
    ASSERT_EQ(list.formats.size(), 3);
    EXPECT_EQ(list.formats[0].identifier, "140");
    EXPECT_EQ(list.formats[0].note, "medium, English");
    EXPECT_EQ(list.formats[0].language, "en");
    EXPECT_EQ(list.formats[0].audioCodec, "mp4a.40.2");
    EXPECT_EQ(list.formats[0].audioScore, 129.5);
    EXPECT_EQ(list.formats[1].audioCodec, std::nullopt) << "\"none\" is no codec";
    // The program gave this id as the number 18, not as text; both kinds must come out as a
    // string.
    EXPECT_EQ(list.formats[2].identifier, "18");
    EXPECT_EQ(list.formats[2].audioScore, std::nullopt);

    // This replaces the script at the same path, so it has to come after the last use of
    // `downloader`. A program that fails is reported through `failed`, not by an exception.
    YtDlpDownloader failing(python, program(QStringLiteral("sys.exit(1)\n")), QUrl(QStringLiteral("https://example.com/w")),
        QString(), downloads());
    EXPECT_TRUE(failing.formats().failed);
}

TEST_F(YtDlpDownloaderTest, CancelEndsTheProgramAndItsChild)
{
    const QString pids = m_dir.filePath(QStringLiteral("pids"));
    // The child sleeps for ten minutes and would outlive a cancel that ended only the script. Both
    // process ids go to a temporary name that is then renamed, so once `pids` exists it is
    // complete and the test cannot read half of it.
    const QString tool = program(QStringLiteral(R"(
child = subprocess.Popen(["sleep", "600"])
emit("progress", {"downloaded_bytes": 1, "total_bytes": 100, "filename": folder + "/x.part"})
with open(os.path.join(os.path.dirname(sys.argv[0]), "pids.tmp"), "w") as out:
    out.write("%d %d" % (os.getpid(), child.pid))
os.rename(os.path.join(os.path.dirname(sys.argv[0]), "pids.tmp"), os.path.join(os.path.dirname(sys.argv[0]), "pids"))
while True:
    time.sleep(1)
)"));
    YtDlpDownloader downloader(python, tool, QUrl(QStringLiteral("https://example.com/watch")), QStringLiteral("best"),
        downloads());
    ProgressLog log;
    // True only for a cancel. A download that returns normally gives false, and any other
    // exception is kept in the future and thrown again by get().
    auto ended = std::async(std::launch::async, [&] {
        try {
            downloader.download(log.handler());
        } catch (const Core::CancelledError&) {
            return true;
        }
        return false;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(pids); }, std::chrono::seconds(30)));
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> ids = file.readAll().split(' ');
    ASSERT_EQ(ids.size(), 2);
    EXPECT_TRUE(running(ids[0].toLongLong()));
    EXPECT_TRUE(running(ids[1].toLongLong()));

    downloader.cancel();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(ended.get()) << "a cancelled download ends as cancelled";
    // Polled because a killed process may take a moment to go. A zombie that nobody has collected
    // yet already counts as ended.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !running(ids[0].toLongLong()) && !running(ids[1].toLongLong()); }));
    EXPECT_EQ(downloadFolders(), QStringList());
}

struct AddressCase {
    const char* name;
    const char* address;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of AddressCase.
// Otherwise a parameter would be printed as the raw bytes of its two pointers.
void PrintTo(const AddressCase& address, std::ostream* out)
{
    *out << address.address;
}

// Uses WithParamInterface because the fixture already derives from ::testing::Test; TestWithParam
// would bring in a second copy of that base.
class InvalidAddresses : public YtDlpDownloaderTest, public ::testing::WithParamInterface<AddressCase> { };

TEST_P(InvalidAddresses, AreRefusedBeforeTheProgramRuns)
{
    const QString ran = m_dir.filePath(QStringLiteral("ran"));
    // Running at all leaves the file `ran`, so a refusal that came only after the start would be
    // seen.
    const QString tool = program(QStringLiteral(R"(
open(os.path.join(os.path.dirname(sys.argv[0]), "ran"), "w").write(json.dumps(argv))
sys.exit(1)
)"));
    YtDlpDownloader downloader(python, tool, QUrl(QString::fromUtf8(GetParam().address)), QStringLiteral("best"),
        downloads());
    // Returns the message of the refusal, or an empty string when the call went through, which
    // then fails the check for the expected words.
    const auto refusal = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const Core::Error& error) {
            return error.userMessage();
        }
        return QString();
    };
    ProgressLog log;
    const QString download = refusal([&] { downloader.download(log.handler()); });
    EXPECT_TRUE(download.contains(QStringLiteral("not a valid web address"))) << download.toStdString();
    // Asked separately, because download() and formats() must each refuse the address themselves.
    // Here formats() throws, unlike for a program that fails.
    const QString formats = refusal([&] { downloader.formats(); });
    EXPECT_TRUE(formats.contains(QStringLiteral("not a valid web address"))) << formats.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ran)) << "the program ran";
    EXPECT_EQ(downloadFolders(), QStringList());
}

// Port 99999 lies above 65535, the highest there is, and `%zz` is no escape because z is not a hex
// digit. The names are letters only and can serve as test names unchanged.
INSTANTIATE_TEST_SUITE_P(Table, InvalidAddresses,
    ::testing::Values(AddressCase{"spaceInTheHost", "https://exa mple.com/watch?v=1"},
        AddressCase{"unclosedBracket", "http://[::1/watch"}, AddressCase{"portOutOfRange", "https://example.com:99999/watch"},
        AddressCase{"strayPercent", "https://exa%zzmple.com/watch"}, AddressCase{"noHost", "https:///watch?v=1"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Sends the programs' web requests to `server` while it lives, so nothing
// leaves the machine.
class ProxyThrough {
public:
    // The old value is read in the initializer, before the body overwrites it. The variable
    // belongs to the whole process and is inherited by programs started later, so the object must
    // exist before the downloader runs one.
    explicit ProxyThrough(const LoopbackHttpServer& server)
        : m_previous(qgetenv("http_proxy"))
    {
        qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(server.port()).toUtf8());
    }
    ~ProxyThrough()
    {
        // qgetenv gives an empty result for an unset variable as well as for an empty one; both
        // end up unset.
        if (m_previous.isEmpty())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", m_previous);
    }
    // A copy would restore the variable at its own end, while the original still needs the proxy.
    ProxyThrough(const ProxyThrough&) = delete;
    ProxyThrough& operator=(const ProxyThrough&) = delete;

private:
    QByteArray m_previous;
};

} // namespace

// Debian's own program through the loopback server as its web proxy:
// nothing leaves the machine.
TEST(SystemYtDlpTest, FetchesMediaThroughAProxy)
{
    const QString system = QStringLiteral("/usr/bin/yt-dlp");
    if (!QFileInfo::exists(system))
        GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps installs it)";
    QTemporaryDir dir;
    const QString media = dir.filePath(QStringLiteral("talk.m4a"));
    ASSERT_TRUE(TestSupport::makeMedia(TestSupport::tone(440, 1.0) + QStringList{"-c:a", "aac"}, media));
    QFile mediaFile(media);
    ASSERT_TRUE(mediaFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = mediaFile.readAll();

    LoopbackHttpServer server;
    LoopbackHttpServer::Route route;
    route.body = bytes;
    route.extraHeaders = "Content-Type: audio/mp4\r\n";
    // Plain http on purpose, because `http_proxy` applies only to such addresses. A client sends a
    // proxy the whole address, so the route is registered under it and the host is never looked
    // up.
    const QString address = QStringLiteral("http://media.example.com/talk.m4a");
    server.route(address, route);
    // Declared after the server, so it is destroyed first and the variable stops pointing at the
    // port before the server goes away.
    const ProxyThrough proxy(server);

    const QString downloads = dir.filePath(QStringLiteral("Downloads"));
    YtDlpDownloader formats(python, system, QUrl(address), QString(), downloads);
    // formats() blocks until the program has ended, so it runs on a worker while this thread polls
    // for the result.
    auto listed = std::async(std::launch::async, [&] { return formats.formats(); });
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return listed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(60)));
    const VideoDownloadApi::FormatList list = listed.get();
    EXPECT_FALSE(list.failed);
    EXPECT_FALSE(list.formats.isEmpty());

    YtDlpDownloader downloader(python, system, QUrl(address), QStringLiteral("bestaudio[ext=m4a]/best[ext=mp4]/best"),
        downloads);
    ProgressLog log;
    auto done = std::async(std::launch::async, [&] { downloader.download(log.handler()); });
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(60)));
    // Throws again whatever the download threw. After it the worker is finished, so the reports
    // can be read without the lock.
    done.get();
    ASSERT_FALSE(log.reports.isEmpty());
    const Progress& last = log.reports.constLast();
    EXPECT_EQ(last.downloadedBytes, bytes.size());
    EXPECT_EQ(last.totalBytes, bytes.size());
    // Both sides are canonical, so a temporary folder reached through a symbolic link still
    // matches. The slash keeps a sibling whose name merely begins the same from passing.
    EXPECT_TRUE(last.filePath.startsWith(QFileInfo(downloader.folder()).canonicalFilePath() + u'/'));
    QFile fetched(last.filePath);
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), bytes);
}

// Debian's own program against a server that sends without end, or
// announces more than the limit: the download ends at the limit, or when
// the disk fills, with the reason, long before the server would stop, and
// leaves nothing behind.
TEST(SystemYtDlpTest, EndsAServerWithoutEndAtTheLimit)
{
    const QString system = QStringLiteral("/usr/bin/yt-dlp");
    if (!QFileInfo::exists(system))
        GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps installs it)";
    constexpr qint64 mebibyte = 1024 * 1024;
    QByteArray block(64 * 1024, '\0');
    // Fills the block with a pattern instead of zeros. Only the low byte of `i * 7` is kept, so
    // the values repeat every 256 bytes.
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 7);
    // Without a length and far past every limit here: a body without end as
    // far as the limits can tell, which a broken limit cannot turn into a
    // full disk.
    LoopbackHttpServer::Route endless;
    endless.body = block;
    endless.announceLength = false;
    endless.repeatUntil = 1024 * mebibyte;
    endless.extraHeaders = "Content-Type: audio/mp4\r\n";
    // Copied once the shared fields are set, so it has the same block and headers. It announces 64
    // MiB, against a limit of 4 MiB.
    LoopbackHttpServer::Route announced = endless;
    announced.announceLength = true;
    announced.repeatUntil = 64 * mebibyte;

    struct Case {
        const char* name;
        LoopbackHttpServer::Route route;
        qint64 maxBytes;
        std::optional<qint64> room; // above what must stay free; none: plenty
        QString message;
    };
    // The last case allows 1024 MiB but has room for only 4 MiB, so the disk must end it before
    // the size limit can.
    const Case cases[] = {
        {"a body without end", endless, 4 * mebibyte, std::nullopt,
            QStringLiteral("Unable to download: the file is larger than 4.00 MiB, the most one download may take.")},
        {"an announced length past the limit", announced, 4 * mebibyte, std::nullopt,
            QStringLiteral("Unable to download: the file is larger than 4.00 MiB")},
        {"a body without end on a disk that fills", endless, 1024 * mebibyte, 4 * mebibyte,
            QStringLiteral("Unable to download: the disk is almost full: only ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        LoopbackHttpServer server;
        const QString address = QStringLiteral("http://media.example.com/talk.m4a");
        server.route(address, c.route);
        const ProxyThrough proxy(server);

        Brelin::DownloadLimits limits;
        limits.maxBytes = c.maxBytes;
        limits.keepFree = 64 * mebibyte;
        limits.freeSpace = c.room ? fillingDisk(downloads, limits.keepFree, *c.room)
                                  : Core::FreeSpaceSource([](const QString&) { return qint64(1) << 40; });
        YtDlpDownloader downloader(
            python, system, QUrl(address), QStringLiteral("bestaudio[ext=m4a]/best[ext=mp4]/best"), downloads, limits);
        ProgressLog log;
        const std::optional<QString> message = stoppedAt(downloader, log, std::chrono::seconds(90));
        ASSERT_TRUE(message) << "the download ends at its limit";
        EXPECT_TRUE(message->startsWith(c.message)) << message->toStdString();
        // Looks for files and hidden entries too, not just folders, since the real program chooses
        // what it writes.
        EXPECT_TRUE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << "a stopped download leaves nothing";
        std::lock_guard lock(log.mutex);
        // There may be no report at all when the announced size is refused before any data is
        // fetched. Otherwise the bound is the smaller of limit and room plus 16 MiB: 20 MiB in
        // each case here, well short of the 64 MiB or 1024 MiB the server would send.
        if (!log.reports.isEmpty()) {
            // Ended within a few of the program's blocks past the bound.
            EXPECT_LE(log.reports.constLast().downloadedBytes,
                std::min(c.maxBytes, c.room.value_or(c.maxBytes)) + 16 * mebibyte);
        }
    }
}
