#include "LibraryFixture.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

using namespace Prompts;
using Persistence::SqliteDatabase;

const char* category = "orvanta.Prompts.Storage";
const QString invalidText = "The prompt is missing required information.";
const QString unavailableText = "Prompts storage is unavailable.";
const QString resetText = "Prompts store reset after migration failure; a fresh store will be created.";

class StorageTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        QObject::connect(&storage(), &Storage::changed, [this](Scope scope) { m_changes.append(scope); });
    }

    Prompt create(Scope scope, const QString& title, std::optional<qint64> order = std::nullopt)
    {
        return storage().createPrompt(std::nullopt, scope, title, "Body of " + title, false, order, "doc.text", "blue");
    }

    QList<Scope> m_changes;
};

TEST_F(StorageTest, LivesInItsOwnFolderOfTheDataFolder)
{
    EXPECT_EQ(Storage::defaultPath(), promptsFile());
    create(Scope::summarization, "First");
    EXPECT_TRUE(QFileInfo(promptsFile()).isFile());
    EXPECT_EQ(mode(promptsFolder()), 0700u);
    EXPECT_EQ(mode(promptsFile()), 0600u);
}

TEST_F(StorageTest, AStoreMadeOnAWorkerBelongsToTheMainThread)
{
    std::unique_ptr<Storage> made;
    std::unique_ptr<QThread> worker(QThread::create([&] { made = std::make_unique<Storage>(); }));
    worker->start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return worker->isFinished(); }));
    worker->wait();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->thread(), QCoreApplication::instance()->thread());
}

TEST_F(StorageTest, CreatingTrimsAndKeepsTitlesUniquePerScope)
{
    TestSupport::LogCapture log(category);
    const Prompt made = storage().createPrompt(
        std::nullopt, Scope::summarization, "  Weekly notes\n", "\tList the notes \n", true, 3, "clock", "green");
    EXPECT_EQ(made.title, "Weekly notes");
    EXPECT_EQ(made.userBody, "List the notes");
    EXPECT_EQ(storage().fetchPrompts(Scope::summarization), QList<Prompt>{made});
    EXPECT_EQ(m_changes, QList<Scope>{Scope::summarization});

    EXPECT_EQ(thrownBy([&] { create(Scope::summarization, "weekly NOTES"); }), duplicateText);
    const Prompt dictation = create(Scope::dictation, "weekly NOTES");
    EXPECT_EQ(titles(Scope::dictation), QStringList{"weekly NOTES"});

    struct Refused {
        const char* title;
        const char* body;
    };
    for (const Refused& r : {Refused{"  \n ", "body"}, Refused{"Title", " \n\t"}, Refused{"", ""}}) {
        EXPECT_EQ(thrownBy([&] {
            storage().createPrompt(std::nullopt, Scope::dictation, r.title, r.body, false, {}, "", "");
        }),
            invalidText);
    }

    // An id already stored is a failed save, whatever the letter case it
    // was given in.
    const QString taken = thrownBy([&] {
        storage().createPrompt(QUuid::fromString(made.id.toString().toLower()), Scope::dictation, "Other", "Body",
            false, {}, "", "");
    });
    EXPECT_TRUE(taken.startsWith("Failed to save changes: ")) << taken.toStdString();
    EXPECT_EQ(titles(Scope::dictation), QStringList{"weekly NOTES"});
    EXPECT_EQ(m_changes.size(), 2);

    // Failures are logged by id and reason, never with a title or body.
    EXPECT_EQ(log.messages().size(), 1);
    for (const QString& message : log.messages()) {
        EXPECT_FALSE(message.contains("Other")) << message.toStdString();
        EXPECT_FALSE(message.contains("Weekly")) << message.toStdString();
    }
    Q_UNUSED(dictation);
}

TEST_F(StorageTest, UpdatingKeepsWhatIsNotGivenAndMayMoveTheScope)
{
    const Prompt prompt = storage().createPrompt(
        std::nullopt, Scope::summarization, "Minutes", "Body", true, 5, "clock", "red");
    const Prompt other = create(Scope::summarization, "Agenda");
    m_changes.clear();

    const Prompt renamed = storage().updatePrompt(
        prompt.id, Scope::summarization, " MINUTES ", " New body ", std::nullopt, std::nullopt, "", "magenta");
    EXPECT_EQ(renamed.title, "MINUTES");
    EXPECT_EQ(renamed.userBody, "New body");
    EXPECT_TRUE(renamed.isBuiltIn);
    EXPECT_EQ(renamed.sortOrder, 5);
    EXPECT_EQ(renamed.icon, "doc.text");
    EXPECT_EQ(renamed.iconColor, "magenta");
    EXPECT_EQ(storage().fetchPrompts(Scope::summarization)->first(), renamed);

    EXPECT_EQ(thrownBy([&] {
        storage().updatePrompt(other.id, Scope::summarization, "minutes", "b", {}, {}, "", "");
    }),
        duplicateText);
    EXPECT_EQ(thrownBy([&] {
        storage().updatePrompt(QUuid::createUuid(), Scope::summarization, "Fresh", "b", {}, {}, "", "");
    }),
        notFoundText);
    EXPECT_EQ(thrownBy([&] { storage().deletePrompt(QUuid::createUuid()); }), notFoundText);
    // The payload is checked before the id.
    EXPECT_EQ(thrownBy([&] {
        storage().updatePrompt(QUuid::createUuid(), Scope::summarization, " ", "b", {}, {}, "", "");
    }),
        invalidText);

    const Prompt moved
        = storage().updatePrompt(prompt.id, Scope::dictation, "Minutes", "Body", false, 0, "clock", "red");
    EXPECT_EQ(moved.scope, Scope::dictation);
    EXPECT_FALSE(moved.isBuiltIn);
    EXPECT_EQ(moved.sortOrder, 0);
    EXPECT_EQ(titles(Scope::summarization), QStringList{"Agenda"});
    EXPECT_EQ(titles(Scope::dictation), QStringList{"Minutes"});
    EXPECT_EQ(m_changes, (QList<Scope>{Scope::summarization, Scope::summarization, Scope::dictation}));

    storage().deletePrompt(prompt.id);
    EXPECT_FALSE(storage().promptExists(prompt.id));
    EXPECT_TRUE(storage().promptExists(other.id));
    EXPECT_EQ(m_changes.last(), Scope::dictation);
}

