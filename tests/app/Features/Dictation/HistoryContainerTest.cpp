#include "Features/Dictation/Models/HistoryContainer.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Dictation::Models::HistoryContainer;

TEST(HistoryContainer, KeepsDictationsAcrossOpenings)
{
    QTemporaryDir dir;
    {
        QString error;
        auto container = HistoryContainer::open(dir.path(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        QSqlQuery query(QSqlDatabase::database(container->connectionName()));
        ASSERT_TRUE(query.exec("INSERT INTO DictationItem (id, timestamp, text) VALUES ('a', 1.5, 'hello')"));
        // The id is unique.
        EXPECT_FALSE(query.exec("INSERT INTO DictationItem (id, timestamp, text) VALUES ('a', 2, 'again')"));
        ASSERT_TRUE(query.exec("PRAGMA user_version"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), HistoryContainer::schemaVersion);
    }
    auto again = HistoryContainer::open(dir.path(), nullptr);
    ASSERT_TRUE(again);
    QSqlQuery query(QSqlDatabase::database(again->connectionName()));
    ASSERT_TRUE(query.exec("SELECT text FROM DictationItem"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("hello"));
}

TEST(HistoryContainer, AStoreOfEarlierBuildsOpensWithItsDictations)
{
    QTemporaryDir dir;
    {
        auto db = QSqlDatabase::addDatabase("QSQLITE", "earlier");
        db.setDatabaseName(dir.filePath(HistoryContainer::fileName));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("CREATE TABLE DictationItem (id TEXT NOT NULL UNIQUE, timestamp REAL NOT NULL, "
                               "text TEXT NOT NULL)"));
        ASSERT_TRUE(query.exec("INSERT INTO DictationItem (id, timestamp, text) VALUES ('a', 1, 'kept')"));
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(HistoryContainer::earlierSchemaMark)));
    }
    QSqlDatabase::removeDatabase("earlier");

    QString error;
    auto container = HistoryContainer::open(dir.path(), &error);
    ASSERT_TRUE(container) << error.toStdString();
    QSqlQuery query(QSqlDatabase::database(container->connectionName()));
    ASSERT_TRUE(query.exec("SELECT text FROM DictationItem"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("kept"));
    ASSERT_TRUE(query.exec("PRAGMA user_version"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), HistoryContainer::schemaVersion);
}

TEST(HistoryContainer, AStoreThatCannotBeOpenedSaysWhy)
{
    QTemporaryDir dir;
    const QList<std::pair<const char*, std::function<QString()>>> cases{
        {"folder is a file",
            [&] {
                QFile file(dir.filePath("plain"));
                file.open(QIODevice::WriteOnly);
                return dir.filePath("plain");
            }},
        {"not a database",
            [&] {
                QDir().mkpath(dir.filePath("garbage"));
                QFile file(dir.filePath("garbage/") + HistoryContainer::fileName);
                file.open(QIODevice::WriteOnly);
                file.write(QByteArray(4096, 'x'));
                return dir.filePath("garbage");
            }},
        {"newer schema",
            [&] {
                QDir().mkpath(dir.filePath("newer"));
                {
                    auto db = QSqlDatabase::addDatabase("QSQLITE", "newer");
                    db.setDatabaseName(dir.filePath("newer/") + HistoryContainer::fileName);
                    db.open();
                    QSqlQuery(db).exec("PRAGMA user_version = 20000");
                    db.close();
                }
                QSqlDatabase::removeDatabase("newer");
                return dir.filePath("newer");
            }},
    };
    for (const auto& [name, prepare] : cases) {
        QString error;
        EXPECT_FALSE(HistoryContainer::open(prepare(), &error).has_value()) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
}

} // namespace
