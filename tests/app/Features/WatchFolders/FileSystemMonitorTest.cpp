/*
 * Runs FileSystemMonitor against real folders in a temporary directory. A test configures a
 * debounce, starts a monitor on a folder, changes files on disk, then waits until the callback or
 * the captured log shows the outcome. The fixture collects what the callback receives and reads
 * progress from log lines, so their wording is part of what these tests depend on. To show that
 * something is not reported, a test first lets further rescans pass and then compares the full
 * list of deliveries. Timers, watcher, size reader and pending store are swapped through the
 * monitor's Services before it is built.
 */
#include "Features/WatchFolders/Services/FileSystemMonitor.h"
#include "Utilities/FileSystem/Files.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>

using WatchFolders::FileSystemMonitor;
using WatchFolders::FolderWatcher;
using WatchFolders::MonitorTimers;
using WatchFolders::WatchedFolder;

namespace {

using namespace std::chrono_literals;

// Every wait but the debounce a tenth as long.
class TenthTimers final : public MonitorTimers {
public:
    std::unique_ptr<QTimer> make(Wait wait, double seconds) const override
    {
        // The debounce keeps its length because the tests set it themselves: configure(0.3) still
        // waits 0.3 seconds, while any other wait of 5 seconds would shrink to 0.5.
        return MonitorTimers::make(wait, wait == Wait::debounce ? seconds : seconds * 0.1);
    }
};

// Watches nothing and reports nothing, like a file system without events.
class DeafWatcher final : public FolderWatcher {
public:
    // The result names the folders that could not be watched, so an empty list lets the start
    // succeed and leaves finding files to the rescan.
    QStringList watch(const QStringList&) override { return {}; }
};

// Can watch none of the folders it is given.
class FailingWatcher final : public FolderWatcher {
public:
    // Handing every folder back marks each one as failed, which makes the start give up.
    QStringList watch(const QStringList& folders) override { return folders; }
};

// The size is taken while the callback runs, so later growth of the file does not change what was
// recorded.
struct Delivery {
    QString path;
    qint64 size;
};

class FolderMonitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Paths are compared as strings, so a symbolic link in the temporary path has to be
        // resolved first or equal files would compare as different.
        root = QDir(temp.path()).canonicalPath();
        inbox = makeFolder(QStringLiteral("Inbox"));
    }

    QString makeFolder(const QString& name) const
    {
        const QString path = root + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // The bookmark is the path in the file system's own bytes, the same form the pending store is
    // asked for later.
    static WatchedFolder watched(const QString& path)
    {
        return WatchedFolder::make(QUrl::fromLocalFile(path), QFile::encodeName(path));
    }

    void start(FileSystemMonitor& on, const QString& folder)
    {
        on.startMonitoring({watched(folder)}, [this](const QUrl& file) {
            delivered.append({file.toLocalFile(), QFileInfo(file.toLocalFile()).size()});
        });
    }

    void start(const QString& folder) { start(monitor, folder); }

    // Appends, so a second write makes the file grow instead of replacing it: "media" and then "
    // and more" give 5 + 9 = 14 bytes. A failed assertion leaves this helper but not the test that
    // called it.
    static void write(const QString& path, const QByteArray& bytes = QByteArrayLiteral("media"))
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(bytes);
    }

    QStringList deliveredPaths() const
    {
        QStringList paths;
        for (const Delivery& delivery : delivered)
            paths.append(delivery.path);
        return paths;
    }

    // Matches by prefix because the lines go on with a path or a number that differs from call to
    // call.
    qsizetype countLogged(const QString& prefix) const
    {
        const QStringList messages = log.messages();
        return std::count_if(
            messages.cbegin(), messages.cend(), [&](const QString& line) { return line.startsWith(prefix); });
    }

    bool logged(const QString& line) const { return log.messages().contains(line); }

    // Lets the periodic rescan look at every folder twice more, so a file
    // that was to be reported would have been found by now.
    void waitForTwoMoreRescans()
    {
        // Counts rescan lines instead of sleeping, so the wait follows the monitor's real pace. It
        // needs a running monitor, since without one no such line is added and the wait fails.
        const QString rescan = QStringLiteral("Checking folder for new files: ");
        const qsizetype seen = countLogged(rescan);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return countLogged(rescan) >= seen + 2; }));
        // The debounce and checks of anything found in them.
        const qsizetype now = countLogged(rescan);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return countLogged(rescan) >= now + 1; }));
    }

    // Accepts more deliveries than asked for, so a duplicate does not show up here. Tests that
    // care compare the exact list afterwards.
    bool waitForDeliveries(qsizetype count, std::chrono::milliseconds timeout = 15s)
    {
        return TestSupport::waitUntil([&] { return delivered.size() >= count; }, timeout);
    }

    // Returned by value, so a test can replace one more part before it builds its own monitor,
    // with the short timers already in place.
    static FileSystemMonitor::Services scaled()
    {
        FileSystemMonitor::Services services;
        services.timers = std::make_shared<TenthTimers>();
        return services;
    }

    // Declared first and so destroyed last: the directory is removed after the monitor that
    // watches inside it is gone.
    QTemporaryDir temp;
    QString root;
    QString inbox;
    TestSupport::LogCapture log{"orvanta.FileSystemMonitor"};
    QList<Delivery> delivered;
    // Stays last in the class. It is built after the log capture and destroyed before the delivery
    // list, which its callback writes to.
    FileSystemMonitor monitor{scaled()};
};

} // namespace

