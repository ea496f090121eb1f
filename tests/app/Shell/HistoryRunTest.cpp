// The built application's history sidebar as a user meets it: from the
// first start with an empty jobs folder, through jobs opened, renamed and
// deleted, to a restart over jobs made meanwhile; and a job whose
// transcription ended with the application, as the next start shows it.

#include "Store/Files/FilesJobStore.h"
#include "Store/Files/RecordFile.h"
#include "Store/Model/StoredJob.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Store/Model/InputLangauge.h"
#include "Store/Model/InputVoiceModel.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QUuid>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

using namespace std::chrono_literals;

namespace {

class HistoryRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = TestSupport::RealApplication::missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(QDir().mkpath(jobs()));
    }

    QString jobs() const { return m_app.filePath(QStringLiteral("data/jobs")); }

    // Starts the application and waits for its window without a job,
    // closing the permissions onboarding a machine without a microphone
    // shows.
    void start()
    {
        QString error;
        ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 60s)) << m_app.output().toStdString();
        ASSERT_TRUE(m_app.passWelcome(&error)) << error.toStdString();
    }

    // Hands a short tone named `name` to the running application, as a
    // second start with the file does, and waits until it shows the job.
    void open(const QString& name)
    {
        const QString media = m_app.filePath(name + QStringLiteral(".wav"));
        ASSERT_TRUE(TestSupport::makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=1"}, media));
        int exit = -1;
        m_app.run(ORVANTA_EXECUTABLE, {media}, &exit);
        ASSERT_EQ(exit, 0);
        ASSERT_TRUE(m_app.waitForWindow(name + QStringLiteral(" \u2014 Orvanta"), 60s))
            << m_app.mappedWindowTitles().join(" | ").toStdString();
    }

    // Back to the landing page; a transcription still running is left, as
    // the question before leaving offers.
    void goBack()
    {
        QString error;
        ASSERT_TRUE(m_app.drive({"press|Go back"}, &error)) << error.toStdString();
        // The landing page titles the window "Orvanta"; so does the
        // question, over a window that still shows the job.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return m_app.mappedWindowTitles().contains(QStringLiteral("Orvanta")); }, 30s));
        const auto showsJob = [](const QString& title) { return title.endsWith(QStringLiteral(" \u2014 Orvanta")); };
        const QStringList titles = m_app.mappedWindowTitles();
        if (std::any_of(titles.begin(), titles.end(), showsJob)) {
            ASSERT_TRUE(m_app.drive({"press|Leave|push button"}, &error)) << error.toStdString();
        }
        ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 30s));
    }

    // The history lists these jobs (and not those of `gone`).
    void expectListed(const QStringList& names, const QStringList& gone = {})
    {
        QStringList steps;
        for (const QString& name : names)
            steps.append(QStringLiteral("wait|%1|list item").arg(name));
        for (const QString& name : gone)
            steps.append(QStringLiteral("gone|%1|list item").arg(name));
        QString error;
        EXPECT_TRUE(m_app.drive(steps, &error)) << error.toStdString() << "\n" << m_app.log().toStdString();
    }

    // The folder of the job with that name.
    QString folderOf(const QString& name) const
    {
        for (const QString& entry : QDir(jobs()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = QDir(jobs()).filePath(entry);
            try {
                if (Store::FilesJobStore::open(folder)->job().result().stored().name == name)
                    return folder;
            } catch (const std::exception&) {
            }
        }
        return {};
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
};

TEST_F(HistoryRunTest, TheListFollowsTheJobsFolderFromTheFirstStartOn)
{
    start();

    // The first start: each job is listed as soon as it is made.
    open(QStringLiteral("Alpha"));
    goBack();
    expectListed({QStringLiteral("Alpha")});
    open(QStringLiteral("Bravo"));

    // Renamed from the job's title menu.
    QString error;
    // The title's menu holds only "Rename…".
    ASSERT_TRUE(m_app.drive({"click|Bravo|push button"}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            m_app.xdotool({"key", "Down", "Return"});
            return m_app.waitForWindow(QStringLiteral("Rename \u2014 Orvanta"), 2s);
        },
        30s))
        << m_app.mappedWindowTitles().join(" | ").toStdString();
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Rename \u2014 Orvanta"), 30s))
        << m_app.mappedWindowTitles().join(" | ").toStdString();
    m_app.xdotool({"key", "--clearmodifiers", "ctrl+a"});
    m_app.xdotool({"type", "--delay", "20", "Charlie"});
    m_app.xdotool({"key", "Return"});
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Charlie \u2014 Orvanta"), 30s))
        << m_app.mappedWindowTitles().join(" | ").toStdString();
    goBack();
    expectListed({QStringLiteral("Alpha"), QStringLiteral("Charlie")}, {QStringLiteral("Bravo")});

    // Deleted from the jobs folder: gone from the list.
    const QString alpha = folderOf(QStringLiteral("Alpha"));
    ASSERT_FALSE(alpha.isEmpty());
    // The application may still be writing the job it transcribes, and a
    // file made meanwhile keeps the folder; the user would delete it again.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QDir(alpha).removeRecursively(); }, 10s));
    expectListed({QStringLiteral("Charlie")}, {QStringLiteral("Alpha")});

    // The user hides the sidebar and shows it again.
    ASSERT_TRUE(m_app.drive({"checked|History", "click|History", "unchecked|History"}, &error))
        << error.toStdString();
    ASSERT_TRUE(m_app.drive({"click|History", "checked|History", "wait|Charlie|list item"}, &error))
        << error.toStdString();
    EXPECT_EQ(m_app.terminate(), 0);

    // Jobs made while it was not running are all there after a restart.
    QStringList names{QStringLiteral("Charlie")};
    for (int i = 1; i <= 6; ++i) {
        names.append(QStringLiteral("Made meanwhile %1").arg(i));
        Store::FilesJobStore::create(Store::JobCategory::standard, {}, jobs(), std::nullopt,
            Store::InputVoiceModel{QStringLiteral("tiny-ggml"), Sonari::VoiceLanguage::en},
            Store::InputLangauge{Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en}, names.last());
    }
    start();
    expectListed(names);
    EXPECT_EQ(m_app.terminate(), 0);
}

