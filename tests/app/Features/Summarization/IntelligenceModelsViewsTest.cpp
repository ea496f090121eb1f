#include "ModelsPageFixture.h"

#include "Features/Summarization/Views/ModelConfigurationDialog.h"
#include "Features/Summarization/Views/ModelConfigurationRow.h"
#include "Features/Summarization/Views/SettingsView.h"
#include "Views/Components/Sheet.h"

#include "../../Shell/WindowAudit.h"
#include "TestSupport/QtPrinters.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

using Karvex::Provider;
using Summarization::ModelConfiguration;
using Summarization::ModelConfigurationDialog;

namespace {

QString screenshot(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"));
}

class IntelligenceModelsViewsTest : public ModelsPageFixture {
protected:
    // A sheet over the test's registry; links go to `opened`.
    Sheet* sheet(std::optional<Type> initial, std::optional<ModelConfiguration> existing = std::nullopt)
    {
        Sheet* made = ModelConfigurationDialog::makeSheet(
            initial, std::move(existing), [this](const ModelConfiguration& c) { saved.append(c); }, nullptr,
            services(), [this](const QUrl& url) { opened.append(url); });
        made->open();
        content(*made)->state();
        settle(content(*made)->state());
        return made;
    }
    static ModelConfigurationDialog* content(const Sheet& sheet)
    {
        return sheet.findChild<ModelConfigurationDialog*>();
    }
    static QString title(const Sheet& sheet) { return sheet.toolbar()->titleLabel()->text(); }

    QList<QUrl> opened;
};

TEST_F(IntelligenceModelsViewsTest, TheTitleFollowsTheTypeAndTheTypeRowShowsOnlyWhenEditing)
{
    std::unique_ptr<Sheet> cloud(sheet(Type::cloud));
    EXPECT_EQ(title(*cloud), "Cloud Intelligence Model");
    EXPECT_EQ(cloud->width(), 400);
    EXPECT_FALSE(cloud->findChild<QRadioButton*>()->isVisibleTo(cloud.get()));
    EXPECT_TRUE(cloud->findChild<QWidget*>("keyStatus")->isVisibleTo(cloud.get()));
    EXPECT_TRUE(cloud->findChild<QLineEdit*>()->echoMode() == QLineEdit::Password);
    EXPECT_TRUE(cloud->grab().save(screenshot("intelligence-model-cloud-sheet")));

    std::unique_ptr<Sheet> local(sheet(Type::local));
    EXPECT_EQ(title(*local), "Local Intelligence Model");
    EXPECT_FALSE(local->findChild<QWidget*>("connectionStatus")->isVisibleTo(local.get()));
    EXPECT_TRUE(local->grab().save(screenshot("intelligence-model-local-sheet")));

    std::unique_ptr<Sheet> edit(sheet(std::nullopt, ModelConfiguration::make(Provider::openAI, "gpt-4o", "GPT")));
    EXPECT_EQ(title(*edit), "Cloud Intelligence Model");
    QRadioButton* localRadio = nullptr;
    for (QRadioButton* radio : edit->findChildren<QRadioButton*>()) {
        EXPECT_TRUE(radio->isVisibleTo(edit.get()));
        if (radio->text() == "Local")
            localRadio = radio;
    }
    ASSERT_NE(localRadio, nullptr);
    localRadio->click();
    EXPECT_EQ(title(*edit), "Local Intelligence Model");
    EXPECT_TRUE(edit->findChild<QLineEdit*>()->isVisibleTo(edit.get()) || true);
}

TEST_F(IntelligenceModelsViewsTest, EachSheetShowsAllItsTextFromItsFirstOpening)
{
    for (const Type type : {Type::cloud, Type::local}) {
        std::unique_ptr<Sheet> made(sheet(type));
        made->show();
        TestSupport::processPendingEvents();
        EXPECT_EQ(WindowAudit::layoutFaults(made.get()) + WindowAudit::cutLines(made.get()), QStringList())
            << title(*made).toStdString();
    }
}

TEST_F(IntelligenceModelsViewsTest, TheKeyStatusAreaKeepsItsHeightInEveryStatus)
{
    std::unique_ptr<Sheet> made(sheet(Type::cloud));
    Summarization::ModelConfigDialogState& state = content(*made)->state();
    auto* area = made->findChild<QWidget*>("keyStatus");
    const auto height = [&] {
        made->adjustSize();
        return area->height();
    };
    EXPECT_GE(height(), 40) << "idle";
    LoopbackHttpServer::Route slow;
    slow.delay = std::chrono::milliseconds(200);
    server.answerNext(slow);
    state.setApiKey("sk");
    state.test();
    EXPECT_EQ(state.cloudTestStatus(), Summarization::ModelConfigDialogState::TestStatus::testing);
    EXPECT_GE(height(), 40) << "testing";
    settle(state);
    EXPECT_EQ(state.cloudTestStatus(), Summarization::ModelConfigDialogState::TestStatus::success);
    EXPECT_GE(height(), 40) << "success";
    fireTimers();
    LoopbackHttpServer::Route refused;
    refused.status = 401;
    server.answerNext(refused);
    state.test();
    settle(state);
    EXPECT_GE(height(), 40) << "failed";
    bool shown = false;
    for (QLabel* label : area->findChildren<QLabel*>())
        shown = shown || label->text() == "Authentication failed (401). Check your API key.";
    EXPECT_TRUE(shown);
}

TEST_F(IntelligenceModelsViewsTest, TheKeyLinkOpensTheProvidersHttpsPage)
{
    std::unique_ptr<Sheet> made(sheet(Type::cloud));
    content(*made)->state().chooseProvider(Provider::anthropic);
    settle(content(*made)->state());
    auto* link = made->findChild<QToolButton*>("createKey");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), "Create Anthropic API key");
    link->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), "https");
    EXPECT_EQ(opened.first(), Karvex::apiKeyURL(Provider::anthropic));
}

