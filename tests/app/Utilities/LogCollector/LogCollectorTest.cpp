#include "TestSupport/QtPrinters.h"
#include "RecordedLog.h"

#include "../FileSystem/RelocatedHome.h"
#include "TestSupport/WaitUntil.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/Fatals/ModalAlert.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/LogCollector/AppLog.h"
#include "Utilities/LogCollector/Clipboard.h"
#include "Utilities/LogCollector/LogCollector.h"
#include "Utilities/LogCollector/LogStore.h"
#include <Core/Error.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>

namespace {

Q_LOGGING_CATEGORY(lcCollectorTest, "orvanta.CollectorTest")

const QDateTime kNow = QDateTime::fromString("2024-05-01T12:00:00.000Z", Qt::ISODateWithMs);

LogEntry entryAt(const QDateTime& time, const QString& message, const QString& category = "orvanta.Files",
    const QString& level = "info")
{
    LogEntry entry;
    entry.time = time;
    entry.level = level;
    entry.category = category;
    entry.message = message;
    entry.pid = 7;
    return entry;
}

class FakeLogStore : public LogStore {
public:
    std::vector<LogEntry> entries(const QDateTime& since) const override
    {
        reads.append(since);
        if (failure)
            throw Core::Error("the store cannot be read");
        std::vector<LogEntry> found;
        for (const LogEntry& entry : stored) {
            if (entry.time >= since)
                found.push_back(entry);
        }
        return found;
    }

    std::vector<LogEntry> stored;
    bool failure = false;
    mutable QList<QDateTime> reads;
};

QStringList linesOf(const QString& text)
{
    return text.split('\n');
}

// ---- the text ----

TEST(LogCollectorTextTest, TheHeaderHasSixLinesAndABlankLineAfterIt)
{
    const QStringList header = LogCollector::createHeader("System");
    ASSERT_EQ(header.size(), 6);
    EXPECT_EQ(header[0], "--- Orvanta Logs ---");
    EXPECT_TRUE(header[1].startsWith("Generated: "));
    EXPECT_EQ(header[1].size(), QString("Generated: 00:00:00.000").size());
    EXPECT_EQ(header[2], "Source: System");
    EXPECT_EQ(header[3], "Orvanta: " + AppInfo::main().version() + " (" + AppInfo::main().build() + ")");
    EXPECT_EQ(header[4],
        "System: " + QSysInfo::prettyProductName() + " (" + QSysInfo::kernelType() + " " + QSysInfo::kernelVersion()
            + ", " + QSysInfo::currentCpuArchitecture() + ")");
    EXPECT_FALSE(header[4].contains("MacOS"));
    EXPECT_EQ(header[5], "------------------------\n");
}

TEST(LogCollectorTextTest, TheHeaderShowsEmptyVersionsWhenTheyAreMissing)
{
    AppInfo::setMain(AppInfo(QJsonObject{{"CFBundleIdentifier", "ltd.tamsel.orvanta"}}));
    EXPECT_EQ(LogCollector::createHeader("System")[3], "Orvanta:  ()");
    AppInfo::setMain(std::nullopt);
}

TEST(LogCollectorTextTest, AnEntryLineShowsTimeLevelCategoryAndMessage)
{
    const LogEntry entry = entryAt(kNow, "Unable to create symbolic link: <private>", "orvanta.Files", "warning");
    const QStringList lines = LogCollector::processLogEntries({entry});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(
        lines[0], "[" + LogCollector::timestamp(kNow) + "] [ERROR] [Files] Unable to create symbolic link: <private>");
}

TEST(LogCollectorTextTest, TimestampsAreTheLocalTimeOfDayToTheMillisecond)
{
    const QDateTime local(QDate(2024, 5, 1), QTime(9, 5, 7, 42));
    EXPECT_EQ(LogCollector::timestamp(local), "09:05:07.042");
    EXPECT_EQ(LogCollector::timestamp(local.toUTC()), "09:05:07.042");
}

struct LevelCase {
    const char* stored;
    const char* word;
};

void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << '"' << c.stored << '"';
}

class LevelWordTest : public ::testing::TestWithParam<LevelCase> { };

TEST_P(LevelWordTest, EachStoredLevelHasItsWord)
{
    EXPECT_EQ(LogCollector::levelWord(QString::fromUtf8(GetParam().stored)), QString::fromUtf8(GetParam().word));
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelWordTest,
    ::testing::Values(LevelCase{"", "UNDEFINED"}, LevelCase{"debug", "DEBUG"}, LevelCase{"info", "INFO"},
        LevelCase{"notice", "NOTICE"}, LevelCase{"warning", "ERROR"}, LevelCase{"critical", "ERROR"},
        LevelCase{"fatal", "FAULT"}, LevelCase{"verbose", "UNKNOWN"}));

