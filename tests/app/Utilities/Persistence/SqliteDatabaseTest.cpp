#include "Utilities/Persistence/SqliteDatabase.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

using Persistence::SqliteDatabase;

const SqliteDatabase::Schema notes{
    {{"Note", {"id", "text"}, "(id TEXT PRIMARY KEY NOT NULL, text TEXT NOT NULL)"}},
    {500},
};

// Writes a database at `path` with a connection of the test's own.
void writeRaw(const QString& path, const QStringList& statements)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "raw");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const QString& statement : statements)
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
    }
    QSqlDatabase::removeDatabase("raw");
}

unsigned mode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(SqliteDatabase, ANewStoreIsPrivateWriteAheadAndMarkedVersionOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("made/here/Notes.sqlite");
    SqliteDatabase::OpenFailure failure;
    auto db = SqliteDatabase::open(path, notes, &failure);
    ASSERT_TRUE(db) << failure.reason.toStdString();

    // Values are bound, never spliced into the statement.
    const QString awkward = "it's \"quoted\"; DROP TABLE Note; --";
    db->run("INSERT INTO Note (id, text) VALUES (?, ?)", {"a", awkward});
    QSqlQuery query = db->run("SELECT text FROM Note WHERE id = ?", {"a"});
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), awkward);
    query.finish();

    QSqlQuery version = db->run("PRAGMA user_version");
    ASSERT_TRUE(version.next());
    EXPECT_EQ(version.value(0).toInt(), 1);
    version.finish();

    for (const QString& file : SqliteDatabase::filesOf(path)) {
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_EQ(mode(file), 0600u) << file.toStdString();
    }
    EXPECT_EQ(mode(dir.filePath("made")), 0700u);
    EXPECT_EQ(mode(dir.filePath("made/here")), 0700u);
}

struct OpenCase {
    const char* name;
    std::function<void(const QString& path)> prepare;
    std::optional<SqliteDatabase::Failure> failure; // none: opens
};

void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class SqliteOpen : public ::testing::TestWithParam<OpenCase> { };

TEST_P(SqliteOpen, TellsAMismatchFromAStoreThatIsOnlyUnavailable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Notes.sqlite");
    GetParam().prepare(path);
    SqliteDatabase::OpenFailure failure;
    auto db = SqliteDatabase::open(path, notes, &failure);
    if (!GetParam().failure) {
        ASSERT_TRUE(db) << failure.reason.toStdString();
        QSqlQuery version = db->run("PRAGMA user_version");
        ASSERT_TRUE(version.next());
        EXPECT_EQ(version.value(0).toInt(), 1);
        return;
    }
    ASSERT_FALSE(db);
    EXPECT_EQ(failure.kind, *GetParam().failure);
    EXPECT_FALSE(failure.reason.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SqliteOpen,
    ::testing::Values(
        OpenCase{"garbage", [](const QString& p) { writeBytes(p, QByteArray(8192, 'g')); },
            SqliteDatabase::Failure::mismatch},
        OpenCase{"damaged", [](const QString& p) {
                     writeRaw(p, {"CREATE TABLE Note (id TEXT PRIMARY KEY NOT NULL, text TEXT NOT NULL)",
                                     "PRAGMA user_version = 1"});
                     QFile file(p);
                     ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                     // The schema page's b-tree header becomes nonsense.
                     file.seek(100);
                     file.write(QByteArray(64, '\xff'));
                 },
            SqliteDatabase::Failure::mismatch},
        OpenCase{"another version", [](const QString& p) { writeRaw(p, {"PRAGMA user_version = 7"}); },
            SqliteDatabase::Failure::mismatch},
        OpenCase{"version one without the table",
            [](const QString& p) { writeRaw(p, {"CREATE TABLE Other (x)", "PRAGMA user_version = 1"}); },
            SqliteDatabase::Failure::mismatch},
        OpenCase{"table of another shape",
            [](const QString& p) { writeRaw(p, {"CREATE TABLE Note (id TEXT, body TEXT)"}); },
            SqliteDatabase::Failure::mismatch},
        OpenCase{"folder in the file's place", [](const QString& p) { QDir().mkpath(p); },
            SqliteDatabase::Failure::unavailable},
        OpenCase{"empty file", [](const QString& p) { writeBytes(p, {}); }, std::nullopt},
        OpenCase{"earlier mark of the same schema",
            [](const QString& p) {
                writeRaw(p, {"CREATE TABLE Note (id TEXT PRIMARY KEY NOT NULL, text TEXT NOT NULL)",
                                "PRAGMA user_version = 500"});
            },
            std::nullopt}));

TEST(SqliteDatabase, MovingAsideTakesTheCompanionsThatExistAndNeverOverwrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Notes.sqlite");
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    writeBytes(path, "first");
    writeBytes(path + "-shm", {});
    ASSERT_TRUE(SqliteDatabase::moveAside(path, when, nullptr));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
        QStringList({"Notes.sqlite-shm.bad-20260304T050607Z", "Notes.sqlite.bad-20260304T050607Z"}));

    writeBytes(path, "second");
    ASSERT_TRUE(SqliteDatabase::moveAside(path, when, nullptr));
    QFile earlier(dir.filePath("Notes.sqlite.bad-20260304T050607Z"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "first");
    QFile later(dir.filePath("Notes.sqlite.bad-20260304T050607Z-2"));
    ASSERT_TRUE(later.open(QIODevice::ReadOnly));
    EXPECT_EQ(later.readAll(), "second");
}

TEST(SqliteDatabase, EachThreadWorksOnAConnectionOfItsOwnDroppedWhenTheThreadEnds)
{
    QTemporaryDir dir;
    auto db = SqliteDatabase::open(dir.filePath("Notes.sqlite"), notes, nullptr);
    ASSERT_TRUE(db);
    db->run("INSERT INTO Note (id, text) VALUES (?, ?)", {"main", "from main"});
    const QString mainName = db->connection().connectionName();

    QString workerName;
    QString seen;
    QString failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            workerName = db->connection().connectionName();
            QSqlQuery query = db->run("SELECT text FROM Note WHERE id = ?", {"main"});
            if (query.next())
                seen = query.value(0).toString();
            query.finish();
            db->run("INSERT INTO Note (id, text) VALUES (?, ?)", {"worker", "from worker"});
        } catch (const Persistence::SqliteError& error) {
            failure = error.userMessage();
        }
    }));
    worker->start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return worker->isFinished(); }));
    worker->wait();

    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(seen, "from main");
    EXPECT_NE(workerName, mainName);
    EXPECT_FALSE(QSqlDatabase::contains(workerName));
    QSqlQuery query = db->run("SELECT count(*) FROM Note");
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 2);
}

TEST(SqliteDatabase, ReadingOnlyNeverCreatesAStore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Missing/Notes.sqlite");
    SqliteDatabase::OpenFailure failure;
    EXPECT_FALSE(SqliteDatabase::openReadOnly(path, &failure));
    EXPECT_EQ(failure.kind, SqliteDatabase::Failure::unavailable);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Missing")));

    writeRaw(dir.filePath("Notes.sqlite"), {"CREATE TABLE Note (id TEXT, text TEXT)"});
    auto db = SqliteDatabase::openReadOnly(dir.filePath("Notes.sqlite"), &failure);
    ASSERT_TRUE(db) << failure.reason.toStdString();
    EXPECT_THROW(db->run("INSERT INTO Note (id, text) VALUES (?, ?)", {"a", "b"}), Persistence::SqliteError);
}

} // namespace