// Every file under `root` (links as links) with its size and SHA-256, by
// path; the application's log and settings are left out.
QMap<QString, QString> manifest(const QString& root)
{
    QMap<QString, QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.fileName().endsWith(QStringLiteral(".log")) || info.fileName() == QStringLiteral("settings.json"))
            continue;
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!info.isSymLink() && file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        files.insert(path, QString::number(info.size()) + u' ' + QString::fromLatin1(hash.result().toHex()));
    }
    return files;
}

// Writes a job through the store as made at `created`, with `origin` as its
// one input.
QString writeJob(const QString& jobs, Store::JobCategory category, const QString& name, const QDateTime& created,
    const QString& origin)
{
    QString folder;
    {
        const auto store = Store::FilesJobStore::create(category, {}, jobs, std::nullopt,
            Store::InputVoiceModel{QStringLiteral("tiny-ggml"), Sonari::VoiceLanguage::en},
            Store::InputLangauge{Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en}, name);
        folder = store->directory();
    }
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    const QString record = QDir(folder).filePath(QStringLiteral("job.plist"));
    Store::StoredJob stored = Store::StoredJob::fromData(Store::readRecordFile(record));
    stored.timestamp = created;
    stored.modified = created;
    const QFileInfo input(origin);
    stored.inputs = {{input.completeBaseName(), input.suffix(), QUrl::fromLocalFile(origin)}};
    Store::writeAtomically(record, stored.toData());
    return folder;
}

