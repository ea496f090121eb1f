#include "../../Models/Settings/UsageRecorder.h"
#include "TestSupport/QtPrinters.h"
#include "../Prompts/LibraryFixture.h"
#include "FinishedJobFixture.h"

#include "Features/Prompts/Views/ScopedListView.h"
#include "Features/Summarization/Models/PropertiesSidebarModel.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Views/LLMModelSelectorView.h"
#include "Features/Summarization/Views/LanguageSelectorView.h"
#include "Features/Summarization/Views/SettingsAdvancedView.h"
#include "Features/Summarization/Views/ToolbarView.h"
#include "Models/Settings/Settings.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Styles/Symbols.h"

#include "TestSupport/FakeDesktop.h"
#include "TestSupport/WaitUntil.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using Summarization::ModelConfiguration;
using Summarization::ToolbarView;

namespace {

class SummaryToolbarViewTest : public FinishedJobTest {
protected:
    static QStringList itemNames(const QWidget& bar)
    {
        QStringList names;
        const QLayout& row = *bar.layout();
        for (int i = 0; i < row.count(); ++i) {
            if (QWidget* item = row.itemAt(i)->widget())
                names.append(item->objectName());
        }
        return names;
    }
    static QList<QAction*> entries(QMenu& menu)
    {
        QList<QAction*> result;
        for (QAction* action : menu.actions()) {
            if (action->isCheckable())
                result.append(action);
        }
        return result;
    }

    UsageRecorder usage;
    std::shared_ptr<TestSupport::FakeClipboard> clipboard = std::make_shared<TestSupport::FakeClipboard>();
};

TEST_F(SummaryToolbarViewTest, ItemsStandInOrderNamedByTheirTipsAndFollowTheSummaryText)
{
    ToolbarView bar(m_job, *m_settings, {[] {}, [] {}}, nullptr, clipboard);
    EXPECT_EQ(itemNames(bar),
        (QStringList{
            "LLMModelSelector", "LanguageSelector", "RefreshButton", "ClearButton", "PropertiesButton", "CopyButton"}));
    for (QToolButton* button : {bar.refreshButton(), bar.clearButton(), bar.propertiesButton(), bar.copyButton()}) {
        EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
        EXPECT_EQ(button->accessibleName(), button->toolTip()) << button->objectName().toStdString();
    }
    EXPECT_FALSE(bar.copyButton()->isEnabled());
    EXPECT_FALSE(bar.clearButton()->isEnabled());
    EXPECT_TRUE(bar.refreshButton()->isEnabled());
    EXPECT_TRUE(bar.propertiesButton()->isEnabled());

    bar.setSummaryText(QStringLiteral("# Notes"));
    EXPECT_TRUE(bar.clearButton()->isEnabled());
    bar.copyButton()->click();
    EXPECT_EQ(clipboard->text(), "# Notes");
    EXPECT_EQ(bar.copyButton()->text(), "Copied");
    bar.propertiesButton()->click();
    EXPECT_TRUE(m_job->showSummaryProperties());

    ToolbarView bare(m_job, *m_settings, {}, nullptr, clipboard);
    EXPECT_EQ(bare.refreshButton(), nullptr);
    EXPECT_EQ(bare.findChild<QWidget*>("RefreshButton"), nullptr);
    EXPECT_EQ(itemNames(bare),
        (QStringList{"LLMModelSelector", "LanguageSelector", "ClearButton", "PropertiesButton", "CopyButton"}));
}

TEST_F(SummaryToolbarViewTest, EverySummaryPropertyRowHasAPicture)
{
    configureModel();
    m_settings->summarization()->setSummaryLanguage(AudioLanguageOption::german);
    Summarization::Storage::shared().save("A summary", QString("Body"), 120, 30, m_job->id());
    Summarization::PropertiesSidebarModel model(m_job, *m_settings, Summarization::Storage::shared());
    model.reload();
    const QList<Summarization::PropertiesSidebarModel::Row> rows = model.summaryRows() + model.tokenRows();
    ASSERT_EQ(rows.size(), 7);
    QWidget host;
    for (const Summarization::PropertiesSidebarModel::Row& row : rows) {
        const QImage picture = Styles::symbolIcon(row.icon, host.style()).pixmap(16, 16).toImage();
        int drawn = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                drawn += qAlpha(picture.pixel(x, y)) > 64 ? 1 : 0;
        EXPECT_GT(drawn, 8) << row.label.toStdString() << " (" << row.icon.toStdString() << ") has no picture";
    }
}

TEST_F(SummaryToolbarViewTest, ClearAsksFirstAndClearsOnlyWhenConfirmed)
{
    int cleared = 0;
    ToolbarView bar(m_job, *m_settings, {[] {}, [&] { ++cleared; }}, nullptr, clipboard);
    bar.setSummaryText(QStringLiteral("# Notes"));
    const auto question = [&] { return bar.findChild<QMessageBox*>("ClearSummaryConfirmation"); };

    bar.clearButton()->click();
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(cleared, 0) << "nothing goes before the answer";
    question()->button(QMessageBox::Cancel)->click();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return question() == nullptr; }));
    EXPECT_EQ(cleared, 0);

    bar.clearButton()->click();
    ASSERT_NE(question(), nullptr);
    question()->findChild<QPushButton*>("ConfirmClearButton")->click();
    EXPECT_EQ(cleared, 1);
}

