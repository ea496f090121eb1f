// The transcript tools bar offscreen: its controls in order for a running
// and a finished job, its menus, and the copy through the desktop clipboard.

#include "Screens/Transcript/Views/ToolsView/ToolsView.h"

#include "../../Features/VoiceConfig/FakeVoiceModel.h"
#include "../../Models/TranscriptView/ToolsFixture.h"

#include "Models/BusyProcess/BusyProcess.h"
#include "Models/Settings/General.h"
#include "Screens/Transcript/Models/ToolsBarModel.h"
#include "Views/Components/ExportMenu.h"
#include "Views/Platform/DesktopClipboard.h"
#include "Screens/Transcript/Views/ToolsView/SearchInputView.h"
#include "Screens/Transcript/Views/ToolsView/ToolsPicker.h"
#include "Screens/Transcript/Views/TranscriptFilterDialog/TranscriptFilterDialog.h"

#include "TestSupport/WaitUntil.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace {

using namespace TranscriptView;

class ToolsViewTest : public ToolsFixture {
protected:
    void SetUp() override
    {
        ToolsFixture::SetUp();
        Clipboard::setShared(std::make_shared<Views::DesktopClipboard>());
        // Nothing is posted to a desktop the test does not have.
        m_settings->general()->setShowNotifications(false);
    }
    void TearDown() override
    {
        m_bar.reset();
        Clipboard::setShared(nullptr);
        ToolsFixture::TearDown();
    }

    ToolsView& barFor(Model::TranscribeJobPtr job)
    {
        m_bar = std::make_unique<ToolsView>(std::move(job), *m_settings, m_busy);
        m_bar->resize(1200, 40);
        m_bar->show();
        return *m_bar;
    }

    // The object names of the bar's shown items, left to right.
    QStringList shownItems() const
    {
        QList<QWidget*> items;
        for (QWidget* child : m_bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && !child->objectName().isEmpty() && !qobject_cast<QMenu*>(child))
                items << child;
        }
        std::sort(items.begin(), items.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        QStringList names;
        for (QWidget* item : items)
            names << item->objectName();
        return names;
    }

    template <typename T> T* item(const char* name) const { return m_bar->findChild<T*>(QLatin1String(name)); }

    static QStringList texts(const QMenu& menu)
    {
        QStringList found;
        for (QAction* action : menu.actions())
            // A section header is a separator with a title.
            found << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("---") : action->iconText());
        return found;
    }

    Model::BusyProcess m_busy;
    std::unique_ptr<ToolsView> m_bar;
};

TEST_F(ToolsViewTest, ARunningJobShowsItsWorkAndCancelButNoTranscriptTools)
{
    auto job = newJob();
    ASSERT_TRUE(job);
    job->setModel(entry(QStringLiteral("multi")));
    ToolsView& bar = barFor(job);
    job->status()->progress(Model::TranscribeStatus::Stage::transcripting, QStringLiteral("Transcribing 3 of 7"));
    QStringList cancelled;
    QObject::connect(&bar, &ToolsView::cancelRequested, &bar,
        [&](Model::TranscribeStatus::Stage stage) { cancelled << Model::TranscribeStatus::rawValue(stage); });

    EXPECT_EQ(shownItems(),
        (QStringList{QStringLiteral("ModelDescView"), QStringLiteral("LanguageMenuView"),
            QStringLiteral("RefreshButton"), QStringLiteral("FullTextToggle"), QStringLiteral("ProgressDescView"),
            QStringLiteral("CancelButton")}));
    EXPECT_FALSE(item<QToolButton>("RefreshButton")->isEnabled());
    EXPECT_FALSE(item<QToolButton>("FullTextToggle")->isEnabled());
    EXPECT_EQ(item<QLabel>("ProgressDescription")->text(), QStringLiteral("Transcribing 3 of 7"));
    EXPECT_FALSE(item<QLabel>("ProgressEta")->isVisible()) << "no estimate before one percent";
    EXPECT_TRUE(item<QLabel>("ProgressPercent")->isVisible());
    EXPECT_EQ(item<QLabel>("ProgressPercent")->text(), QStringLiteral("0%"));
    job->status()->progress(0.37);
    EXPECT_EQ(item<QLabel>("ProgressPercent")->text(), QStringLiteral("37%")) << "follows the transcriber";
    EXPECT_EQ(item<QToolButton>("ModelDescView")->text(), QStringLiteral("Multi"));

    qobject_cast<QAbstractButton*>(item<QWidget>("CancelButton"))->click();
    EXPECT_EQ(cancelled, QStringList{QStringLiteral("Transcripting...")});

    // The work ends: the description and cancel go, refresh comes back.
    job->status()->progress(Model::TranscribeStatus::Stage::cancelled);
    EXPECT_FALSE(item<QWidget>("CancelButton")->isVisible());
    EXPECT_FALSE(item<QWidget>("ProgressDescView")->isVisible());
    EXPECT_TRUE(item<QToolButton>("RefreshButton")->isEnabled());
}