TEST_F(HistoryRunTest, TimeSectionsAndDeletingARecordingWithItsFileInSelectionMode)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString input = QDir(outside.path()).filePath(QStringLiteral("interview.wav"));
    ASSERT_TRUE(TestSupport::makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=1"}, input));
    const QString recordings = m_app.filePath(QStringLiteral("Music/Orvanta"));
    ASSERT_TRUE(QDir().mkpath(recordings));
    const QString recorded = QDir(recordings).filePath(QStringLiteral("Recording today.wav"));
    ASSERT_TRUE(TestSupport::makeMedia({"-f", "lavfi", "-i", "sine=frequency=220:duration=1"}, recorded));

    const QDateTime now = QDateTime::currentDateTime();
    const QString recording
        = writeJob(jobs(), Store::JobCategory::recording, QStringLiteral("Recording today"), now, recorded);
    writeJob(jobs(), Store::JobCategory::standard, QStringLiteral("Interview yesterday"), now.addDays(-1), input);
    writeJob(jobs(), Store::JobCategory::standard, QStringLiteral("Talk of March"),
        QDateTime(QDate(2024, 3, 14), QTime(10, 0)), input);

    start();
    // Each job stands under its section, in this order down the list.
    const QStringList order{QStringLiteral("Today"), QStringLiteral("Recording today"), QStringLiteral("Yesterday"),
        QStringLiteral("Interview yesterday"), QStringLiteral("March 2024"), QStringLiteral("Talk of March")};
    expectListed(order);
    int above = -1;
    for (const QString& name : order) {
        const auto box = m_app.extents(name, QStringLiteral("list item"));
        ASSERT_TRUE(box) << name.toStdString();
        EXPECT_GT(box->top(), above) << name.toStdString();
        above = box->top();
    }

    const QMap<QString, QString> before = manifest(m_app.home());
    const QMap<QString, QString> outsideBefore = manifest(outside.path());
    QString error;
    ASSERT_TRUE(m_app.drive({"press|Select items", "wait|Select All"}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.drive({"click|Recording today|list item"}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.drive({"click|Delete"}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.drive({"wait|Delete 1 item?|label"}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.drive({"press|Delete|push button|Delete 1 item?"}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !QFileInfo::exists(recording); }, 30s));
    expectListed({QStringLiteral("Interview yesterday"), QStringLiteral("Talk of March")},
        {QStringLiteral("Recording today")});

    // Exactly the job's folder and its recording went; nothing else changed.
    QMap<QString, QString> expected = before;
    for (auto it = expected.begin(); it != expected.end();) {
        if (it.key().startsWith(recording + u'/') || it.key() == recorded)
            it = expected.erase(it);
        else
            ++it;
    }
    EXPECT_LT(expected.size(), before.size());
    EXPECT_EQ(manifest(m_app.home()), expected);
    EXPECT_EQ(manifest(outside.path()), outsideBefore);
    EXPECT_EQ(m_app.terminate(), 0);

    start();
    expectListed({QStringLiteral("Interview yesterday"), QStringLiteral("Talk of March")},
        {QStringLiteral("Recording today")});
    EXPECT_EQ(m_app.terminate(), 0);
}

// The name job.plist holds, as Debian's Python reads the property list.
QString storedNameByPython(const QString& folder)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import plistlib,sys; print(plistlib.load(open(sys.argv[1], 'rb')).get('name', ''), end='')"),
            QDir(folder).filePath(QStringLiteral("job.plist"))});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QString::fromUtf8(python.readAllStandardOutput());
}

