#include "LibraryFixture.h"

#include "Features/Prompts/Models/ScopedListPresenter.h"
#include "Models/Settings/Settings.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace Prompts;

class ScopedListPresenterTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_root = std::make_unique<Settings>(SettingsSection::general, settings());
    }
    void TearDown() override
    {
        m_presenters.clear();
        m_root.reset();
        LibraryFixture::TearDown();
    }

    ScopedListPresenter& presenter(Scope scope)
    {
        m_presenters.push_back(std::make_unique<ScopedListPresenter>(scope, *m_root, registry(), storage()));
        return *m_presenters.back();
    }

    Settings& root() { return *m_root; }

    static QStringList rowTitles(const ScopedListPresenter& list)
    {
        QStringList result;
        for (int row = 0; row < list.rowCount(); ++row)
            result.append(list.index(row).data().toString());
        return result;
    }

    // The store refuses `operation` ("INSERT", "UPDATE" or "DELETE") on the
    // rows `condition` names, as a disk or a lock could.
    void refuse(const QString& operation, const QString& condition = QStringLiteral("1"))
    {
        const QString connection = QStringLiteral("refusal");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
            db.setDatabaseName(promptsFile());
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            const QString row = operation == QLatin1String("INSERT") ? QStringLiteral("new") : QStringLiteral("old");
            ASSERT_TRUE(query.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON StoredPrompt WHEN %2 BEGIN "
                                                  "SELECT RAISE(ABORT, 'disk refused'); END")
                                       .arg(operation, QString(condition).replace(QStringLiteral("row."), row + '.'))))
                << query.lastError().text().toStdString();
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }

private:
    std::unique_ptr<Settings> m_root;
    std::vector<std::unique_ptr<ScopedListPresenter>> m_presenters;
};

TEST_F(ScopedListPresenterTest, SummarizationRepairsTheDefaultToTheFirstPromptAndClearsItWhenNothingIsLeft)
{
    ScopedListPresenter& list = presenter(Scope::summarization);
    Summarization::Settings& chosen = *root().summarization();
    QSignalSpy loaded(&list, &ScopedListPresenter::promptsLoaded);

    list.loadPrompts();
    EXPECT_EQ(rowTitles(list), (QStringList{"General", "Meeting", "Chronological", "Q&A"}));
    EXPECT_EQ(chosen.selectedPromptId(), PromptID::summarizationGeneral);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.at(0).at(0).value<QList<Prompt>>(), list.prompts());

    chosen.setSelectedPromptId(PromptID::summarizationQnA);
    list.loadPrompts();
    EXPECT_EQ(chosen.selectedPromptId(), PromptID::summarizationQnA);

    list.requestDelete(list.prompts().first());
    chosen.setSelectedPromptId(PromptID::summarizationGeneral);
    list.confirmDelete();
    EXPECT_EQ(chosen.selectedPromptId(), PromptID::summarizationMeeting);

    list.deleteAllPrompts();
    EXPECT_TRUE(list.showsEmptyState());
    EXPECT_FALSE(list.showsDeleteAll());
    EXPECT_EQ(chosen.selectedPromptId(), std::nullopt);
    EXPECT_EQ(list.emptyStateText(), "No prompts for summarization");
    EXPECT_EQ(list.emptyStateSymbol(), "text.bubble");
}

TEST_F(ScopedListPresenterTest, DictationKeepsAnAbsentDefaultAndClearsAStaleOne)
{
    ScopedListPresenter& list = presenter(Scope::dictation);
    Dictation::Models::Settings& chosen = *root().dictation();
    list.loadPrompts();
    EXPECT_EQ(rowTitles(list), (QStringList{"Email", "Chat"}));
    EXPECT_EQ(chosen.selectedPromptId(), std::nullopt);

    chosen.setSelectedPromptId(PromptID::dictationChat);
    list.loadPrompts();
    EXPECT_EQ(chosen.selectedPromptId(), PromptID::dictationChat);

    chosen.setSelectedPromptId(QUuid::createUuid());
    list.loadPrompts();
    EXPECT_EQ(chosen.selectedPromptId(), std::nullopt);
    EXPECT_EQ(list.emptyStateSymbol(), "character.cursor.ibeam");
}

