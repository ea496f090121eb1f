/*
 * Checks how the summary's model, language and prompt are chosen, both through the selectors and
 * on the settings page. Both work on one root settings object built over the prompt library
 * fixture, so a choice made through either is read back from the summarization settings or from
 * the stored string. A usage recorder shows which choices are reported. The objects under test
 * refer to the root settings, and those to the fixture's, so they are taken down in the reverse of
 * the order they were built in.
 */
#include "../../Models/Settings/UsageRecorder.h"
#include "../Prompts/LibraryFixture.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Models/SettingsAdvancedPresenter.h"
#include "Features/Summarization/Models/SummarySelectors.h"
#include "Models/Settings/Settings.h"

#include <QDir>

#include <gtest/gtest.h>

using Karvex::Provider;
using Summarization::ModelConfiguration;
using Summarization::ModelSection;
using Summarization::SettingsAdvancedPresenter;
using Summarization::SummarySelectors;

namespace {

// Without a name the configuration is unnamed, and the labels then fall back to the model id.
ModelConfiguration selectorConfig(Provider provider, const QString& modelId, const QString& name = {})
{
    return ModelConfiguration::make(provider, modelId, name);
}

// The root settings over the test's prompt library, with usage signals
// recorded.
class SummarySelectorsTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Built after the base SetUp, because it works on the settings that fixture provides.
        m_root = std::make_unique<::Settings>(SettingsSection::general, settings());
    }
    void TearDown() override
    {
        // The root settings go first, while the base fixture's settings they were built over are
        // still there.
        m_root.reset();
        LibraryFixture::TearDown();
    }

    ::Settings& root() { return *m_root; }
    Summarization::Settings& summaries() { return *m_root->summarization(); }

    // Adds the configurations in order; none is active afterwards.
    void configure(const QList<ModelConfiguration>& list)
    {
        for (const ModelConfiguration& configuration : list)
            summaries().addConfiguration(configuration);
        // Adding a configuration can make it the active one, so the choice is taken back once the
        // whole list is in.
        summaries().setActiveConfigurationId(std::nullopt);
    }

    static QStringList titlesOf(const QList<ModelSection>& sections)
    {
        QStringList titles;
        for (const ModelSection& section : sections)
            titles.append(section.title);
        return titles;
    }

    // Declared before the root settings, so it is constructed earlier and destroyed later than
    // they are.
    UsageRecorder usage;
    std::unique_ptr<::Settings> m_root;
};

TEST_F(SummarySelectorsTest, SectionsFollowProviderNamesByCodePointAndModelIdsWhateverListOrNameOrder)
{
    // The list order, the display names and the ids disagree on purpose. Sorted by name, "Alpha"
    // (gpt-5) would precede "Beta" (gpt-4o); the expected order is gpt-4o, gpt-5, so the id
    // decides.
    configure({
        selectorConfig(Provider::xAI, "grok-2"),
        selectorConfig(Provider::openAI, "gpt-5", "Alpha"),
        selectorConfig(Provider::ollama, "llama3"),
        selectorConfig(Provider::anthropic, "claude"),
        selectorConfig(Provider::openAI, "gpt-4o", "Beta"),
    });
    const SummarySelectors selectors(root());
    const QList<ModelSection> cloud = selectors.cloudModelSections();
    // A name beginning with a small letter follows every capital.
    EXPECT_EQ(titlesOf(cloud), (QStringList{"Anthropic", "OpenAI", "xAI"}));
    ASSERT_EQ(cloud.size(), 3);
    QStringList openAIModels;
    for (const ModelConfiguration& configuration : cloud.at(1).configs)
        openAIModels.append(configuration.modelId);
    EXPECT_EQ(openAIModels, (QStringList{"gpt-4o", "gpt-5"}));
    EXPECT_EQ(titlesOf(selectors.localModelSections()), QStringList{"Ollama"});
    EXPECT_TRUE(selectors.localModelSections().at(0).isLocal);

    // Replaces the whole list while the same selectors object stays in use, so the sections must
    // be worked out from the current settings on each call.
    summaries().setConfigurations(
        {selectorConfig(Provider::lmStudio, "qwen"), selectorConfig(Provider::ollama, "phi")});
    EXPECT_TRUE(selectors.cloudModelSections().isEmpty());
    EXPECT_EQ(titlesOf(selectors.localModelSections()), (QStringList{"LM Studio", "Ollama"}));
}