// ---- windows ----

TEST(LogCollectorStoreTest, AnEmptyStoreGivesTheExplanatoryLineAfterTheHeader)
{
    FakeLogStore store;
    const QString text = LogCollector::collectLogsFromStore(store, "Current Process", kNow);
    EXPECT_TRUE(text.endsWith("------------------------\n\nNo logs found for Orvanta in the last 24 hours."))
        << text.toStdString();
    EXPECT_EQ(linesOf(text)[2], "Source: Current Process");
    EXPECT_EQ(store.reads, QList<QDateTime>({kNow.addSecs(-3600), kNow.addSecs(-86400)}));
}

TEST(LogCollectorStoreTest, TheDayIsReadOnlyWhenTheHourHeldNothing)
{
    FakeLogStore store;
    store.stored = {entryAt(kNow.addSecs(-7200), "two hours ago"), entryAt(kNow.addSecs(-60), "a minute ago")};
    const QString text = LogCollector::collectLogsFromStore(store, "System", kNow);
    EXPECT_TRUE(text.endsWith("] [INFO] [Files] a minute ago"));
    EXPECT_FALSE(text.contains("two hours ago"));
    EXPECT_EQ(store.reads.size(), 1);

    store.stored = {entryAt(kNow.addSecs(-7200), "two hours ago"), entryAt(kNow.addSecs(-90000), "yesterday")};
    const QString older = LogCollector::collectLogsFromStore(store, "System", kNow);
    EXPECT_TRUE(older.endsWith("] [INFO] [Files] two hours ago"));
    EXPECT_FALSE(older.contains("yesterday"));
}

TEST(LogCollectorStoreTest, OnlyTheApplicationsCategoriesAreCollected)
{
    FakeLogStore store;
    store.stored = {
        entryAt(kNow.addSecs(-10), "toolkit chatter", "qt.qpa.xcb"), entryAt(kNow.addSecs(-5), "not ours", "default")};
    EXPECT_TRUE(LogCollector::collectLogsFromStore(store, "System", kNow)
                    .endsWith("No logs found for Orvanta in the last 24 hours."));
}

TEST(LogCollectorStoreTest, OfAFullWindowTheNewestThousandAreKeptInTimeOrder)
{
    FakeLogStore store;
    for (int index = 0; index < 1500; ++index)
        store.stored.push_back(entryAt(kNow.addMSecs(-3000000 + index * 1000), "entry " + QString::number(index)));

    const QStringList lines = linesOf(LogCollector::collectLogsFromStore(store, "System", kNow));

    // Six header lines, the blank line the sixth ends with, then the entries.
    ASSERT_EQ(lines.size(), 7 + 1000);
    EXPECT_TRUE(lines[7].endsWith("] entry 500"));
    EXPECT_TRUE(lines.last().endsWith("] entry 1499"));
}

TEST(LogCollectorStoreTest, AStoreThatCannotBeOpenedOrReadYieldsNothing)
{
    EXPECT_FALSE(LogCollector::tryCollectLogs(nullptr, "System"));
    auto failing = std::make_unique<FakeLogStore>();
    failing->failure = true;
    std::unique_ptr<LogStore> store = std::move(failing);
    EXPECT_FALSE(LogCollector::tryCollectLogs(store, "System"));
}

// ---- sources ----

class LogSourcesTest : public RelocatedHome {
protected:
    void TearDown() override
    {
        AppLog::uninstall();
        AppInfo::setMain(std::nullopt);
        RelocatedHome::TearDown();
    }

    QString logFile() const { return Directories::cache() + "/logs/orvanta.log"; }
};

TEST_F(LogSourcesTest, ThisProcessesEntriesComeFirst)
{
    RecordedLog log;
    qCInfo(lcCollectorTest, "Collected from memory");
    const QString text = LogCollector::collectRecentLogs();
    EXPECT_EQ(linesOf(text)[2], "Source: Current Process");
    EXPECT_TRUE(text.endsWith("] [INFO] [CollectorTest] Collected from memory")) << text.toStdString();
}

TEST_F(LogSourcesTest, WithoutTheHandlerTheLogFilesAreRead)
{
    LogEntry older = entryAt(QDateTime::currentDateTimeUtc().addSecs(-30), "from the previous run");
    LogEntry newer = entryAt(QDateTime::currentDateTimeUtc().addSecs(-5), "from this run");
    writeFile(logFile() + ".1", AppLog::encode(older) + "garbage line\n");
    writeFile(logFile(), AppLog::encode(newer));

    const QStringList lines = linesOf(LogCollector::collectRecentLogs());

    EXPECT_EQ(lines[2], "Source: System");
    ASSERT_EQ(lines.size(), 9);
    EXPECT_TRUE(lines[7].endsWith("from the previous run"));
    EXPECT_TRUE(lines[8].endsWith("from this run"));
}