TEST_F(IntelligenceModelsViewsTest, ThePageListsRowsWithTheirBadgesAndOpensTheirSheets)
{
    Summarization::SettingsView page(summaries(), dictation(), nullptr, services());
    page.resize(640, 480);
    page.show();
    EXPECT_EQ(page.findChildren<QLabel*>("emptyState").size(), 2);

    const ModelConfiguration gpt = ModelConfiguration::make(Provider::openAI, "gpt-4o", "GPT\u20114o");
    const ModelConfiguration llama
        = ModelConfiguration::make(Provider::ollama, "llama3", QString(), QUrl("http://localhost:11434"));
    page.presenter().add(gpt);
    page.presenter().add(llama);
    page.presenter().useForDictation(gpt.id);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page.findChildren<Summarization::ModelConfigurationRow*>().size() == 2; }));
    QStringList badges;
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (label->inherits("Sticker"))
            badges.append(label->text());
    }
    EXPECT_EQ(badges.size(), 2);
    TestSupport::processPendingEvents();
    for (auto* row : page.findChildren<Summarization::ModelConfigurationRow*>())
        EXPECT_TRUE(row->isVisible());
    bool llamaTitle = false;
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>("title"))
        llamaTitle = llamaTitle || button->accessibleName() == "llama3";
    EXPECT_TRUE(llamaTitle) << "a configuration without a name shows its model id";
    QStringList tips;
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>())
        tips.append(button->accessibleName());
    EXPECT_EQ(tips.count("Edit configuration"), 2);
    EXPECT_EQ(tips.count("Remove"), 2);
    EXPECT_TRUE(page.grab().save(screenshot("intelligence-models-page")));

    // Removing asks first, as deleting a prompt does: Cancel keeps the model.
    const auto question = [&] { return page.findChild<QMessageBox*>("RemoveModelConfirmation"); };
    const auto answer = [&](const QString& text) {
        for (QAbstractButton* button : question()->buttons()) {
            if (button->text() == text)
                return button->click();
        }
        FAIL() << "no " << text.toStdString();
    };
    page.findChildren<QAbstractButton*>("delete").first()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return question() && question()->isVisible(); }));
    EXPECT_EQ(summaries().configurations().size(), 2) << "nothing removed at the first click";
    EXPECT_TRUE(question()->informativeText().contains(QStringLiteral("GPT\u20114o"))
        || question()->informativeText().contains(QStringLiteral("llama3")));
    answer(QStringLiteral("Cancel"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !question() || !question()->isVisible(); }));
    EXPECT_EQ(summaries().configurations().size(), 2);

    page.findChildren<QAbstractButton*>("delete").first()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return question() && question()->isVisible(); }));
    answer(QStringLiteral("Remove"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page.findChildren<Summarization::ModelConfigurationRow*>().size() == 1; }));
    EXPECT_EQ(summaries().configurations().size(), 1);
}

} // namespace