TEST_F(ScopedListPresenterTest, AStoreThatCannotBeReadRepairsNothingAndSaysSo)
{
    QDir().mkpath(promptsFile());
    const QUuid kept = QUuid::createUuid();
    root().summarization()->setSelectedPromptId(kept);
    root().dictation()->setSelectedPromptId(kept);
    for (const Scope scope : allScopes()) {
        ScopedListPresenter& list = presenter(scope);
        list.loadPrompts();
        EXPECT_TRUE(list.isUnavailable());
        EXPECT_TRUE(list.showsEmptyState());
        EXPECT_EQ(list.emptyStateText(), "Prompts are unavailable: Prompts storage is unavailable.");
    }
    EXPECT_EQ(root().summarization()->selectedPromptId(), kept);
    EXPECT_EQ(root().dictation()->selectedPromptId(), kept);
}

TEST_F(ScopedListPresenterTest, TheGeneralDictationPromptHasNoRowButDeleteAllRemovesItAndRestoreLeavesItOut)
{
    registry().ensureSeeded(Scope::dictation);
    for (const QUuid& id : {PromptID::dictationEmail, PromptID::dictationChat})
        storage().deletePrompt(id);
    storage().createPrompt(
        PromptID::dictationGeneral, Scope::dictation, "General", "Clean it up", true, 0, "doc.text", "blue");
    ScopedListPresenter& list = presenter(Scope::dictation);
    list.loadPrompts();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_FALSE(list.showsEmptyState());
    EXPECT_TRUE(list.showsDeleteAll());
    EXPECT_EQ(list.prompts().size(), 1);

    list.deleteAllPrompts();
    EXPECT_FALSE(storage().promptExists(PromptID::dictationGeneral));
    EXPECT_TRUE(list.showsEmptyState());

    list.resetBuiltIns();
    EXPECT_EQ(rowTitles(list), (QStringList{"Email", "Chat"}));
    EXPECT_FALSE(storage().promptExists(PromptID::dictationGeneral));
    EXPECT_EQ(list.restoreConfirmationText(), "Restore default prompts for Dictation?");
}

TEST_F(ScopedListPresenterTest, AFailedDeleteAlertsKeepsThePendingPromptAndTheList)
{
    ScopedListPresenter& list = presenter(Scope::summarization);
    list.loadPrompts();
    refuse("DELETE");
    QSignalSpy loaded(&list, &ScopedListPresenter::promptsLoaded);
    const Prompt meeting = list.prompts().at(1);
    list.requestDelete(meeting);
    EXPECT_EQ(ScopedListPresenter::deleteConfirmationText(meeting),
        "\"Meeting\" will be removed from your prompt list. This action cannot be undone.");
    list.confirmDelete();
    EXPECT_EQ(list.errorMessage(), QStringLiteral("Failed to save changes: disk refused"));
    EXPECT_EQ(list.promptPendingDeletion(), meeting);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(list.rowCount(), 4);
    list.clearError();
    EXPECT_EQ(list.errorMessage(), std::nullopt);
}

TEST_F(ScopedListPresenterTest, DeleteAllStopsAtTheFirstFailureReloadsAndAlerts)
{
    ScopedListPresenter& list = presenter(Scope::summarization);
    list.loadPrompts();
    refuse("DELETE", "row.title = 'Chronological'");
    list.deleteAllPrompts();
    EXPECT_EQ(rowTitles(list), (QStringList{"Chronological", "Q&A"}));
    EXPECT_EQ(titles(Scope::summarization), (QStringList{"Chronological", "Q&A"}));
    EXPECT_EQ(list.errorMessage(), QStringLiteral("Failed to save changes: disk refused"));
}