TEST_F(ToolsViewTest, ADoneJobShowsFilterCopyAndTheExportMenu)
{
    auto job = doneJob();
    ASSERT_TRUE(job);
    ToolsView& bar = barFor(job);

    EXPECT_EQ(shownItems(),
        (QStringList{QStringLiteral("ModelDescView"), QStringLiteral("LanguageMenuView"),
            QStringLiteral("RefreshButton"), QStringLiteral("FullTextToggle"), QStringLiteral("FilterDialog"),
            QStringLiteral("CopyButton"), QStringLiteral("ExportButton")}));
    EXPECT_TRUE(item<QToolButton>("FullTextToggle")->isEnabled());
    ASSERT_NE(bar.exportMenu(), nullptr);
    EXPECT_EQ(item<QToolButton>("ExportButton")->menu(), bar.exportMenu());
    EXPECT_TRUE(bar.exportMenu()->inherits("ExportMenu"));

    // A search field handed in stands before the filter.
    auto* search = new QWidget;
    search->setObjectName(QStringLiteral("SearchInputView"));
    bar.setSearchField(search);
    const QStringList withSearch = shownItems();
    EXPECT_EQ(
        withSearch.indexOf(QStringLiteral("SearchInputView")) + 1, withSearch.indexOf(QStringLiteral("FilterDialog")));

    // The toggles appear once the sidebars are there.
    bar.setSidebarTogglesShown(true);
    EXPECT_TRUE(item<QWidget>("RecognizeSpeakersButton")->isVisible());
    EXPECT_TRUE(item<QWidget>("PropertiesButton")->isVisible());

    // Auto requested, German detected: the face shows German.
    EXPECT_TRUE(item<QToolButton>("LanguageMenuView")->text().endsWith(QStringLiteral("German")));
    EXPECT_TRUE(item<QToolButton>("LanguageMenuView")->isEnabled());

    // The reading view toggle.
    item<QToolButton>("FullTextToggle")->click();
    EXPECT_EQ(job->presentation(), Model::TranscribeJob::Presentation::transcript);
    EXPECT_TRUE(item<QToolButton>("FullTextToggle")->isChecked());
}

TEST_F(ToolsViewTest, TheSearchFieldShowsAWholeQueryBesideItsCountAndGrowsWithTheWindow)
{
    auto job = doneJob();
    ASSERT_TRUE(job);
    ToolsView& bar = barFor(job);
    auto* search = new SearchInputView(job->transcript(), m_settings->transcript());
    bar.setSearchField(search);
    bar.resize(1000, 40);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return search->isVisible(); }));
    const QString query = QStringLiteral("where the general speaks again");
    search->field()->setText(query);
    const int queryWidth = search->field()->fontMetrics().horizontalAdvance(query);
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return search->countLabel()->isVisible() && search->field()->width() >= queryWidth; }))
        << "the field is " << search->field()->width() << " px for a query of " << queryWidth;

    const auto within = [&](QWidget* widget) { return QRect(widget->mapTo(search, QPoint(0, 0)), widget->size()); };
    const QRect field = within(search->field());
    const QRect count = within(search->countLabel());
    EXPECT_FALSE(field.intersects(count));
    EXPECT_GE(count.width(), search->countLabel()->sizeHint().width()) << search->countLabel()->text().toStdString();

    bar.resize(1400, 40);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return search->field()->width() >= field.width() + 200; }))
        << search->field()->width() << " px after " << field.width();
}