TEST_F(LogSourcesTest, WhenNoStoreCanBeReadTheFallbackTextIsGiven)
{
    const QStringList lines = linesOf(LogCollector::collectRecentLogs());
    EXPECT_EQ(lines[2], "Source: Fallback");
    EXPECT_EQ(lines.mid(7),
        QStringList({"Unable to access system logs (sandboxed app).", "This may be due to app sandbox restrictions.",
            "", "To help with debugging, please include:", "• What you were doing when the issue occurred",
            "• Any error messages you saw", "• Steps to reproduce the problem", "",
            "You can also check Console.app for Orvanta logs manually."}));
}

TEST_F(LogSourcesTest, WithoutABundleIdentifierNothingIsCollected)
{
    AppInfo::setMain(AppInfo(QJsonObject{{"CFBundleDisplayName", "Orvanta"}}));
    EXPECT_EQ(LogCollector::collectRecentLogs(), "Error: Could not get bundle identifier");
}

// ---- clipboard and feedback ----

class FakeClipboard : public Clipboard {
public:
    bool setText(const QString& text) override
    {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        received = text;
        return accepts;
    }

    bool accepts = true;
    std::optional<QString> received;
    bool onMainThread = false;
};

class RecordingPresenter : public ModalAlertPresenter {
public:
    void runModal(const ModalAlert& alert) override { shown.append(alert); }
    QList<ModalAlert> shown;
};

class ClipboardTest : public RelocatedHome {
protected:
    void SetUp() override
    {
        RelocatedHome::SetUp();
        Clipboard::setShared(m_clipboard);
        ModalAlertPresenter::setShared(m_presenter);
    }

    void TearDown() override
    {
        Clipboard::setShared(nullptr);
        ModalAlertPresenter::setShared(nullptr);
        LogCollector::setNotifier({});
        RelocatedHome::TearDown();
    }

    std::shared_ptr<FakeClipboard> m_clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<RecordingPresenter> m_presenter = std::make_shared<RecordingPresenter>();
};

TEST_F(ClipboardTest, TheCollectedTextReplacesTheClipboardOnTheMainThread)
{
    QFuture<bool> copied = LogCollector::copyLogsToClipboardAsync();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return copied.isFinished(); }));
    EXPECT_TRUE(copied.result());
    ASSERT_TRUE(m_clipboard->received);
    EXPECT_TRUE(m_clipboard->received->startsWith("--- Orvanta Logs ---\n"));
    EXPECT_TRUE(m_clipboard->onMainThread);
}

TEST_F(ClipboardTest, AClipboardThatRefusesTheTextIsReported)
{
    m_clipboard->accepts = false;
    QFuture<bool> copied = LogCollector::copyLogsToClipboardAsync();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return copied.isFinished(); }));
    EXPECT_FALSE(copied.result());
}

TEST_F(ClipboardTest, FeedbackAnnouncesTheCollectionAndReportsSuccess)
{
    std::mutex mutex;
    QStringList notices;
    LogCollector::setNotifier([&](const QString& title, const QString& body) {
        std::lock_guard lock(mutex);
        notices << title + ": " + body;
    });

    LogCollector::copyLogsToClipboardWithFeedback();

    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_presenter->shown.isEmpty(); }));
    EXPECT_EQ(notices, QStringList({"Orvanta: Collecting logs..."}));
    const ModalAlert& alert = m_presenter->shown.first();
    EXPECT_EQ(alert.style, ModalAlert::Style::Informational);
    EXPECT_EQ(alert.message, "Logs Copied Successfully");
    EXPECT_EQ(alert.informativeText, "Orvanta logs have been copied to your clipboard and are ready to paste.");
    EXPECT_EQ(alert.button, "OK");
}

TEST_F(ClipboardTest, FeedbackReportsAFailureAndSurvivesAFailingNotice)
{
    m_clipboard->accepts = false;
    LogCollector::setNotifier([](const QString&, const QString&) { throw Core::Error("no notification service"); });

    LogCollector::copyLogsToClipboardWithFeedback();

    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_presenter->shown.isEmpty(); }));
    const ModalAlert& alert = m_presenter->shown.first();
    EXPECT_EQ(alert.style, ModalAlert::Style::Warning);
    EXPECT_EQ(alert.message, "Failed to Copy Logs");
    EXPECT_EQ(alert.informativeText, "There was an error copying the logs to your clipboard. Please try again.");
    EXPECT_EQ(alert.button, "OK");
    EXPECT_TRUE(m_clipboard->received);
}

} // namespace
