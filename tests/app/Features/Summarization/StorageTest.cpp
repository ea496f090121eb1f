/*
 * Exercises the SQLite store that keeps one summary per job: saving, loading and purging, the
 * change signal, and what happens to files that are damaged, locked or written with older tables.
 * Each test has one Storage on the default path in a fresh home, while column() and peek() read or
 * prepare the file over a connection of their own. Storage opens the file on first use and not
 * when constructed, and the tests depend on this: they put their prepared files in place after
 * SetUp has run.
 */
#include "StoreHome.h"

#include "TestSupport/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Persistence::SqliteDatabase;
using Summarization::CachedSummary;
using Summarization::Storage;

namespace {

const char* const category = "orvanta.Summarization.Storage";
// Counted as a whole message, so it has to match the logged text to the letter.
const QString resetText
    = QStringLiteral("Summarization store reset after migration failure; a fresh store will be created.");

class SummaryStoreTest : public StoreHome {
protected:
    void SetUp() override
    {
        StoreHome::SetUp();
        m_storage = std::make_unique<Storage>();
    }

    Storage& storage() { return *m_storage; }

    // Sorted by name, so that tests can address the files by index.
    QStringList setAside() const { return QDir(storeFolder()).entryList({"*.bad-*"}, QDir::Files, QDir::Name); }

private:
    std::unique_ptr<Storage> m_storage;
};

TEST_F(SummaryStoreTest, AJobNeverSummarizedHasNoSummaryAndMakesNoFile)
{
    EXPECT_EQ(storage().loadSummary("job-1"), std::nullopt);
    QSignalSpy changes(&storage(), &Storage::changed);
    storage().purge("job-1");
    EXPECT_EQ(changes.size(), 0);
    EXPECT_FALSE(QFileInfo::exists(storeFile()));

    // Creates the file through another job, so the next load misses in a real table, where the
    // first one missed for want of a file.
    storage().save("Other", std::nullopt, std::nullopt, std::nullopt, "job-2");
    EXPECT_EQ(storage().loadSummary("job-1"), std::nullopt);
}

TEST_F(SummaryStoreTest, ASecondSaveReplacesEveryValueAndDatesTheRowLater)
{
    QSignalSpy changes(&storage(), &Storage::changed);
    storage().save("First summary", QString("Key points"), 1200, 300, "job-1");
    // Read now because the next save of the same job overwrites it; the later date must be
    // strictly greater.
    const QVariantList firstDate = column(storeFile(), "SELECT updatedAt FROM ResponseCache WHERE jobIdentifier = 'job-1'");
    EXPECT_EQ(storage().loadSummary("job-1"), (CachedSummary{"First summary", QString("Key points"), 1200, 300}));

    storage().save("Second summary", std::nullopt, std::nullopt, std::nullopt, "job-1");

    EXPECT_EQ(storage().loadSummary("job-1"), (CachedSummary{"Second summary", std::nullopt, std::nullopt, std::nullopt}));

    // Empty texts are texts: a summary that came back empty is stored as
    // such, and an empty prompt stays present.
    storage().save(QString(), QString(), 0, 0, "job-2");
    // The QString() passed in is null, and Qt binds a null string as SQL NULL. The store has to
    // write empty text instead, or the prompt would come back absent. Counts of 0 are likewise
    // present values, different from no count.
    EXPECT_EQ(storage().loadSummary("job-2"), (CachedSummary{"", QString(""), 0, 0}));
    const QVariantList secondDate = column(storeFile(), "SELECT updatedAt FROM ResponseCache WHERE jobIdentifier = 'job-1'");
    ASSERT_EQ(firstDate.size(), 1);
    ASSERT_EQ(secondDate.size(), 1);
    EXPECT_GT(secondDate[0].toDouble(), firstDate[0].toDouble());
    // Three saves, three signals; the one at index 1 belongs to the second save of job-1.
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[1][0].toString(), QStringLiteral("job-1"));
}

TEST_F(SummaryStoreTest, APurgeForgetsOnlyThatJobAndWritesNothingWithoutARow)
{
    storage().save("Kept", std::nullopt, 1, 2, "job-1");
    storage().save("Dropped", QString("Prompt"), 3, 4, "job-2");
    // Created after the saves, so it sees the purges alone: none for job-3, which has no row, and
    // one for job-2.
    QSignalSpy changes(&storage(), &Storage::changed);

    storage().purge("job-3");
    EXPECT_EQ(changes.size(), 0);
    storage().purge("job-2");
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toString(), QStringLiteral("job-2"));

    EXPECT_EQ(storage().loadSummary("job-2"), std::nullopt);
    EXPECT_EQ(storage().loadSummary("job-1"), (CachedSummary{"Kept", std::nullopt, 1, 2}));
    // A store opened afresh sees the same.
    EXPECT_EQ(Storage().loadSummary("job-1"), (CachedSummary{"Kept", std::nullopt, 1, 2}));
}