TEST_F(HistoryRunTest, ARowsMenuCopiesAndRenamesAndItsHoverButtonDeletes)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString input = QDir(outside.path()).filePath(QStringLiteral("weekly.wav"));
    ASSERT_TRUE(TestSupport::makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=1"}, input));
    const QString folder = writeJob(
        jobs(), Store::JobCategory::standard, QStringLiteral("Weekly sync"), QDateTime::currentDateTime(), input);
    {
        const QString record = QDir(folder).filePath(QStringLiteral("job.plist"));
        Store::StoredJob stored = Store::StoredJob::fromData(Store::readRecordFile(record));
        const QUuid alice = QUuid::createUuid();
        stored.tags = {{alice, QStringLiteral("Alice"), 0}};
        Store::StoredSegment hello;
        hello.id = QStringLiteral("s1");
        hello.start = 5000;
        hello.end = 12500;
        hello.content = QStringLiteral("Hello there");
        hello.tag = alice;
        hello.source = QUrl(QStringLiteral("file:///media/original.plist"));
        Store::StoredSegment thanks;
        thanks.id = QStringLiteral("s2");
        thanks.start = 65000;
        thanks.end = 70900;
        thanks.content = QStringLiteral("Thanks");
        thanks.source = hello.source;
        stored.segments = {hello, thanks};
        Store::writeAtomically(record, stored.toData());
    }
    ASSERT_TRUE(m_app.writeSettings({{QStringLiteral("general.show.delete.confirmation"), false}}));
    start();
    expectListed({QStringLiteral("Weekly sync")});

    // The row's menu, opened with the pointer where the row is, and an
    // entry chosen with the keyboard, as a user does: Down moves from the
    // top through Open, Show in File Manager, Copy Transcript, Rename.
    // The windows shown without a menu: an earlier menu may still be mapped
    // for a moment after its entry was chosen.
    const qsizetype windows = m_app.mappedWindowTitles().size();
    const auto choose = [&](int downs) {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_app.mappedWindowTitles().size() == windows; }, 20s))
            << "a menu stays: " << m_app.mappedWindowTitles().join(" | ").toStdString();
        const auto row = m_app.extents(QStringLiteral("Weekly sync"), QStringLiteral("list item"));
        ASSERT_TRUE(row);
        m_app.xdotool({"mousemove", QString::number(row->center().x()), QString::number(row->center().y())});
        // A press that comes while the window is still taking back the
        // pointer from the menu before can go unseen on a loaded machine:
        // the user's second click opens it, so the test clicks again too.
        bool opened = false;
        for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
            m_app.xdotool({"click", "3"});
            opened = TestSupport::waitUntil([&] { return m_app.mappedWindowTitles().size() > windows; }, 5s);
        }
        ASSERT_TRUE(opened) << "no menu: " << m_app.mappedWindowTitles().join(" | ").toStdString();
        QStringList keys{"key"};
        for (int i = 0; i < downs; ++i)
            keys.append(QStringLiteral("Down"));
        keys.append(QStringLiteral("Return"));
        m_app.xdotool(keys);
    };
    choose(3);
    const QString expected = QStringLiteral("[0:00:05 - 0:00:12] Alice: \nHello there\n\n[0:01:05 - 0:01:10] \nThanks");
    QString copied;
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            copied = m_app.run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}, nullptr, 10s);
            return copied == expected;
        },
        20s))
        << copied.toStdString();

    choose(4);
    // The field opens with the entry's usage signal, which the log records;
    // it lies inside the list, where the accessibility tree shows rows only.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return m_app.log().contains(QStringLiteral("App_HistoryItem_rename_clicked")); }, 20s));
    m_app.xdotool({"key", "--clearmodifiers", "ctrl+a"});
    m_app.xdotool({"type", "--delay", "20", "Board review"});
    m_app.xdotool({"key", "Return"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedNameByPython(folder) == QStringLiteral("Board review"); }, 30s))
        << storedNameByPython(folder).toStdString();
    expectListed({QStringLiteral("Board review")}, {QStringLiteral("Weekly sync")});

    // The hover button deletes at once while the settings ask for no question.
    const auto row = m_app.extents(QStringLiteral("Board review"), QStringLiteral("list item"));
    ASSERT_TRUE(row);
    // The pointer comes onto the row from outside the list.
    m_app.xdotool({"mousemove", QString::number(row->left() + 4), QString::number(row->top() - 40)});
    m_app.xdotool({"mousemove", QString::number(row->center().x()), QString::number(row->center().y())});
    QString error;
    ASSERT_TRUE(m_app.drive({"click|Delete|push button"}, &error)) << error.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !QFileInfo::exists(folder); }, 30s));
    expectListed({}, {QStringLiteral("Board review")});
    EXPECT_TRUE(QFileInfo::exists(input)) << "the input outside stays";
    EXPECT_EQ(m_app.terminate(), 0);
}

// How the application ended while it transcribed.
enum class Ending { killed, quit };

