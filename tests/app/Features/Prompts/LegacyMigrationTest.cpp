/*
 * Follows prompts from the older summarization store into the prompt library, both through
 * LegacyMigration directly and through the registry, which runs the import when it seeds. The
 * first part of an Answer follows the older store's seed flag, the second says whether the import
 * is complete. Completion is kept in the settings under migratedKey, so later runs leave the older
 * store alone. An older store that cannot be read leaves that key unset, and the import is tried
 * again.
 */
#include "LibraryFixture.h"

#include "Features/Prompts/Models/LegacyMigration.h"
#include "Features/Prompts/Models/OlderPrompts.h"

#include <gtest/gtest.h>

namespace {

using namespace Prompts;
using Answer = LegacyMigration::Answer;

const QString a = "0A0A0A0A-0000-4000-8000-00000000000A";
const QString b = "0B0B0B0B-0000-4000-8000-00000000000B";
// Lower case, unlike the other two, so that an id written either way must come over as the same
// QUuid.
const QString c = "0c0c0c0c-0000-4000-8000-00000000000c";

class LegacyMigrationTest : public LibraryFixture {
protected:
    // Each call builds a new LegacyMigration, so whatever one run knows of an earlier one comes
    // from the stores and the settings.
    Answer migrate() { return LegacyMigration(storage(), legacy(), settings()).migrateIfNeeded(); }
};

TEST_F(LegacyMigrationTest, WithoutAnOlderStoreThereIsNothingToImport)
{
    EXPECT_EQ(migrate(), (Answer{false, true}));
    EXPECT_TRUE(flag(LegacyMigration::migratedKey));
    // Looking for older prompts must not create the older store's file.
    EXPECT_FALSE(QFileInfo::exists(Summarization::Storage::defaultPath()));
    EXPECT_EQ(registry().prompts(Scope::summarization), builtInPrompts(Scope::summarization));
}

TEST_F(LegacyMigrationTest, AnEmptyOlderStoreThatHadSeededKeepsTheLibraryEmpty)
{
    writeLegacy({});
    settings().setBool(LegacyMigration::legacySeedKey, true);
    // Reading the prompts is what sets off the import and the seeding. The older seed flag marks
    // the empty library as already seeded, so the built-ins do not return.
    EXPECT_TRUE(registry().prompts(Scope::summarization).isEmpty());
    EXPECT_TRUE(flag(LegacyMigration::migratedKey));
    EXPECT_TRUE(flag(Registry::seedingKey(Scope::summarization)));
}

TEST_F(LegacyMigrationTest, OlderPromptsComeOverUnderTheirIdsOnce)
{
    writeLegacy({{a, "Alpha", "Body a", true, 2}, {b, "Beta", "Body b", false, std::nullopt},
        {c, "Gamma", "Body c", false, 0}});
    // The older store's own order: ordered first, then by title.
    QStringList older;
    const std::optional<QList<Prompt>> read = legacy().fetchPrompts();
    ASSERT_TRUE(read.has_value());
    for (const Prompt& prompt : *read)
        older.append(prompt.title);
    EXPECT_EQ(older, (QStringList{"Gamma", "Alpha", "Beta"}));

    // Takes the id of an older prompt before the import. The library's own text must win, and the
    // older "Alpha" is passed over.
    storage().createPrompt(QUuid::fromString(a), Scope::summarization, "Alpha here", "Kept", false, {}, "clock", "red");
    EXPECT_EQ(migrate(), (Answer{false, true}));

    const QList<Prompt> prompts = storage().fetchPrompts(Scope::summarization).value();
    ASSERT_EQ(prompts.size(), 3);
    // Gamma comes first with order 0; the two without an order follow by title, "Alpha here"
    // before "Beta". The older table has no icon or colour, so imported prompts get doc.text and
    // blue.
    EXPECT_EQ(prompts[0], (Prompt{QUuid::fromString(c), "Gamma", "Body c", false, 0, Scope::summarization,
                              "doc.text", "blue"}));
    EXPECT_EQ(prompts[1].title, "Alpha here");
    EXPECT_EQ(prompts[2], (Prompt{QUuid::fromString(b), "Beta", "Body b", false, std::nullopt,
                              Scope::summarization, "doc.text", "blue"}));
}

TEST_F(LegacyMigrationTest, TakenTitlesAndBlankBodiesAreSkippedAndTheImportCompletes)
{
    registry().resetBuiltIns(Scope::summarization); // "Meeting" is stored
    writeLegacy({{a, "MEETING", "Older meeting", false, 0}, {b, "Blank", " \n ", false, 1},
        {c, "Kept", "Body", false, 2}});
    // "MEETING" differs from the stored title only in case and still counts as taken. Skipped rows
    // do not hold back completion, or the import would run again each time.
    EXPECT_EQ(migrate(), (Answer{false, true}));
    EXPECT_TRUE(flag(LegacyMigration::migratedKey));
    EXPECT_FALSE(storage().promptExists(QUuid::fromString(a)));
    EXPECT_FALSE(storage().promptExists(QUuid::fromString(b)));
    EXPECT_TRUE(storage().promptExists(QUuid::fromString(c)));
}

TEST_F(LegacyMigrationTest, AnUnreadableOlderStoreIsNotMarkedAndIsTriedAgain)
{
    // The file exists but is no SQLite database, which must be told apart from a store that is
    // absent or empty.
    writeFile(Summarization::Storage::defaultPath(), QByteArray(4096, 'q'));
    settings().setBool(LegacyMigration::legacySeedKey, true);
    EXPECT_EQ(migrate(), (Answer{true, false}));
    EXPECT_FALSE(flag(LegacyMigration::migratedKey));
    EXPECT_FALSE(legacy().fetchPrompts().has_value());

    // Unread is not imported-and-empty: the library seeds its own built-ins,
    // and the older prompts still come over once they can be read.
    EXPECT_EQ(registry().prompts(Scope::summarization).size(), 4);
    // The junk has to go first, since writeLegacy() opens the same path as a database.
    QFile::remove(Summarization::Storage::defaultPath());
    writeLegacy({{a, "Alpha", "Body a", false, std::nullopt}});
    EXPECT_EQ(migrate(), (Answer{true, true}));
    EXPECT_TRUE(storage().promptExists(QUuid::fromString(a)));
}

TEST_F(LegacyMigrationTest, OnceCompleteTheOlderStoreIsNeverReadAgain)
{
    writeLegacy({{a, "Alpha", "Body a", false, std::nullopt}});
    EXPECT_EQ(migrate(), (Answer{false, true}));
    // Adds a second row to the same store. The changed seed flag shows in the next Answer, but b
    // stays out because the import is already complete.
    writeLegacy({{b, "Beta", "Body b", false, std::nullopt}});
    settings().setBool(LegacyMigration::legacySeedKey, true);
    EXPECT_EQ(migrate(), (Answer{true, true}));
    EXPECT_FALSE(storage().promptExists(QUuid::fromString(b)));
}

// The shared registry does not know where the older prompts live: it reads
// those it was given when it seeds, and without any it seeds its built-ins and
// leaves the import to the first seeding that has them.
TEST_F(LegacyMigrationTest, TheSharedRegistryImportsTheOlderPromptsOnlyOnceGivenThem)
{
    writeLegacy({{a, "Alpha", "Body a", false, std::nullopt}});
    // A second Storage on the same default path, so what the shared registry writes can be checked
    // through storage().
    auto previousStorage = Storage::replaceShared(std::make_unique<Storage>());
    auto previousSettings = SettingsStore::replaceShared(SettingsStore::inMemory());
    // A shared_ptr runs its deleter even for a null pointer, so this puts the shared objects back
    // on every way out of the test. It is declared before `library` and so runs after that is
    // destroyed, and it also drops the source below that captures `this`.
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        Registry::useOlderPrompts({});
        Storage::replaceShared(std::move(previousStorage));
        SettingsStore::replaceShared(std::move(previousSettings));
    });
    Registry library;

    Registry::useOlderPrompts({});
    EXPECT_EQ(library.prompts(Scope::summarization), builtInPrompts(Scope::summarization));
    EXPECT_FALSE(storage().promptExists(QUuid::fromString(a)));
    EXPECT_FALSE(SettingsStore::shared().boolValue(LegacyMigration::migratedKey).value_or(false));

    Registry::useOlderPrompts([this]() -> const OlderPrompts& { return legacy(); });
    // The library is already seeded with its built-ins, yet the import still runs now that there
    // is a source.
    library.ensureSeeded(Scope::summarization);
    EXPECT_TRUE(storage().promptExists(QUuid::fromString(a)));
    EXPECT_TRUE(SettingsStore::shared().boolValue(LegacyMigration::migratedKey).value_or(false));
    EXPECT_FALSE(flag(LegacyMigration::migratedKey)) << "only the shared settings are the shared registry's";
}

} // namespace
