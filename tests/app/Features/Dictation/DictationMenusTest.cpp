#include "../Prompts/LibraryFixture.h"

#include "Features/Dictation/Models/DictionaryEditor.h"
#include "Features/Dictation/Models/PromptMenuModel.h"
#include "Models/Settings/Dictation/Settings.h"
#include "Features/Dictation/Models/SettingsPagePresenter.h"
#include "Features/Prompts/Models/BuiltInPrompts.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/Settings.h"
#include "Models/Settings/TermList.h"
#include "Models/Settings/TermsListModel.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using Dictation::Models::PromptMenuModel;
using Dictation::Models::SettingsPagePresenter;
using Prompts::PromptID;
using Prompts::Scope;
using Summarization::ModelConfiguration;

// The prompt library under a fresh home and the root settings over it.
class DictationMenus : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        root = std::make_unique<Settings>(SettingsSection::general, settings());
    }
    void TearDown() override
    {
        root.reset();
        LibraryFixture::TearDown();
    }

    Dictation::Models::Settings& dictation() { return *root->dictation(); }

    void configure(const QList<ModelConfiguration>& configurations)
    {
        root->summarization()->setConfigurations(configurations);
    }

    static QStringList titles(const QList<SettingsPagePresenter::Section>& sections)
    {
        QStringList result;
        for (const SettingsPagePresenter::Section& section : sections) {
            QStringList entries;
            for (const SettingsPagePresenter::Entry& entry : section.entries)
                entries.append(entry.title + (entry.checked ? "*" : ""));
            result.append(section.title + ": " + entries.join(", "));
        }
        return result;
    }

    std::unique_ptr<Settings> root;
};

TEST_F(DictationMenus, ADictionaryTermIsStoredTrimmedAndOnceInAnyLetterCase)
{
    TermsListModel* editor = Dictation::Models::makeDictionaryModel(*root->dictationDictionary(), root.get());
    for (const QString& typed : {QStringLiteral(" Kubernetes \n"), QStringLiteral("kubernetes")}) {
        editor->headerAddPressed();
        editor->setNewItem(typed);
        editor->submitNewItem();
    }
    const QList<TermListItem> items = root->dictationDictionary()->items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().text, "Kubernetes");
    EXPECT_FALSE(editor->offersDuplicate());
}