TEST_F(SummaryToolbarViewTest, ConfigurationNamesReadLiterallyAndTheActiveModelStaysChosen)
{
    const ModelConfiguration marked = ModelConfiguration::make(Karvex::Provider::ollama, "llama3", "<b>x</b> & co");
    const ModelConfiguration other = ModelConfiguration::make(Karvex::Provider::openAI, "gpt-4o", QString());
    m_settings->summarization()->addConfiguration(marked);
    m_settings->summarization()->addConfiguration(other);
    Summarization::LLMModelSelectorView selector(*m_settings);
    EXPECT_EQ(selector.text(), "<b>x</b> & co");
    usage.clear();

    selector.rebuildMenu();
    QList<QAction*> models = entries(*selector.selectorMenu());
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models.at(0)->text(), "gpt-4o") << "cloud first; an unnamed model by its id";
    EXPECT_EQ(models.at(1)->text(), "<b>x</b> && co");
    EXPECT_TRUE(models.at(1)->isChecked());

    models.at(1)->trigger();
    EXPECT_TRUE(models.at(1)->isChecked());
    EXPECT_EQ(m_settings->summarization()->activeConfigurationId(), marked.id);
    EXPECT_TRUE(usage.reports().isEmpty());

    models.at(0)->trigger();
    EXPECT_EQ(m_settings->summarization()->activeConfigurationId(), other.id);
    EXPECT_EQ(selector.text(), "gpt-4o");
    EXPECT_EQ(usage.names(), QStringList{"App_Summarization_ModelSelector_changed"});
}

TEST_F(SummaryToolbarViewTest, TheLanguageMenuOffersEveryLanguageWithADividerAfterDefault)
{
    Summarization::LanguageSelectorView selector(*m_settings);
    EXPECT_EQ(selector.toolTip(), "Preferred summary language");
    EXPECT_EQ(selector.text(), QString::fromUcs4(U"\U0001F310") + " Default");
    selector.rebuildMenu();
    const QList<QAction*> actions = selector.selectorMenu()->actions();
    QStringList shown;
    for (QAction* action : actions)
        shown.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    QStringList expected;
    for (const AudioLanguageOption language : AudioLanguageOption::allCases()) {
        expected.append(language.displayName());
        if (language == AudioLanguageOption::none)
            expected.append(QStringLiteral("---"));
    }
    EXPECT_EQ(shown, expected);

    for (QAction* action : actions) {
        if (action->text() == QLatin1String("French"))
            action->trigger();
    }
    EXPECT_EQ(m_settings->summarization()->summaryLanguageRawValue(), "fr");
    EXPECT_EQ(selector.text(), QString::fromUcs4(U"\U0001F1EB\U0001F1F7") + " French");
}

