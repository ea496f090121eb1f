/*
 * Checks the application's log from the message handler to the files on disk. Each test gets a
 * temporary folder and a recording handler, and install() then puts AppLog in front of that
 * handler. A message logged through a Qt category goes to the log file as a JSON line and on to
 * the recorder, and to the recent entries in memory if its category is the application's. The last
 * tests check the encoding of single entries without installing the log.
 */
#include "TestSupport/QtPrinters.h"

#include "Utilities/LogCollector/AppLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One category of the application's and one foreign one, told apart by the start of their names.
Q_LOGGING_CATEGORY(lcTest, "orvanta.Test")
Q_LOGGING_CATEGORY(lcForeign, "qt.test")

QList<QJsonObject> jsonLinesOf(const QString& path)
{
    // A line that is not valid JSON still adds an empty object, so the size of the list is the
    // number of lines in the file.
    QList<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd())
        lines.append(QJsonDocument::fromJson(file.readLine()).object());
    return lines;
}

// Messages that reach the handler installed before the application's log.
QStringList& forwarded()
{
    // A Qt message handler is a plain function and cannot carry state, so the messages go to a
    // static list. It outlives each test, which is why SetUp clears it.
    static QStringList messages;
    return messages;
}

void recordForwarded(QtMsgType, const QMessageLogContext&, const QString& message)
{
    forwarded().append(message);
}

class AppLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        forwarded().clear();
        // Has to be in place before AppLog::install, which then finds the recorder as the earlier
        // handler.
        m_previous = qInstallMessageHandler(recordForwarded);
    }

    void TearDown() override
    {
        // Undone in reverse order, so that the handler from before the test is the one left
        // installed. Some tests have uninstalled the log already or never installed it, so this
        // call must allow for both.
        AppLog::uninstall();
        qInstallMessageHandler(m_previous);
    }

    void install(qint64 maxFileSize = 1024 * 1024, int rotatedFiles = 2)
    {
        AppLog::Options options;
        options.directory = m_folder.path();
        options.maxFileSize = maxFileSize;
        options.rotatedFiles = rotatedFiles;
        AppLog::install(options);
    }

    QString logPath() const { return m_folder.path() + "/orvanta.log"; }

    QTemporaryDir m_folder;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(AppLogTest, EveryMessageBecomesOneJsonLine)
{
    install();
    qCInfo(lcTest, "Job opened");
    // The line break inside the message has to be escaped; written as it is, it would make three
    // lines of two messages.
    qCWarning(lcTest, "Unable to read \"job.plist\"\nsecond line");

    const auto lines = jsonLinesOf(logPath());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].value("level").toString(), "info");
    EXPECT_EQ(lines[0].value("category").toString(), "orvanta.Test");
    EXPECT_EQ(lines[0].value("message").toString(), "Job opened");
    EXPECT_EQ(lines[0].value("pid").toInteger(), QCoreApplication::applicationPid());
    EXPECT_TRUE(QDateTime::fromString(lines[0].value("time").toString(), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(lines[1].value("level").toString(), "warning");
    EXPECT_EQ(lines[1].value("message").toString(), "Unable to read \"job.plist\"\nsecond line");
}

TEST_F(AppLogTest, MessagesStillReachTheEarlierHandler)
{
    install();
    qCInfo(lcTest, "Job opened");
    // The earlier handler gets the plain text, not the JSON line.
    EXPECT_EQ(forwarded(), QStringList({"Job opened"}));
}

TEST_F(AppLogTest, MemoryKeepsOnlyTheApplicationsCategories)
{
    install();
    qCInfo(lcForeign, "toolkit chatter");
    qCInfo(lcTest, "Job opened");

    const auto recent = AppLog::recentEntries();
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->size(), 1u);
    EXPECT_EQ(recent->front().message, "Job opened");
    // The file keeps both messages, though memory kept one.
    EXPECT_EQ(jsonLinesOf(logPath()).size(), 2);
}

TEST_F(AppLogTest, WithoutTheHandlerThereAreNoRecentEntries)
{
    EXPECT_FALSE(AppLog::recentEntries());
    install();
    EXPECT_TRUE(AppLog::recentEntries());
    AppLog::uninstall();
    EXPECT_FALSE(AppLog::recentEntries());
}

TEST_F(AppLogTest, AFullFileIsRotatedAndOnlyACoupleOfOldOnesAreKept)
{
    install(600, 2);
    // The sixty texts alone come to over 3,000 bytes, more than the three files of 600 bytes can
    // hold, so the oldest messages must be dropped.
    for (int index = 0; index < 60; ++index)
        qCInfo(lcTest, "message number %d with some padding to fill the file", index);

    const QStringList files = AppLog::logFiles(m_folder.path());
    // Listed from oldest to newest: the higher the suffix, the older the file.
    EXPECT_EQ(files, QStringList({logPath() + ".2", logPath() + ".1", logPath()}));
    EXPECT_FALSE(QFile::exists(logPath() + ".3"));
    for (const QString& file : files)
        EXPECT_LE(QFileInfo(file).size(), 600) << file.toStdString();

    // The newest message is last in the newest file, and the files run in order.
    QStringList messages;
    for (const QString& file : files) {
        for (const QJsonObject& line : jsonLinesOf(file))
            messages.append(line.value("message").toString());
    }
    EXPECT_EQ(messages.last(), "message number 59 with some padding to fill the file");
    // The third word is the message's number. Strictly rising numbers across the files rule out
    // repeated and misplaced messages.
    for (qsizetype i = 1; i < messages.size(); ++i)
        EXPECT_LT(messages[i - 1].split(' ')[2].toInt(), messages[i].split(' ')[2].toInt());
}

TEST_F(AppLogTest, EntriesSurviveEncoding)
{
    LogEntry entry;
    // The milliseconds matter: the comparison below fails if encoding drops them.
    entry.time = QDateTime::fromString("2024-05-01T10:11:12.345Z", Qt::ISODateWithMs);
    entry.level = "critical";
    entry.category = "orvanta.Store.Files";
    entry.message = "line one\nline two \"quoted\"";
    entry.pid = 4242;

    const QByteArray encoded = AppLog::encode(entry);
    EXPECT_TRUE(encoded.endsWith('\n'));
    // The only line break is the one that ends the line; the one in the message is escaped.
    EXPECT_EQ(encoded.count('\n'), 1);
    const auto decoded = AppLog::decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->time, entry.time);
    EXPECT_EQ(decoded->level, entry.level);
    EXPECT_EQ(decoded->category, entry.category);
    EXPECT_EQ(decoded->message, entry.message);
    EXPECT_EQ(decoded->pid, entry.pid);
}

TEST_F(AppLogTest, LinesThatAreNoEntriesAreRefused)
{
    // Three kinds of refusal: text that is not JSON, JSON that is not an object, and an object
    // whose time is not a date.
    EXPECT_FALSE(AppLog::decode("not json"));
    EXPECT_FALSE(AppLog::decode("[1,2]"));
    EXPECT_FALSE(AppLog::decode(R"({"time":"yesterday","message":"x"})"));
}

} // namespace