TEST_F(SummarySelectorsTest, ChoosingAModelStoresAndReportsOnlyAChange)
{
    const ModelConfiguration first = selectorConfig(Provider::openAI, "gpt-4o", "Fast");
    const ModelConfiguration second = selectorConfig(Provider::ollama, "llama3");
    configure({first, second});
    SummarySelectors selectors(root());
    // With no active configuration the label has no provider, only a fixed text.
    EXPECT_EQ(selectors.modelLabel(), (SummarySelectors::ModelLabel{std::nullopt, "No Inteligence"}));

    selectors.selectConfiguration(second);
    EXPECT_EQ(summaries().activeConfigurationId(), second.id);
    EXPECT_EQ(selectors.modelLabel(), (SummarySelectors::ModelLabel{Provider::ollama, "llama3"}));
    EXPECT_EQ(usage.reports(),
        (QList<UsageReport>{
            {"App_Summarization_ModelSelector_changed", {{"provider", "ollama"}, {"modelId", "llama3"}}}}));

    // Forgets the first choice's report, so that anything recorded from here on comes from
    // choosing the same model again.
    usage.clear();
    int writes = 0;
    QObject::connect(&summaries(), &Summarization::Settings::activeConfigurationIdStringChanged, [&] { ++writes; });
    selectors.selectConfiguration(second);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(usage.reports().isEmpty());
    EXPECT_EQ(summaries().activeConfigurationId(), second.id);
}

// The second call finds the page already shown and changes no section, yet it is reported as well:
// the signal counts the press, not the change.
TEST_F(SummarySelectorsTest, TheSettingsEntriesChooseTheModelsPageAndReportEvenWhenItIsShown)
{
    SummarySelectors selectors(root());
    selectors.openModelSettings();
    EXPECT_EQ(root().section(), SettingsSection::intelligenceModels);
    selectors.openModelSettings();
    EXPECT_EQ(root().section(), SettingsSection::intelligenceModels);
    EXPECT_EQ(usage.names(),
        (QStringList{"App_Summarization_ModelSelector_openSettings", "App_Summarization_ModelSelector_openSettings"}));
}

TEST_F(SummarySelectorsTest, ChoosingALanguageStoresItsCodeAndAnUnknownStoredOneReadsAsDefault)
{
    SummarySelectors selectors(root());
    // No language is the starting state, so choosing it is no change: nothing is reported, and the
    // key stays absent instead of being written with a default.
    selectors.selectLanguage(AudioLanguageOption::none);
    EXPECT_TRUE(usage.reports().isEmpty()) << "the selected language is chosen again";
    EXPECT_FALSE(settings().stringValue("summarization.summary_language").has_value());

    selectors.selectLanguage(AudioLanguageOption::french);
    EXPECT_EQ(settings().stringValue("summarization.summary_language"), "fr");
    EXPECT_EQ(
        usage.reports(), (QList<UsageReport>{{"App_Summarization_LanguageSelector_changed", {{"language", "fr"}}}}));

    // Written past the selector, as a settings file with a code that matches no option would have
    // it. Reading falls back to no language, whose icon is the globe, and leaves the stored code
    // alone.
    settings().setString("summarization.summary_language", QStringLiteral("xx"));
    EXPECT_EQ(selectors.selectedLanguage(), AudioLanguageOption::none);
    EXPECT_EQ(SummarySelectors::languageIcon(selectors.selectedLanguage()), QString::fromUcs4(U"\U0001F310"));
    EXPECT_EQ(settings().stringValue("summarization.summary_language"), "xx") << "reading changes nothing";
}