TEST_F(SummaryStoreTest, AFileThatIsNoStoreIsSetAsideOnceAndTheSaveLandsInAFreshOne)
{
    // Filled with one letter, the file lacks the header that SQLite looks for, so it can never
    // open as a database. The empty companion file beside it must be moved along, so that it does
    // not end up next to the fresh store.
    writeFile(storeFile(), QByteArray(8192, 'z'));
    writeFile(storeFile() + "-shm", {});
    TestSupport::LogCapture log(category);

    storage().save("After the reset", std::nullopt, std::nullopt, std::nullopt, "job-1");

    EXPECT_EQ(storage().loadSummary("job-1")->text, QStringLiteral("After the reset"));
    EXPECT_EQ(log.messages().count(resetText), 1);
    const QStringList aside = setAside();
    // The main file and its companion. '-' sorts before '.', so the "-shm" file comes first and
    // the main file is at index 1.
    ASSERT_EQ(aside.size(), 2) << aside.join(", ").toStdString();
    EXPECT_TRUE(aside[0].startsWith("SummarizationStore.sqlite-shm.bad-"));
    QFile kept(storeFolder() + "/" + aside[1]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old bytes are still there in full: setting aside renames the content and does not
    // discard it.
    EXPECT_EQ(kept.readAll(), QByteArray(8192, 'z'));
    EXPECT_EQ(column(storeFile(), "PRAGMA user_version"), QVariantList{1});
    // SQLite records WAL mode in the file itself, so a separate connection can see it.
    EXPECT_EQ(column(storeFile(), "PRAGMA journal_mode"), QVariantList{"wal"});
}

TEST_F(SummaryStoreTest, AStoreThatCannotBeOpenedForNowKeepsItsFilesAndIsTriedAgain)
{
    // A temporary store writes a good file at the same path and is gone by the end of the
    // statement.
    Storage().save("Written earlier", std::nullopt, std::nullopt, std::nullopt, "job-1");
    bool locked = true;
    int attempts = 0;
    // Stands in for the normal way of opening: while locked it reports the file as unavailable and
    // returns no database, afterwards it hands over to Storage::open. It captures the flag and the
    // counter by reference, so both are declared before the store that calls it.
    Storage held(storeFile(), [&](const QString& file, SqliteDatabase::OpenFailure* failure) {
        ++attempts;
        if (!locked)
            return Storage::open(file, failure);
        *failure = {SqliteDatabase::Failure::unavailable, "database is locked"};
        return std::unique_ptr<SqliteDatabase>();
    });
    TestSupport::LogCapture log(category);
    QSignalSpy changes(&held, &Storage::changed);

    EXPECT_EQ(held.loadSummary("job-1"), std::nullopt);
    held.save("Lost while locked", std::nullopt, std::nullopt, std::nullopt, "job-1");
    held.purge("job-1");
    // One attempt for each of the three calls: a failed opening is not remembered, which is what
    // lets the store recover later. Nothing was written, so there is no signal, and no file is set
    // aside, unlike with a file that is no database.
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(changes.size(), 0);
    EXPECT_TRUE(setAside().isEmpty());
    EXPECT_EQ(log.messages().count(resetText), 0);
    EXPECT_EQ(log.messages().filter("Failed to create Summarization storage container: database is locked").size(), 3);

    locked = false;
    // The earlier summary is still there, so the save and the purge made while locked were dropped
    // and not queued for later.
    EXPECT_EQ(held.loadSummary("job-1")->text, QStringLiteral("Written earlier"));
}

TEST_F(SummaryStoreTest, OlderPromptsStayReadableOnceTheCacheHasOpenedTheStore)
{
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(storeFolder());
    peek(storeFile(), [](QSqlDatabase& db) {
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("CREATE TABLE CustomPrompt (id TEXT PRIMARY KEY, title TEXT, promptDescription TEXT, "
                               "body TEXT, isBuiltIn INTEGER, sortOrder INTEGER)"));
        ASSERT_TRUE(query.exec("INSERT INTO CustomPrompt VALUES ('0d6f2d0e-6b0a-4a43-9d2c-3f1e5b8f7a10', 'Beta', "
                               "'d', 'Second body', 0, NULL), ('7C1D2A7B-7E15-4D4B-A0F5-8AE1B7C64E21', 'Alpha', "
                               "'d', 'First body', 1, 1)"));
    });
    // Fetched before any save, while the file holds nothing but the prompt table; the save then
    // adds the store's own tables to it.
    const auto before = storage().fetchPrompts();
    ASSERT_TRUE(before.has_value());

    storage().save("A summary", std::nullopt, std::nullopt, std::nullopt, "job-1");

    const auto after = storage().fetchPrompts();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, *before);
    ASSERT_EQ(after->size(), 2);
    // Alpha was inserted second but comes first, so the result does not follow the order of
    // insertion.
    EXPECT_EQ(after->at(0).title, QStringLiteral("Alpha"));
    EXPECT_EQ(after->at(1).userBody, QStringLiteral("Second body"));
    EXPECT_TRUE(setAside().isEmpty());
}