// ---- the Summarization settings page ----

class SummarizationPageViewTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_root = std::make_unique<::Settings>(SettingsSection::general, settings());
    }
    void TearDown() override
    {
        m_page.reset();
        m_root.reset();
        LibraryFixture::TearDown();
    }

    Summarization::Views::SettingsAdvancedView& page()
    {
        m_page
            = std::make_unique<Summarization::Views::SettingsAdvancedView>(*m_root, nullptr, &registry(), &storage());
        m_page->resize(600, 800);
        m_page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_page.get()));
        return *m_page;
    }

    SettingsRows::Switch* switchNamed(const QString& name) const
    {
        for (auto* control : m_page->findChildren<SettingsRows::Switch*>()) {
            if (control->accessibleName() == name)
                return control;
        }
        return nullptr;
    }

    std::unique_ptr<::Settings> m_root;
    std::unique_ptr<Summarization::Views::SettingsAdvancedView> m_page;
};

TEST_F(SummarizationPageViewTest, WithoutModelsTheButtonLeadsToTheModelsPage)
{
    auto& shown = page();
    EXPECT_TRUE(shown.addModelButton()->isVisible());
    EXPECT_FALSE(shown.modelMenuButton()->isVisible());
    EXPECT_FALSE(shown.promptBox()->isVisible());
    EXPECT_FALSE(shown.automaticBox()->isVisible());
    EXPECT_FALSE(shown.promptList()->isVisible());
    shown.addModelButton()->click();
    EXPECT_EQ(m_root->section(), SettingsSection::intelligenceModels);
}

TEST_F(SummarizationPageViewTest, EachSwitchStoresItsKeyAndTheAutomaticOneBringsThePromptRow)
{
    m_root->summarization()->addConfiguration(ModelConfiguration::make(Karvex::Provider::openAI, "gpt-4o", "Work"));
    auto& shown = page();
    EXPECT_TRUE(shown.promptBox()->isVisible());
    EXPECT_EQ(shown.modelMenuButton()->text(), "Work");
    EXPECT_FALSE(shown.promptRow()->isVisible());

    const std::pair<const char*, const char*> switches[] = {
        {"Show prompt", "summarization.show_prompt_in_output"},
        {"Automatically summarize", "summarization.auto_summarize"},
    };
    for (const auto& [name, key] : switches) {
        SettingsRows::Switch* control = switchNamed(QString::fromUtf8(name));
        ASSERT_NE(control, nullptr) << name;
        control->click();
        EXPECT_EQ(settings().boolValue(QString::fromUtf8(key)), true) << name;
    }
    EXPECT_TRUE(shown.promptRow()->isVisible());
    EXPECT_TRUE(shown.promptMenuButton()->isVisible());
    const QList<Prompts::Prompt> prompts = storage().fetchPrompts(Prompts::Scope::summarization).value();
    ASSERT_FALSE(prompts.isEmpty());
    EXPECT_EQ(shown.promptMenuButton()->text(), prompts.first().title);
}

TEST_F(SummarizationPageViewTest, AutomaticSummariesWithoutPromptsShowAnEmptyRow)
{
    registry().ensureSeeded(Prompts::Scope::summarization);
    const QList<Prompts::Prompt> seeded
        = storage().fetchPrompts(Prompts::Scope::summarization).value_or(QList<Prompts::Prompt>());
    ASSERT_FALSE(seeded.isEmpty());
    for (const Prompts::Prompt& prompt : seeded)
        storage().deletePrompt(prompt.id);
    m_root->summarization()->addConfiguration(ModelConfiguration::make(Karvex::Provider::ollama, "llama3", ""));
    m_root->summarization()->setAutoSummarize(true);
    auto& shown = page();
    EXPECT_TRUE(shown.promptRow()->isVisible());
    EXPECT_FALSE(shown.promptMenuButton()->isVisible());
    EXPECT_EQ(shown.modelMenuButton()->text(), "llama3");
}

} // namespace