TEST_F(FolderMonitor, ASlowCopyIsReportedOnceWhenItEndsAtItsFullSize)
{
    // Shorter than the 0.7 seconds between chunks, so the debounce can run out in mid-copy and
    // something more than silence has to hold the report back.
    monitor.configure(0.3);
    start(inbox);
    const QString path = inbox + QStringLiteral("/interview.mp4");
    const QByteArray chunk(64 * 1024, 'a');
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    int written = 0;
    const auto writeChunk = [&] {
        copy.write(chunk);
        // Without the flush a chunk could stay in QFile's buffer, and the size on disk would not
        // grow step by step.
        copy.flush();
        if (++written == 10)
            copy.close();
    };
    writeChunk();
    QTimer writer;
    // The first chunk is written at once and nine more follow, so the copy takes about 9 * 0.7 =
    // 6.3 seconds, well within the 30 seconds allowed below.
    writer.setInterval(700);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        if (written < 10)
            writeChunk();
    });
    writer.start();

    ASSERT_TRUE(waitForDeliveries(1, 30s));
    EXPECT_EQ(written, 10);
    EXPECT_EQ(delivered.at(0).path, path);
    // Ten chunks of 65536 bytes make 655360. A report in mid-copy would record less.
    EXPECT_EQ(delivered.at(0).size, 10 * chunk.size());
    writer.stop();
    waitForTwoMoreRescans();
    EXPECT_EQ(delivered.size(), 1);
}

TEST_F(FolderMonitor, EachFileOfABurstIsReportedOnce)
{
    monitor.configure(0.3);
    start(inbox);
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        // Two padded digits, clip00 to clip19, make the order of creation the sorted order, so the
        // expected list needs no sorting.
        expected.append(inbox + QStringLiteral("/clip%1.m4a").arg(i, 2, 10, QLatin1Char('0')));
        write(expected.last());
    }

    ASSERT_TRUE(waitForDeliveries(20));
    waitForTwoMoreRescans();
    // Files of a burst may arrive in any order, so the paths are sorted before the comparison.
    QStringList paths = deliveredPaths();
    paths.sort();
    EXPECT_EQ(paths, expected);
}