TEST_F(DictationMenus, PromptMenuFallsBackToNoneWhenTheChosenPromptIsDeleted)
{
    PromptMenuModel menu(*root, registry(), storage());
    menu.load();
    ASSERT_FALSE(menu.prompts().isEmpty());
    EXPECT_EQ(menu.checkedPromptId(), std::nullopt);

    menu.choose(PromptID::dictationChat);
    EXPECT_EQ(dictation().selectedPromptIdString(), PromptID::dictationChat.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(menu.checkedPromptId(), PromptID::dictationChat);

    registry().deletePrompt(PromptID::dictationChat);
    menu.load();
    EXPECT_EQ(dictation().selectedPromptIdString(), "");
    EXPECT_EQ(menu.checkedPromptId(), std::nullopt);

    menu.choose(PromptID::dictationEmail);
    menu.choose(std::nullopt);
    EXPECT_EQ(dictation().selectedPromptIdString(), "");
}

TEST_F(DictationMenus, PromptMenuListsNothingWhenTheLibraryHasNoDictationPrompt)
{
    PromptMenuModel menu(*root, registry(), storage());
    menu.load();
    const QList<Prompts::Prompt> listed = menu.prompts();
    for (const Prompts::Prompt& prompt : listed)
        registry().deletePrompt(prompt.id);
    dictation().setSelectedPromptId(PromptID::dictationEmail);
    menu.load();
    EXPECT_TRUE(menu.prompts().isEmpty());
    EXPECT_EQ(dictation().selectedPromptIdString(), "");
}

TEST_F(DictationMenus, AStoreThatCannotBeReadClearsNoChoiceInTheMenuOrOnThePage)
{
    Prompts::Storage broken(promptsFile(), [](const QString&, Persistence::SqliteDatabase::OpenFailure* failure) {
        *failure = {Persistence::SqliteDatabase::Failure::unavailable, "locked"};
        return std::unique_ptr<Persistence::SqliteDatabase>();
    });
    Prompts::Registry brokenRegistry(broken, legacy(), settings());
    dictation().setSelectedPromptId(PromptID::dictationEmail);

    PromptMenuModel menu(*root, brokenRegistry, broken);
    menu.load();
    SettingsPagePresenter page(*root, brokenRegistry, broken);
    page.appeared();

    EXPECT_TRUE(menu.prompts().isEmpty());
    EXPECT_FALSE(page.showsPromptRow());
    EXPECT_EQ(dictation().selectedPromptId(), PromptID::dictationEmail);
}

TEST_F(DictationMenus, CleanupModelsAreGroupedInProviderOrderAndNamedByModelIdWithoutADisplayName)
{
    const ModelConfiguration ollama = ModelConfiguration::make(Karvex::Provider::ollama, "llama3", "");
    const ModelConfiguration openAI = ModelConfiguration::make(Karvex::Provider::openAI, "gpt-4o", "Work");
    configure({ollama, openAI});
    root->summarization()->setActiveConfigurationId(ollama.id);
    SettingsPagePresenter page(*root, registry(), storage());

    EXPECT_EQ(titles(page.cleanupModelSections()),
        (QStringList{": Default Model (llama3)*", "OpenAI: Work", "Ollama: llama3"}));
    EXPECT_EQ(page.cleanupModelLabel(), "Default Model (llama3)");

    page.chooseCleanupModel(ollama.id);
    EXPECT_EQ(page.cleanupModelLabel(), "llama3");
    EXPECT_EQ(titles(page.cleanupModelSections()).last(), "Ollama: llama3*");

    page.chooseCleanupModel(std::nullopt);
    EXPECT_EQ(dictation().llmCleanupConfigurationIdString(), "");
    EXPECT_EQ(page.cleanupModelLabel(), "Default Model (llama3)");
}

TEST_F(DictationMenus, WithoutConfigurationsThePageOffersToAddOneAndHidesTheRest)
{
    PromptMenuModel(*root, registry(), storage()).load();
    SettingsPagePresenter page(*root, registry(), storage());
    page.appeared();
    ASSERT_FALSE(page.prompts().isEmpty());
    EXPECT_FALSE(page.hasConfigurations());
    EXPECT_FALSE(page.showsPromptRow());

    root->setSection(SettingsSection::dictation);
    page.openIntelligenceModels();
    EXPECT_EQ(root->section(), SettingsSection::intelligenceModels);
}

TEST_F(DictationMenus, OnAppearanceAStaleCleanupModelIsClearedButNoneChosenIsValid)
{
    const ModelConfiguration kept = ModelConfiguration::make(Karvex::Provider::anthropic, "claude", "Claude");
    configure({kept});
    root->summarization()->setActiveConfigurationId(std::nullopt);
    SettingsPagePresenter page(*root, registry(), storage());

    {
        TestSupport::LogCapture log("Settings");
        page.appeared();
        EXPECT_EQ(page.cleanupModelLabel(), "Default Model (None)");
        EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
    }

    dictation().setLlmCleanupConfigurationId(QUuid::createUuid());
    TestSupport::LogCapture log("Settings");
    page.appeared();
    EXPECT_EQ(dictation().llmCleanupConfigurationIdString(), "");
    EXPECT_EQ(log.messages(), QStringList{"Selected dictation cleanup model is not valid"});

    dictation().setLlmCleanupConfigurationId(kept.id);
    page.appeared();
    EXPECT_EQ(dictation().llmCleanupConfigurationId(), kept.id);
}

TEST_F(DictationMenus, PagePromptMenuClearsAStaleChoiceAndStoresNoneAsEmpty)
{
    configure({ModelConfiguration::make(Karvex::Provider::openAI, "gpt-4o", "")});
    dictation().setSelectedPromptId(QUuid::createUuid());
    SettingsPagePresenter page(*root, registry(), storage());
    page.appeared();
    EXPECT_EQ(dictation().selectedPromptIdString(), "");
    EXPECT_EQ(page.promptLabel(), "Select Prompt");
    ASSERT_TRUE(page.showsPromptRow());
    EXPECT_EQ(page.promptEntries().first().title, "None");
    EXPECT_TRUE(page.promptEntries().first().checked);

    page.choosePrompt(PromptID::dictationEmail);
    EXPECT_EQ(page.promptLabel(), "Email");
    page.choosePrompt(std::nullopt);
    EXPECT_EQ(dictation().selectedPromptIdString(), "");

    page.setPrompts({});
    EXPECT_FALSE(page.showsPromptRow());
    EXPECT_TRUE(page.hasConfigurations());
}

} // namespace