TEST_F(StorageTest, ListsOrderedPromptsFirstThenByTitleIgnoringCase)
{
    create(Scope::summarization, "two", 2);
    create(Scope::summarization, "zero", 0);
    create(Scope::summarization, "beta");
    create(Scope::summarization, "Alpha");
    create(Scope::summarization, "one", 1);
    EXPECT_EQ(titles(Scope::summarization), (QStringList{"zero", "one", "two", "Alpha", "beta"}));

    create(Scope::dictation, "b", 1);
    create(Scope::dictation, "A", 1);
    EXPECT_EQ(titles(Scope::dictation), (QStringList{"A", "b"}));
}

TEST_F(StorageTest, IdsAreWrittenUpperCaseAndFoundInEitherCase)
{
    const Prompt prompt = create(Scope::summarization, "Upper");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
        db.setDatabaseName(promptsFile());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("SELECT id FROM StoredPrompt"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), prompt.id.toString(QUuid::WithoutBraces).toUpper());
        const QUuid lower = QUuid::createUuid();
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO StoredPrompt VALUES ('%1', 'Lower', NULL, 'Body', 0, NULL, "
                                              "'summarization', '', '')")
                                   .arg(lower.toString(QUuid::WithoutBraces).toLower())));
        query.finish();
        db.close();
        EXPECT_TRUE(storage().promptExists(lower));
        storage().deletePrompt(lower);
        EXPECT_FALSE(storage().promptExists(lower));
    }
    QSqlDatabase::removeDatabase("peek");
}

TEST_F(StorageTest, AStoreOfAnotherShapeIsSetAsideOnceAndBegunAfresh)
{
    writeFile(promptsFile(), QByteArray(8192, 'z'));
    writeFile(promptsFile() + "-shm", {});
    TestSupport::LogCapture log(category);

    create(Scope::dictation, "After the reset");
    EXPECT_EQ(log.messages().count(resetText), 1);
    const QStringList aside = QDir(promptsFolder()).entryList({"*.bad-*"}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 2) << aside.join(", ").toStdString();
    EXPECT_TRUE(aside[0].startsWith("PromptsStore.sqlite-shm.bad-"));
    EXPECT_TRUE(aside[1].startsWith("PromptsStore.sqlite.bad-"));
    QFile kept(promptsFolder() + "/" + aside[1]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(8192, 'z'));

    EXPECT_EQ(titles(Scope::dictation), QStringList{"After the reset"});
    for (const QString& file : SqliteDatabase::filesOf(promptsFile()))
        EXPECT_EQ(mode(file), 0600u) << file.toStdString();
}

TEST_F(StorageTest, AStoreThatCannotBeOpenedIsLeftAloneAndTriedAgain)
{
    // A folder where the file belongs is no mismatch: nothing is moved.
    QDir().mkpath(promptsFile());
    TestSupport::LogCapture log(category);

    EXPECT_EQ(thrownBy([&] { create(Scope::summarization, "  "); }), unavailableText);
    EXPECT_EQ(thrownBy([&] { storage().deletePrompt(QUuid::createUuid()); }), unavailableText);
    EXPECT_FALSE(storage().fetchPrompts(Scope::summarization).has_value());
    EXPECT_FALSE(storage().promptExists(QUuid::createUuid()));

    EXPECT_TRUE(QFileInfo(promptsFile()).isDir());
    EXPECT_TRUE(QDir(promptsFolder()).entryList({"*.bad-*"}, QDir::AllEntries).isEmpty());
    EXPECT_EQ(log.messages().count(resetText), 0);
    EXPECT_EQ(log.messages().filter("Failed to create Prompts storage container").size(), 4);

    // Once the way is clear the same store object opens.
    QDir(promptsFile()).removeRecursively();
    create(Scope::summarization, "Now");
    EXPECT_EQ(titles(Scope::summarization), QStringList{"Now"});
}

TEST_F(StorageTest, AStoreThatStaysBrokenIsResetOnlyOncePerRun)
{
    int attempts = 0;
    Storage broken(promptsFile(), [&](const QString&, SqliteDatabase::OpenFailure* failure) {
        ++attempts;
        *failure = {SqliteDatabase::Failure::mismatch, "still not a store"};
        return std::unique_ptr<SqliteDatabase>();
    });
    writeFile(promptsFile(), "first");
    TestSupport::LogCapture log(category);

    EXPECT_FALSE(broken.fetchPrompts(Scope::dictation).has_value());
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(QFileInfo::exists(promptsFile()));

    writeFile(promptsFile(), "second");
    EXPECT_EQ(thrownBy([&] {
        broken.createPrompt(std::nullopt, Scope::dictation, "T", "B", false, {}, "", "");
    }),
        unavailableText);
    EXPECT_EQ(attempts, 3);
    EXPECT_TRUE(QFileInfo::exists(promptsFile()));
    EXPECT_EQ(log.messages().count(resetText), 1);
    EXPECT_EQ(log.messages().filter("Failed to create Prompts storage container").size(), 3);
}

} // namespace