TEST_F(FolderMonitor, AFileRenamedIntoPlaceIsReportedOnceUnderItsFinalName)
{
    struct Case {
        const char* name;
        std::function<void(const QString& folder, const QString& outside)> arrive;
    };
    const QList<Case> cases{
        {"moved in from another folder",
            [](const QString& folder, const QString& outside) {
                write(outside + QStringLiteral("/x.mp4"));
                // Both folders lie in the same temporary directory, so this is a plain rename: the
                // file appears complete, with no write in the watched folder.
                ASSERT_TRUE(QFile::rename(outside + QStringLiteral("/x.mp4"), folder + QStringLiteral("/x.mp4")));
            }},
        {"written under a partial name",
            [](const QString& folder, const QString&) {
                write(folder + QStringLiteral("/x.mp4.part"), QByteArray(256 * 1024, 'p'));
                ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/x.mp4.part"), folder + QStringLiteral("/x.mp4")));
            }},
    };
    monitor.configure(0.3);
    const QString outside = makeFolder(QStringLiteral("Downloads"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = makeFolder(QString::fromLatin1(c.name));
        // Deliveries of the previous case would otherwise satisfy the wait for this one.
        delivered.clear();
        start(folder);

        c.arrive(folder, outside);

        ASSERT_TRUE(waitForDeliveries(1));
        waitForTwoMoreRescans();
        EXPECT_EQ(deliveredPaths(), QStringList{folder + QStringLiteral("/x.mp4")});
    }
}

TEST_F(FolderMonitor, OnlyNewMediaFilesDirectlyInTheFolderAreReported)
{
    // Present before the start, so it belongs to what the monitor takes as already known.
    write(inbox + QStringLiteral("/before.mp4"));
    monitor.configure(0.3);
    start(inbox);

    write(inbox + QStringLiteral("/.c.mp4"));
    write(inbox + QStringLiteral("/b.mp4.tmp"));
    write(inbox + QStringLiteral("/b.mp4.temp"));
    write(inbox + QStringLiteral("/notes.txt"));
    write(inbox + QStringLiteral("/Thumbs.db"));
    QDir(inbox).mkpath(QStringLiteral("sub"));
    write(inbox + QStringLiteral("/sub/d.mp4"));
    // A directory with a media suffix, which shows that the name alone is not enough.
    QDir(inbox).mkpath(QStringLiteral("e.mp4"));
    // Written again after the start, but unchanged since: still not new.
    QFile(inbox + QStringLiteral("/before.mp4")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The one file that qualifies. It is written last, so the others have been on disk at least as
    // long when it is reported.
    write(inbox + QStringLiteral("/g.mp4"));

    ASSERT_TRUE(waitForDeliveries(1));
    waitForTwoMoreRescans();
    EXPECT_EQ(deliveredPaths(), QStringList{inbox + QStringLiteral("/g.mp4")});
}

TEST_F(FolderMonitor, LinksToFilesAreFollowedAndEachFileIsReportedOnce)
{
    const QString outside = makeFolder(QStringLiteral("Elsewhere"));
    write(outside + QStringLiteral("/talk.mp4"));
    // A directory with a media name, used below as the target of a link that must not be reported.
    QDir(outside).mkpath(QStringLiteral("folder.mp4"));
    monitor.configure(0.3);
    start(inbox);

    // A file, a second name of it, a link to a file elsewhere, and links
    // that lead to no file.
    write(inbox + QStringLiteral("/own.mp4"));
    ASSERT_TRUE(QFile::link(inbox + QStringLiteral("/own.mp4"), inbox + QStringLiteral("/alias.mp4")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/talk.mp4"), inbox + QStringLiteral("/talk.mp4")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/gone.mp4"), inbox + QStringLiteral("/broken.mp4")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/folder.mp4"), inbox + QStringLiteral("/folder.mp4")));

    // Five names yield two reports: own.mp4 and alias.mp4 are one file, talk.mp4 is another, and
    // broken.mp4 and folder.mp4 lead to no file.
    ASSERT_TRUE(waitForDeliveries(2));
    waitForTwoMoreRescans();
    QStringList paths = deliveredPaths();
    ASSERT_EQ(paths.size(), 2) << paths.join(u' ').toStdString();
    EXPECT_TRUE(paths.contains(inbox + QStringLiteral("/talk.mp4")));
    // Under whichever of its names came first.
    EXPECT_EQ(
        paths.contains(inbox + QStringLiteral("/own.mp4")) + paths.contains(inbox + QStringLiteral("/alias.mp4")), 1);

    // A change of the file behind a link is a change of the linked file.
    write(outside + QStringLiteral("/talk.mp4"), QByteArrayLiteral(" and more"));
    ASSERT_TRUE(waitForDeliveries(3));
    EXPECT_EQ(delivered.at(2).path, inbox + QStringLiteral("/talk.mp4"));
    // QFileInfo follows the link, so this is the size of the target: 5 bytes from the first write
    // and 9 from the second.
    EXPECT_EQ(delivered.at(2).size, 14);
}

TEST_F(FolderMonitor, NamesAreReportedAsTheFileSystemGivesThem)
{
    struct Case {
        const char* what;
        QByteArray name;
    };
    // The long names fill 255 bytes exactly: 251 + 4 for the first, 125 * 2 + 5 for the second.
    // The limit counts bytes, not letters.
    const QList<Case> cases{
        {"a name that is no UTF-8", QByteArrayLiteral("caf\xe9 \xff.wav")},
        {"the longest name", QByteArray(251, 'n') + QByteArrayLiteral(".wav")},
        {"the longest name in letters of two bytes", QByteArray("\xc3\xa9").repeated(125) + QByteArrayLiteral("x.mp3")},
    };
    monitor.configure(0.3);
    QList<QUrl> urls;
    // Keeps the URLs themselves instead of using start(), which turns them into strings and could
    // lose bytes that are not UTF-8.
    monitor.startMonitoring({watched(inbox)}, [&](const QUrl& file) { urls.append(file); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), 255);
        const QByteArray path = QFile::encodeName(inbox) + '/' + c.name;
        urls.clear();

        QFile file;
        // Opened through fopen because QFile takes its name as a QString, which cannot be relied
        // on to carry these bytes. AutoCloseHandle makes close() below close the handle too.
        ASSERT_TRUE(file.open(std::fopen(path.constData(), "w"), QIODevice::WriteOnly, QFile::AutoCloseHandle));
        file.write("media");
        file.close();

        ASSERT_TRUE(TestSupport::waitUntil([&] { return !urls.isEmpty(); }, 15s))
            << log.messages().join(u'\n').toStdString();
        EXPECT_EQ(Files::nativePath(urls.at(0)), path);
    }
}

TEST_F(FolderMonitor, FilesFoundBeforeARestartAreReportedAfterIt)
{
    const QString store = root + QStringLiteral("/pending.sqlite");
    write(inbox + QStringLiteral("/before.mp4"));
    {
        FileSystemMonitor::Services services = scaled();
        services.pending = std::make_shared<WatchFolders::PendingFiles>(store);
        FileSystemMonitor first(services);
        // Far longer than the block lasts, so no file can be delivered before this monitor is
        // destroyed.
        first.configure(30.0);
        start(first, inbox);
        for (const char* name : {"a.mp4", "b.mp4", "gone.mp4"})
            write(inbox + u'/' + QLatin1String(name));
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return countLogged(QStringLiteral("Starting debounce for file: ")) >= 3; }));
        // The application ends here, every file still waiting out its
        // debounce.
    }
    // Removed while no monitor runs, so the next one can learn of it only by checking the stored
    // entry.
    ASSERT_TRUE(QFile::remove(inbox + QStringLiteral("/gone.mp4")));
    EXPECT_TRUE(delivered.isEmpty());

    FileSystemMonitor::Services services = scaled();
    // Opens the same store file again. Without it a.mp4 and b.mp4 would be there before the start,
    // just like before.mp4, and would not be reported.
    services.pending = std::make_shared<WatchFolders::PendingFiles>(store);
    FileSystemMonitor next(services);
    next.configure(0.3);
    start(next, inbox);

    ASSERT_TRUE(waitForDeliveries(2));
    waitForTwoMoreRescans();
    QStringList paths = deliveredPaths();
    paths.sort();
    EXPECT_EQ(paths, QStringList({inbox + QStringLiteral("/a.mp4"), inbox + QStringLiteral("/b.mp4")}));
    EXPECT_TRUE(logged(QStringLiteral("File no longer exists: ") + inbox + QStringLiteral("/gone.mp4")));
    // A vanished file also has to leave the store, or it would come back at the next restart.
    EXPECT_FALSE(services.pending->contains(QFile::encodeName(inbox + QStringLiteral("/gone.mp4"))));
}