void PrintTo(Ending ending, std::ostream* os)
{
    *os << (ending == Ending::killed ? "killed" : "quit");
}

class InterruptedRunTest : public HistoryRunTest, public ::testing::WithParamInterface<Ending> {
protected:
    // The record of the only job, read as a file: opening it through a store
    // would itself mark it.
    std::optional<Store::StoredJob> record() const
    {
        const QStringList folders = QDir(jobs()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (folders.size() != 1)
            return std::nullopt;
        try {
            return Store::StoredJob::fromData(
                Store::readRecordFile(QDir(jobs()).filePath(folders.first() + QStringLiteral("/job.plist"))));
        } catch (const std::exception&) {
            return std::nullopt; // between a write and its rename, or not made yet
        }
    }
    bool recordHolds(const std::function<bool(const Store::StoredJob&)>& check, std::chrono::seconds timeout) const
    {
        return TestSupport::waitUntil(
            [&] {
                const std::optional<Store::StoredJob> job = record();
                return job && check(*job);
            },
            timeout);
    }
};

TEST_P(InterruptedRunTest, AJobWhoseTranscriptionEndedWithTheApplicationIsShownInterruptedAndOfferedAgain)
{
    start();
    // Long enough that the offline recogniser is still at work when the
    // application ends.
    const QString media = m_app.filePath(QStringLiteral("Long lecture.wav"));
    ASSERT_TRUE(TestSupport::makeMedia(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=1800:sample_rate=16000", "-ac", "1"}, media));
    int exit = -1;
    m_app.run(ORVANTA_EXECUTABLE, {media}, &exit);
    ASSERT_EQ(exit, 0);
    ASSERT_TRUE(recordHolds(
        [](const Store::StoredJob& job) { return job.isTranscoded && job.isTranscribing && !job.isTranscribed; }, 120s))
        << m_app.log().toStdString();

    if (GetParam() == Ending::killed)
        ASSERT_TRUE(m_app.kill());
    else
        ASSERT_EQ(m_app.terminate(), 0) << m_app.log().toStdString();
    ASSERT_TRUE(record()->isTranscribing) << "the run was left under way";
    EXPECT_FALSE(record()->isTranscribed);

    // The next start marks the job, on disk and in the history.
    start();
    ASSERT_TRUE(recordHolds([](const Store::StoredJob& job) { return job.isInterrupted && !job.isTranscribing; }, 60s))
        << m_app.log().toStdString();
    const std::optional<QString> subtitle = m_app.read(QStringLiteral("describe|Long lecture|list item"));
    ASSERT_TRUE(subtitle.has_value());
    EXPECT_TRUE(subtitle->endsWith(QStringLiteral("Transcription was interrupted"))) << subtitle->toStdString();

    // Opened, it says so and waits for the user instead of starting again.
    QString error;
    ASSERT_TRUE(m_app.drive({"click|Long lecture|list item"}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Long lecture \u2014 Orvanta"), 60s))
        << m_app.mappedWindowTitles().join(" | ").toStdString();
    const std::optional<QString> shown = m_app.read(QStringLiteral("reads|Transcription was interrupted"));
    ASSERT_TRUE(shown.has_value()) << m_app.log().toStdString();
    EXPECT_TRUE(shown->contains(QStringLiteral("Click Refresh to transcribe again"))) << shown->toStdString();
    EXPECT_TRUE(record()->isInterrupted) << "nothing started behind the user's back";

    // The restart the job screen offers begins a new run.
    ASSERT_TRUE(m_app.drive({"click|Refresh|push button"}, &error)) << error.toStdString();
    EXPECT_TRUE(recordHolds([](const Store::StoredJob& job) { return job.isTranscribing && !job.isInterrupted; }, 60s))
        << m_app.log().toStdString();
    ASSERT_TRUE(m_app.kill());
}

INSTANTIATE_TEST_SUITE_P(Endings, InterruptedRunTest, ::testing::Values(Ending::killed, Ending::quit),
    [](const ::testing::TestParamInfo<Ending>& info) {
        return std::string(info.param == Ending::killed ? "Killed" : "Quit");
    });

} // namespace