TEST_F(ScopedListPresenterTest, AFailedRestoreDuplicateOrIconChangeAlertsAndDoesNotReload)
{
    struct Case {
        const char* operation;
        std::function<void(ScopedListPresenter&, const Prompt&)> run;
    };
    const Case cases[] = {
        {"INSERT", [](ScopedListPresenter& list, const Prompt&) { list.resetBuiltIns(); }},
        {"INSERT", [](ScopedListPresenter& list, const Prompt& prompt) { list.duplicatePrompt(prompt); }},
        {"UPDATE", [](ScopedListPresenter& list, const Prompt& prompt) {
             list.updatePromptIcon(prompt, "star", "red");
         }},
    };
    ScopedListPresenter& list = presenter(Scope::summarization);
    list.loadPrompts();
    storage().deletePrompt(PromptID::summarizationGeneral);
    const QList<Prompt> before = list.prompts();
    refuse("INSERT");
    refuse("UPDATE");
    QSignalSpy loaded(&list, &ScopedListPresenter::promptsLoaded);
    // The store's own change signal reloaded once for the delete above.
    loaded.clear();
    for (const Case& c : cases) {
        list.clearError();
        c.run(list, list.prompts().first());
        EXPECT_TRUE(list.errorMessage().has_value()) << c.operation;
        EXPECT_EQ(loaded.count(), 0) << c.operation;
        EXPECT_EQ(list.prompts(), before) << c.operation;
    }
}

TEST_F(ScopedListPresenterTest, AnIconChangeKeepsTitleBodyAndScopeAndReloadsKeepIdentities)
{
    ScopedListPresenter& list = presenter(Scope::summarization);
    list.loadPrompts();
    const Prompt meeting = list.prompts().at(1);
    const QPersistentModelIndex meetingRow = list.indexOf(meeting.id);
    const QPersistentModelIndex qnaRow = list.indexOf(PromptID::summarizationQnA);

    list.updatePromptIcon(meeting, "star.fill", "teal");
    const Prompt changed = list.prompts().at(1);
    EXPECT_EQ(changed.title, meeting.title);
    EXPECT_EQ(changed.userBody, meeting.userBody);
    EXPECT_EQ(changed.scope, Scope::summarization);
    EXPECT_EQ(changed.icon, "star.fill");
    EXPECT_EQ(changed.iconColor, "teal");

    // A change elsewhere reaches the list through the store's signal.
    storage().deletePrompt(PromptID::summarizationGeneral);
    ASSERT_TRUE(meetingRow.isValid());
    EXPECT_EQ(meetingRow.data(ScopedListPresenter::IdRole).toUuid(), meeting.id);
    EXPECT_EQ(meetingRow.data(ScopedListPresenter::IconRole).toString(), "star.fill");
    EXPECT_EQ(qnaRow.data().toString(), "Q&A");
    EXPECT_FALSE(qnaRow.data(ScopedListPresenter::HasDividerRole).toBool());
    EXPECT_TRUE(meetingRow.data(ScopedListPresenter::HasDividerRole).toBool());

    // A rename that moves a row keeps its identity too.
    ASSERT_EQ(list.save(std::nullopt, "Alpha", "Body", "doc.text", "orange"), std::nullopt);
    ASSERT_EQ(list.save(std::nullopt, "Beta", "Body", "doc.text", "blue"), std::nullopt);
    const Prompt alpha = list.prompts().at(3);
    const QPersistentModelIndex alphaRow = list.indexOf(alpha.id);
    ASSERT_EQ(list.save(alpha, "Zeta", "Body", "doc.text", "orange"), std::nullopt);
    EXPECT_EQ(rowTitles(list), (QStringList{"Meeting", "Chronological", "Q&A", "Beta", "Zeta"}));
    EXPECT_EQ(alphaRow.row(), 4);
    EXPECT_EQ(meetingRow.row(), 0);
    EXPECT_EQ(alphaRow.data(ScopedListPresenter::IconColorRole).value<QColor>(),
        PromptColor(PromptColor::orange).color());
}

TEST_F(ScopedListPresenterTest, SavesAndCopiesReloadAndARefusedSaveAnswersTheStoresTextWithoutAnAlert)
{
    ScopedListPresenter& list = presenter(Scope::summarization);
    list.loadPrompts();
    EXPECT_EQ(list.save(std::nullopt, "general", "Body", "doc.text", "blue"),
        QStringLiteral("A prompt with this title already exists. Please pick a different title."));
    EXPECT_EQ(list.errorMessage(), std::nullopt);
    EXPECT_EQ(list.save(std::nullopt, "Mine", "Body", "doc.text", "blue"), std::nullopt);
    EXPECT_TRUE(rowTitles(list).contains("Mine"));
    list.duplicatePrompt(list.prompts().first());
    EXPECT_TRUE(rowTitles(list).contains("General (Copy)"));
    EXPECT_EQ(list.errorMessage(), std::nullopt);
}

} // namespace