TEST_F(SummarySelectorsTest, EachLanguageIconIsItsCountrysFlag)
{
    // A flag is two regional indicator letters, counted from U+1F1E6 for A. U+1F1FA U+1F1F8 is
    // therefore US. The letters are those of a country and not of the language code: Arabic shows
    // SA and Chinese CN.
    const std::pair<AudioLanguageOption, std::u32string> cases[] = {
        {AudioLanguageOption::english, U"\U0001F1FA\U0001F1F8"},
        {AudioLanguageOption::chinese, U"\U0001F1E8\U0001F1F3"},
        {AudioLanguageOption::arabic, U"\U0001F1F8\U0001F1E6"},
        {AudioLanguageOption::uzbek, U"\U0001F1FA\U0001F1FF"},
    };
    for (const auto& [language, flag] : cases) {
        EXPECT_EQ(SummarySelectors::languageIcon(language), QString::fromStdU32String(flag))
            << language.rawValue().toStdString();
    }
}

// ---- the Summarization settings page ----

class SummarizationPageTest : public SummarySelectorsTest {
protected:
    // Built on first use, so a test can first arrange the configurations, the stored prompt or the
    // prompt file the page will meet.
    SettingsAdvancedPresenter& page()
    {
        if (!m_page)
            m_page = std::make_unique<SettingsAdvancedPresenter>(root(), &registry(), &storage());
        return *m_page;
    }
    void TearDown() override
    {
        // The page holds on to the root settings, which the next TearDown destroys, so it has to
        // go before them.
        m_page.reset();
        SummarySelectorsTest::TearDown();
    }

    std::unique_ptr<SettingsAdvancedPresenter> m_page;
};

TEST_F(SummarizationPageTest, WithoutModelsOnlyTheWayToAddOneShows)
{
    EXPECT_TRUE(page().showsAddModelButton());
    EXPECT_FALSE(page().showsPromptBox());
    EXPECT_FALSE(page().showsAutomaticBox());
    page().openIntelligenceModels();
    EXPECT_EQ(root().section(), SettingsSection::intelligenceModels);
}

// Two separate conditions: having any configuration shows the automatic box and hides the add
// button, while the prompt box also needs an active id that is found in the list.
TEST_F(SummarizationPageTest, ModelsWithoutAnActiveOneReadNoneAndHideOnlyThePromptBox)
{
    configure({selectorConfig(Provider::openAI, "gpt-4o", "Work")});
    EXPECT_EQ(page().modelLabel(), "None");
    EXPECT_FALSE(page().showsPromptBox());
    EXPECT_TRUE(page().showsAutomaticBox());
    EXPECT_FALSE(page().showsAddModelButton());

    // An active id that names no configuration counts as none.
    summaries().setActiveConfigurationId(QUuid::createUuid());
    EXPECT_EQ(page().modelLabel(), "None");
    EXPECT_FALSE(page().showsPromptBox());
}