TEST_F(FolderMonitor, AFileChangedAfterItWasReportedIsReportedAgain)
{
    monitor.configure(0.3);
    start(inbox);
    const QString path = inbox + QStringLiteral("/memo.wav");
    write(path);
    // The first report has to be in before the second write, otherwise both writes could end in a
    // single delivery.
    ASSERT_TRUE(waitForDeliveries(1));

    write(path, QByteArrayLiteral(" and more"));

    ASSERT_TRUE(waitForDeliveries(2));
    EXPECT_EQ(delivered.at(1).path, path);
    EXPECT_EQ(delivered.at(1).size, 14);
}

TEST_F(FolderMonitor, AFileDeletedBeforeItsDebounceEndsIsDropped)
{
    // Leaves time to delete the file after the log shows that its debounce has begun.
    monitor.configure(1.0);
    start(inbox);
    const QString path = inbox + QStringLiteral("/gone.mp3");
    write(path);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return countLogged(QStringLiteral("Starting debounce for file: ") + path) > 0; }));

    ASSERT_TRUE(QFile::remove(path));

    // An empty delivery list would also result if the monitor had not looked again yet. This line
    // shows that it did.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logged(QStringLiteral("File no longer exists: ") + path); }));
    waitForTwoMoreRescans();
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(FolderMonitor, AFileThatGrowsAtEveryReadIsReportedAfterTheSixthComparison)
{
    // Shared with the reader function, which the monitor keeps, and atomic so that the count holds
    // whichever thread reads.
    auto reads = std::make_shared<std::atomic<qint64>>(0);
    FileSystemMonitor::Services services = scaled();
    // Each call returns one more than the last, so no two reads agree and the file never appears
    // settled.
    services.readSize = [reads](const QByteArray&, QString*) -> std::optional<qint64> { return ++*reads; };
    FileSystemMonitor growing(services);
    growing.configure(0.3);
    start(growing, inbox);
    const QString path = inbox + QStringLiteral("/live.mkv");

    write(path);

    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(delivered.at(0).path, path);
    // Six comparisons of two reads each. The first five log that the file is still growing, and
    // the sixth gives up waiting and reports it.
    EXPECT_EQ(reads->load(), 12);
    EXPECT_EQ(countLogged(QStringLiteral("File still growing, attempt ")), 5);
    EXPECT_TRUE(logged(QStringLiteral("Max attempts reached, processing file anyway: ") + path));
}