TEST_F(ToolsViewTest, SpeakerNamesReadLiterallyInTheFilterMenuAndAFilterCanBeSetAndCleared)
{
    auto job = doneJob();
    ASSERT_TRUE(job);
    ToolsView& bar = barFor(job);
    QMenu* menu = bar.filterDialog()->filterMenu();
    Q_EMIT menu->aboutToShow();
    auto* speakers = menu->findChild<QMenu*>(QStringLiteral("SpeakersFilter"));
    ASSERT_NE(speakers, nullptr);
    EXPECT_TRUE(speakers->isEnabled());
    ASSERT_EQ(texts(*speakers), QStringList{QStringLiteral("<b>A&B</b>")});

    speakers->actions().first()->trigger();
    EXPECT_EQ(job->transcript()->filteredSpeakers().size(), 1);
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(texts(*menu).last(), QStringLiteral("Clear All Filters"));
    menu->actions().last()->trigger();
    EXPECT_TRUE(job->transcript()->filteredSpeakers().isEmpty());

    // A job transcribed again keeps its filter control while a filter is set.
    job->transcript()->setFilteredLabels({Model::VisibleSegment::Label::highlight});
    job->status()->progress(Model::TranscribeStatus::Stage::transcripting);
    EXPECT_TRUE(bar.filterDialog()->isVisible());
    EXPECT_FALSE(bar.copyButton()->isVisible());
    job->transcript()->setFilteredLabels({});
    EXPECT_FALSE(bar.filterDialog()->isVisible());
}

TEST_F(ToolsViewTest, TheModelMenuEndsWithManageModelsAndHoldsOnlyThatWhenNothingIsOffered)
{
    auto job = doneJob();
    ASSERT_TRUE(job);
    ToolsView& bar = barFor(job);
    QMenu* menu = bar.modelMenu()->pickerMenu();
    Q_EMIT menu->aboutToShow();
    QStringList items = texts(*menu);
    EXPECT_EQ(items.first(), QStringLiteral("Multi-Language"));
    EXPECT_TRUE(items.contains(QStringLiteral("Whisper & Co")));
    EXPECT_EQ(items.mid(items.size() - 2), (QStringList{QStringLiteral("---"), QStringLiteral("Manage Models")}));

    // Choosing a model from the menu gives it to the job and makes it active.
    for (QAction* action : menu->actions()) {
        if (action->iconText() == QStringLiteral("Zeta"))
            action->trigger();
    }
    EXPECT_EQ(job->model()->id(), QStringLiteral("dg-zeta"));
    EXPECT_EQ(m_settings->voiceConfig()->active()->id(), QStringLiteral("dg-zeta"));
    EXPECT_EQ(item<QToolButton>("ModelDescView")->text(), QStringLiteral("Zeta"));

    // A catalogue with no model here and no cloud model set up.
    VoiceConfig::Settings::Catalogue none{
        .available = [] { return QList<Sonari::AnyVoiceModel>{}; },
        .bundled =
            [] {
                return VoiceConfigTests::FakeModel(QStringLiteral("tiny"), Sonari::VoiceProvider::openAI,
                    QStringLiteral("Tiny"), {Sonari::VoiceLanguage::en}, 5, true, false, false, true, true);
            },
        .imported = [] { return QList<Sonari::AnyVoiceModel>{}; },
    };
    m_store->setString(QStringLiteral("models.cloud.configured"), QStringLiteral("[]"));
    m_settings->setVoiceConfig(new VoiceConfig::Settings(*m_store, nullptr, none));
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(texts(*menu), (QStringList{QStringLiteral("---"), QStringLiteral("Manage Models")}));
}

TEST_F(ToolsViewTest, CopyPutsTheTranscriptOnTheClipboardAndSaysCopied)
{
    auto job = doneJob();
    ASSERT_TRUE(job);
    ToolsView& bar = barFor(job);
    job->setPresentation(Model::TranscribeJob::Presentation::transcript);
    job->setJustify(false);

    bar.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), job->transcript()->plain());
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("General Kenobi.")));
    EXPECT_EQ(bar.copyButton()->text(), QStringLiteral("Copied"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return bar.copyButton()->text() == QStringLiteral("Copy"); }));
}

} // namespace