TEST_F(SummarizationPageTest, TheModelMenuGroupsByProviderInProviderOrderAndNamesByModelIdWhenUnnamed)
{
    const ModelConfiguration work = selectorConfig(Provider::openAI, "gpt-4o", "Work");
    const ModelConfiguration local = selectorConfig(Provider::ollama, "llama3", "Home");
    const ModelConfiguration unnamed = selectorConfig(Provider::openAI, "gpt-5");
    configure({work, local, unnamed});
    summaries().setActiveConfigurationId(unnamed.id);
    using Group = SettingsAdvancedPresenter::ModelGroup;
    // The groups follow the provider order and not the alphabet, which would put Ollama before
    // OpenAI. The flag in each entry marks the active configuration, here the unnamed one, shown
    // by its id gpt-5.
    EXPECT_EQ(page().modelGroups(),
        (QList<Group>{{"OpenAI", {{work.id, "Work", false}, {unnamed.id, "gpt-5", true}}},
            {"Ollama", {{local.id, "Home", false}}}}));
    EXPECT_EQ(page().modelLabel(), "gpt-5");
    EXPECT_TRUE(page().showsPromptBox());

    page().chooseModel(local.id);
    // QUuid writes lower-case digits, so the expected text is raised to match the stored form:
    // upper case, without braces.
    EXPECT_EQ(settings().stringValue("summarization.active_configuration_id"),
        local.id.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(SummarizationPageTest, LoadingRepairsAMissingOrDeletedSelectionWithTheFirstPrompt)
{
    struct Case {
        const char* name;
        // A function, since the ids to store are known only after the library has been seeded and
        // read.
        std::function<std::optional<QUuid>(const QList<Prompts::Prompt>&)> stored;
        // Index of the prompt selected afterwards.
        int expected;
    };
    const Case cases[] = {
        {"none", [](const auto&) { return std::optional<QUuid>(); }, 0},
        {"deleted", [](const auto&) { return std::optional(QUuid::createUuid()); }, 0},
        {"listed", [](const QList<Prompts::Prompt>& prompts) { return std::optional(prompts.last().id); }, -1},
    };
    registry().ensureSeeded(Prompts::Scope::summarization);
    const QList<Prompts::Prompt> prompts = storage().fetchPrompts(Prompts::Scope::summarization).value();
    // With two prompts or more the last one is not the first, so the "listed" case cannot pass by
    // being repaired to the first.
    ASSERT_GE(prompts.size(), 2);
    for (const Case& c : cases) {
        summaries().setSelectedPromptId(c.stored(prompts));
        page().loadSummarizationPrompts();
        EXPECT_EQ(page().availablePrompts(), prompts) << c.name;
        const QUuid expected = c.expected < 0 ? prompts.last().id : prompts.at(c.expected).id;
        EXPECT_EQ(summaries().selectedPromptId(), expected) << c.name;
        EXPECT_EQ(page().promptLabel(), c.expected < 0 ? prompts.last().title : prompts.first().title) << c.name;
    }

    page().choosePrompt(prompts.at(1).id);
    EXPECT_EQ(settings().stringValue("summarization.selected_prompt_id"),
        prompts.at(1).id.toString(QUuid::WithoutBraces).toUpper());

    // Now the library can be read but is empty. Loading then clears the selection, as there is no
    // first prompt to fall back on.
    for (const Prompts::Prompt& prompt : prompts)
        storage().deletePrompt(prompt.id);
    page().loadSummarizationPrompts();
    EXPECT_TRUE(page().availablePrompts().isEmpty());
    EXPECT_EQ(summaries().selectedPromptId(), std::nullopt) << "nothing left to choose";
    EXPECT_EQ(page().promptLabel(), "Select Prompt");
}

TEST_F(SummarizationPageTest, AStoreThatCannotBeReadKeepsTheUsersChoice)
{
    // A directory at the path of the prompts file makes every attempt to open it as a file fail.
    // It has to be there before the page loads its prompts.
    QDir().mkpath(promptsFile());
    const QUuid kept = QUuid::createUuid();
    summaries().setSelectedPromptId(kept);
    summaries().setAutoSummarize(true);
    page().loadSummarizationPrompts();
    EXPECT_TRUE(page().availablePrompts().isEmpty());
    EXPECT_TRUE(page().showsPromptRow());
    // The id names no known prompt, and after a successful read it would have been replaced or
    // cleared. An empty list from a failed read says nothing about the library, so the choice must
    // survive it.
    EXPECT_EQ(summaries().selectedPromptId(), kept);
    EXPECT_EQ(page().promptLabel(), "Select Prompt");
}

} // namespace