TEST_F(SummaryStoreTest, AStoreWrittenBeforeLabelsKeepsItsSummariesAndTakesLabelsBesideThem)
{
    using Summarization::SummaryLabel;
    QDir().mkpath(storeFolder());
    peek(storeFile(), [](QSqlDatabase& db) {
        QSqlQuery query(db);
        // A file already at version 1 with both tables but no place for labels. Opening it must
        // neither fail nor set it aside.
        ASSERT_TRUE(query.exec("CREATE TABLE ResponseCache (jobIdentifier TEXT PRIMARY KEY NOT NULL, summary TEXT NOT "
                               "NULL, prompt TEXT, inputTokens INTEGER, outputTokens INTEGER, updatedAt REAL NOT NULL)"));
        ASSERT_TRUE(query.exec("CREATE TABLE CustomPrompt (id TEXT PRIMARY KEY, title TEXT UNIQUE, promptDescription "
                               "TEXT, body TEXT, isBuiltIn INTEGER DEFAULT 0, sortOrder INTEGER)"));
        ASSERT_TRUE(query.exec("INSERT INTO ResponseCache VALUES ('job-1', 'Old summary', 'Old prompt', 5, 6, 1.0)"));
        ASSERT_TRUE(query.exec("PRAGMA user_version = 1"));
    });

    EXPECT_EQ(storage().loadSummary("job-1"), (CachedSummary{"Old summary", QString("Old prompt"), 5, 6}));
    EXPECT_TRUE(setAside().isEmpty());

    const SummaryLabel question{SummaryLabel::Kind::question, "Who writes the notes?"};
    storage().save("Anna does.", QString("Who writes the notes?"), 1, 2, "job-2", question);
    EXPECT_EQ(storage().loadSummary("job-2"), (CachedSummary{"Anna does.", QString("Who writes the notes?"), 1, 2, question}));
    // A second store reads the label from the file, so it cannot come from anything the first one
    // holds in memory.
    EXPECT_EQ(Storage().loadSummary("job-2")->label, question);
    const SummaryLabel prompt{SummaryLabel::Kind::prompt, "Meeting"};
    storage().save("Minutes", QString("Body"), std::nullopt, std::nullopt, "job-1", prompt);
    EXPECT_EQ(storage().loadSummary("job-1")->label, prompt);
    // Absent replaces present, as for the other values.
    storage().save("Minutes", QString("Body"), std::nullopt, std::nullopt, "job-1");
    EXPECT_EQ(storage().loadSummary("job-1")->label, std::nullopt);
    storage().purge("job-2");
    // Covers two ways of losing a label: the last save of job-1 had none and removed the old one,
    // and the purge of job-2 took its label along with the summary.
    EXPECT_EQ(column(storeFile(), "SELECT COUNT(*) FROM ResponseLabel"), QVariantList{0});

    // The summaries' table keeps the shape that earlier versions check.
    EXPECT_EQ(column(storeFile(), "SELECT name FROM pragma_table_info('ResponseCache')"),
        (QVariantList{"jobIdentifier", "summary", "prompt", "inputTokens", "outputTokens", "updatedAt"}));
    EXPECT_EQ(column(storeFile(), "PRAGMA user_version"), QVariantList{1});
}

TEST_F(SummaryStoreTest, WithoutAFileTheFirstSaveMakesTheStoreWithNoOlderPrompts)
{
    // Without a file the answer is an empty list and not an absent one; absence would mean that
    // the prompts could not be read.
    EXPECT_EQ(storage().fetchPrompts(), QList<Prompts::Prompt>());
    storage().save("A summary", std::nullopt, std::nullopt, std::nullopt, "job-1");
    EXPECT_TRUE(QFileInfo(storeFile()).isFile());
    EXPECT_EQ(storage().fetchPrompts(), QList<Prompts::Prompt>());
    EXPECT_EQ(column(storeFile(), "SELECT COUNT(*) FROM ResponseCache"), QVariantList{1});
}

} // namespace