TEST_F(FolderMonitor, StoppingEndsEveryPendingDebounce)
{
    monitor.configure(1.0);
    start(inbox);
    write(inbox + QStringLiteral("/pending.mp4"));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return countLogged(QStringLiteral("Starting debounce for file: ")) > 0; }));

    // The same monitor is started again below, so stopping must drop the waiting file and still
    // leave it usable.
    monitor.stopMonitoring();
    EXPECT_TRUE(monitor.watchedPaths().isEmpty());

    // A file of another folder, debounced as long but later, comes through
    // only after the stopped one would have.
    const QString other = makeFolder(QStringLiteral("Other"));
    start(other);
    write(other + QStringLiteral("/later.mp4"));
    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(deliveredPaths(), QStringList{other + QStringLiteral("/later.mp4")});
}

TEST_F(FolderMonitor, EachDebounceTakesTheDelayConfiguredWhenItStarts)
{
    monitor.configure(0.3);
    start(inbox);
    // Changed after the start but before the file appears. The log line below would read 0.300000s
    // if the delay were fixed at the start.
    monitor.configure(0.7);
    const QString path = inbox + QStringLiteral("/talk.ogg");

    write(path);

    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_TRUE(logged(QStringLiteral("Starting debounce for file: %1 (delay: 0.700000s)").arg(path)));
}

TEST_F(FolderMonitor, AStartWithoutAUsableFolderWatchesNothing)
{
    struct Case {
        const char* name;
        QList<WatchedFolder> folders;
        // Left null, the case keeps the default watcher.
        std::function<std::unique_ptr<FolderWatcher>()> makeWatcher;
        QString line;
    };
    const QString removed = makeFolder(QStringLiteral("Removed"));
    QDir(removed).removeRecursively();
    // The URL still names an existing folder and only the bookmark is unusable, so the case shows
    // that the bookmark decides.
    WatchedFolder relative = watched(inbox);
    relative.bookmark = QByteArrayLiteral("relative/x");
    const QList<Case> cases{
        {"no folders", {}, nullptr, QStringLiteral("No folders to monitor")},
        {"a removed folder", {watched(removed)}, nullptr, QStringLiteral("No valid folders to monitor")},
        {"a bookmark that names no path", {relative}, nullptr, QStringLiteral("No valid folders to monitor")},
        {"a watcher that cannot watch", {watched(inbox)}, [] { return std::make_unique<FailingWatcher>(); },
            QStringLiteral("Failed to create file-system watcher")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileSystemMonitor::Services services = scaled();
        if (c.makeWatcher)
            services.makeWatcher = c.makeWatcher;
        FileSystemMonitor idle(services);
        idle.startMonitoring(c.folders, [](const QUrl&) {});
        EXPECT_TRUE(idle.watchedPaths().isEmpty());
        EXPECT_TRUE(logged(c.line));
    }
    EXPECT_TRUE(logged(QStringLiteral("Failed to resolve bookmark for folder: ") + removed));
}

TEST_F(FolderMonitor, ThePeriodicRescanFindsFilesWhoseEventsNeverCame)
{
    FileSystemMonitor::Services services = scaled();
    services.makeWatcher = [] { return std::make_unique<DeafWatcher>(); };
    FileSystemMonitor deaf(services);
    deaf.configure(0.3);
    start(deaf, inbox);
    // The folder counts as watched although no event will come, since the watcher reported no
    // failure.
    EXPECT_EQ(deaf.watchedPaths(), QStringList{inbox});

    write(inbox + QStringLiteral("/quiet.flac"));

    ASSERT_TRUE(waitForDeliveries(1));
    EXPECT_EQ(deliveredPaths(), QStringList{inbox + QStringLiteral("/quiet.flac")});
}
