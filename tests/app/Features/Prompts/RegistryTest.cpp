#include "LibraryFixture.h"

#include "Features/Prompts/Models/LegacyMigration.h"
#include "TestSupport/WaitUntil.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace Prompts;


using RegistryTest = LibraryFixture;

TEST_F(RegistryTest, AFreshInstallResolvesToGeneralAndSeedsEachScopeOnce)
{
    const Prompt resolved = registry().resolvePrompt(std::nullopt, Scope::summarization);
    EXPECT_EQ(resolved.id, QUuid::fromString(u"BA1E4CF6-9B17-4C4B-8DC5-85183E20627A"));
    EXPECT_TRUE(flag("prompts.seeded.summarization"));
    EXPECT_TRUE(flag(LegacyMigration::migratedKey));
    EXPECT_FALSE(settings().contains("prompts.seeded.dictation"));
    EXPECT_EQ(titles(Scope::summarization), (QStringList{"General", "Meeting", "Chronological", "Q&A"}));
    EXPECT_EQ(storage().fetchPrompts(Scope::summarization).value(), builtInPrompts(Scope::summarization));

    EXPECT_EQ(registry().resolvePrompt(std::nullopt, Scope::dictation).title, "Email");
    EXPECT_EQ(titles(Scope::dictation), (QStringList{"Email", "Chat"}));
    EXPECT_TRUE(flag("prompts.seeded.dictation"));
}

TEST_F(RegistryTest, AnIdOutsideTheScopeOrGoneResolvesToTheFirstPromptOfTheList)
{
    const Prompt chat = registry().resolvePrompt(PromptID::dictationChat, Scope::dictation);
    EXPECT_EQ(chat.title, "Chat");
    EXPECT_EQ(registry().resolvePrompt(chat.id, Scope::summarization).title, "General");

    registry().deletePrompt(PromptID::summarizationGeneral);
    EXPECT_EQ(registry().resolvePrompt(PromptID::summarizationGeneral, Scope::summarization).title, "Meeting");

    for (const Prompt& prompt : registry().prompts(Scope::summarization))
        registry().deletePrompt(prompt.id);
    const Prompt fallback = registry().resolvePrompt(std::nullopt, Scope::summarization);
    EXPECT_EQ(fallback, builtInPrompts(Scope::summarization).first());
    // Seeding does not refill a scope the user emptied.
    EXPECT_TRUE(registry().prompts(Scope::summarization).isEmpty());
}

TEST_F(RegistryTest, WithoutAStoreTheFirstBuiltInIsResolvedAndNothingIsMarked)
{
    QDir().mkpath(promptsFile());
    EXPECT_EQ(registry().resolvePrompt(std::nullopt, Scope::dictation), builtInPrompts(Scope::dictation).first());
    EXPECT_EQ(registry().resolvePrompt(std::nullopt, Scope::summarization).title, "General");
    EXPECT_FALSE(flag("prompts.seeded.dictation"));
    EXPECT_FALSE(flag("prompts.seeded.summarization"));
    EXPECT_TRUE(registry().prompts(Scope::dictation).isEmpty());
}

TEST_F(RegistryTest, SeedingKeepsWhatIsStoredAndSkipsTakenTitles)
{
    storage().createPrompt(PromptID::summarizationMeeting, Scope::summarization, "Team sync", "Our own words", true,
        1, "person.2", "purple");
    storage().createPrompt(std::nullopt, Scope::summarization, "general", "Mine", false, {}, "doc.text", "blue");
    registry().ensureSeeded(Scope::summarization);

    EXPECT_EQ(titles(Scope::summarization), (QStringList{"Team sync", "Chronological", "Q&A", "general"}));
    EXPECT_FALSE(storage().promptExists(PromptID::summarizationGeneral));
    EXPECT_TRUE(flag("prompts.seeded.summarization"));
    registry().ensureSeeded(Scope::summarization);
    EXPECT_FALSE(storage().promptExists(PromptID::summarizationGeneral));
}

TEST_F(RegistryTest, ACopyIsTheUsersOwnAndIsMadeOnce)
{
    registry().ensureSeeded(Scope::summarization);
    const Prompt copy = registry().duplicatePrompt(PromptID::summarizationMeeting, Scope::summarization);
    EXPECT_EQ(copy.title, "Meeting (Copy)");
    EXPECT_NE(copy.id, PromptID::summarizationMeeting);
    EXPECT_FALSE(copy.isBuiltIn);
    EXPECT_FALSE(copy.sortOrder.has_value());
    EXPECT_EQ(copy.icon, "person.2");
    EXPECT_EQ(copy.iconColor, "purple");
    EXPECT_EQ(titles(Scope::summarization).last(), "Meeting (Copy)");

    EXPECT_EQ(thrownBy([&] { registry().duplicatePrompt(PromptID::summarizationMeeting, Scope::summarization); }),
        duplicateText);
    EXPECT_EQ(thrownBy([&] { registry().duplicatePrompt(PromptID::summarizationMeeting, Scope::dictation); }),
        notFoundText);
}

TEST_F(RegistryTest, AnEditedBuiltInKeepsItsPlaceUntilResetRestoresIt)
{
    registry().ensureSeeded(Scope::summarization);
    const Prompt edited = registry().updatePrompt(
        PromptID::summarizationChronological, Scope::summarization, "Timeline", "Mine now", "star", "pink");
    EXPECT_TRUE(edited.isBuiltIn);
    EXPECT_EQ(edited.sortOrder, 2);
    EXPECT_EQ(titles(Scope::summarization), (QStringList{"General", "Meeting", "Timeline", "Q&A"}));

    registry().resetBuiltIns(Scope::summarization);
    EXPECT_EQ(storage().fetchPrompts(Scope::summarization).value(), builtInPrompts(Scope::summarization));
}

TEST_F(RegistryTest, ResettingSkipsABuiltInWhoseTitleTheUserTook)
{
    registry().ensureSeeded(Scope::dictation);
    registry().updatePrompt(PromptID::dictationEmail, Scope::dictation, "Letter", "Mine", "envelope", "red");
    registry().deletePrompt(PromptID::dictationChat);
    const Prompt mine = registry().addPrompt(Scope::dictation, "Chat", "My chat", "", "");
    EXPECT_EQ(mine.icon, "doc.text");
    EXPECT_EQ(mine.iconColor, "blue");

    registry().resetBuiltIns(Scope::dictation);
    const QList<Prompt> prompts = registry().prompts(Scope::dictation);
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[0], builtInPrompts(Scope::dictation).first());
    EXPECT_EQ(prompts[1], mine);
    EXPECT_FALSE(storage().promptExists(PromptID::dictationChat));
}

TEST_F(RegistryTest, ResolvingFromOtherThreadsStoresEachSeedOnce)
{
    QList<Prompt> results(2);
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < 2; ++i) {
        workers.emplace_back(QThread::create([this, &results, i] {
            results[i] = registry().resolvePromptAsync(std::nullopt, Scope::summarization).result();
        }));
        workers.back()->start();
    }
    const QList<Prompt> listed = registry().prompts(Scope::summarization);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return std::all_of(workers.begin(), workers.end(), [](const auto& w) { return w->isFinished(); });
    }));
    for (auto& worker : workers)
        worker->wait();

    EXPECT_EQ(listed, builtInPrompts(Scope::summarization));
    EXPECT_EQ(results[0].title, "General");
    EXPECT_EQ(results[1].title, "General");
    EXPECT_EQ(storage().fetchPrompts(Scope::summarization).value(), builtInPrompts(Scope::summarization));
}

} // namespace
