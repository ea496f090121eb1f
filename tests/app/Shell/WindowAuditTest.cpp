#include "ShellFixture.h"
#include "WindowAudit.h"

#include "Features/History/Models/ListModel.h"
#include "Features/History/Views/ItemDelegate.h"
#include "Features/History/Views/View.h"
#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"
#include "Features/Summarization/Services/Storage.h"
#include "Models/Settings/Dictation/Settings.h"
#include "Models/Settings/Settings.h"
#include "Models/Settings/SettingsSection.h"
#include "Models/Settings/Summarization/ModelConfiguration.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/WatchFolders/Settings.h"
#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Views/MainWindow.h"
#include "Screens/Menus/KeyboardShortcutsWindow.h"
#include "Screens/Settings/Views/AboutWindow.h"
#include "Screens/Settings/Views/SettingsView.h"
#include "Screens/Settings/Views/SettingsWindow.h"
#include "Store/Files/FilesJobStore.h"
#include "Utilities/FileSystem/Directories.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QThreadPool>
#include <QToolButton>

#include "TestSupport/WaitUntil.h"

#include <functional>

namespace {

using WindowAudit::isWords;
using WindowAudit::macKeyGlyph;

// The audit's own judgement, so that a window that passes does so for the
// right reason.
struct NameCase {
    const char* name;
    bool words;
};

class AccessibleNameRule : public ::testing::TestWithParam<NameCase> { };

TEST_P(AccessibleNameRule, TellsWordsFromObjectNames)
{
    EXPECT_EQ(isWords(QString::fromUtf8(GetParam().name)), GetParam().words) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, AccessibleNameRule,
    ::testing::Values(NameCase{"Add prompt", true}, NameCase{"Search", true}, NameCase{"URL", true},
        NameCase{"Settings pages", true}, NameCase{"Voice Models", true}, NameCase{"LinkedIn", true}, NameCase{"", false}, NameCase{"  ", false},
        NameCase{"SummarizationPromptsAddButton", false}, NameCase{"settingsWindow", false},
        NameCase{"ShortcutListView", false}, NameCase{"run_button", false}, NameCase{"Make.com", true}));

TEST(LayoutRule, NamesAWrappedLabelTooLowForItsLines)
{
    QWidget window;
    window.resize(300, 200);
    auto* label = new QLabel(QStringLiteral("Wrapped words that need three or four lines here"), &window);
    label->setObjectName(QStringLiteral("halved"));
    label->setWordWrap(true);
    label->setGeometry(10, 10, 80, 20);
    window.show();
    EXPECT_TRUE(WindowAudit::cutLines(&window).join(u'\n').contains(u"QLabel#halved: its lines need"));
    label->setGeometry(10, 10, 80, label->heightForWidth(80));
    EXPECT_EQ(WindowAudit::cutLines(&window), QStringList());
}

TEST(LayoutRule, NamesAMenuButtonThatDrawsItsArrowUnderItsText)
{
    QWidget window;
    window.resize(300, 200);
    QMenu menu;
    auto* tool = new QToolButton(&window);
    tool->setObjectName(QStringLiteral("corner"));
    tool->setText(QStringLiteral("Segments (.txt)"));
    tool->setPopupMode(QToolButton::InstantPopup);
    tool->setMenu(&menu);
    auto* push = new QPushButton(QStringLiteral("Segments (.txt)"), &window);
    push->setMenu(&menu);
    push->move(0, 100);
    window.show();
    EXPECT_EQ(WindowAudit::arrowsUnderText(&window),
        QStringList{QStringLiteral("QWidget > QToolButton#corner: draws its menu's arrow under its text")});
}

TEST(ShortcutTextRule, FindsMacGlyphsAndPassesKeyNames)
{
    EXPECT_EQ(macKeyGlyph(QStringLiteral("Run  Ctrl+\u23CE")), QStringLiteral("\u23CE"));
    EXPECT_EQ(macKeyGlyph(QStringLiteral("\u2318\u21E7N")), QStringLiteral("\u2318"));
    EXPECT_EQ(macKeyGlyph(QStringLiteral("Cancel (Ctrl+Enter)")), QString());
    EXPECT_EQ(macKeyGlyph(QStringLiteral("Font Size \u203A Default Size")), QString());
}

// The layout check on a window made to fail it in one way each.
TEST(LayoutRule, NamesACutTextAChildOutsideItsParentAndOverlappingControls)
{
    const struct {
        const char* name;
        std::function<void(QWidget&)> spoil;
        const char* fault;
    } cases[] = {
        {"cut label",
            [](QWidget& w) {
                auto* label = new QLabel(QStringLiteral("A label much wider than its place"), &w);
                label->setObjectName(QStringLiteral("cut"));
                label->setGeometry(10, 10, 40, 20);
            },
            "QLabel#cut: its text needs"},
        {"outside",
            [](QWidget& w) {
                auto* box = new QWidget(&w);
                box->setGeometry(0, 0, 100, 100);
                auto* button = new QPushButton(QStringLiteral("OK"), box);
                button->setObjectName(QStringLiteral("spilt"));
                button->setGeometry(80, 80, 60, 30);
            },
            "QPushButton#spilt: at 80,80 60x30, outside its parent's 100x100"},
        {"overlap",
            [](QWidget& w) {
                auto* first = new QPushButton(QStringLiteral("One"), &w);
                first->setObjectName(QStringLiteral("one"));
                first->setGeometry(10, 50, 80, 30);
                auto* second = new QPushButton(QStringLiteral("Two"), &w);
                second->setObjectName(QStringLiteral("two"));
                second->setGeometry(60, 50, 80, 30);
            },
            "QPushButton#one overlaps QWidget > QPushButton#two"},
    };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(300, 200);
        c.spoil(window);
        window.show();
        const QString faults = WindowAudit::layoutFaults(&window).join(u'\n');
        EXPECT_TRUE(faults.contains(QString::fromUtf8(c.fault))) << c.name << ":\n" << faults.toStdString();
    }
    QWidget tidy;
    tidy.resize(300, 200);
    (new QPushButton(QStringLiteral("Fits"), &tidy))->setGeometry(10, 10, 120, 30);
    tidy.show();
    EXPECT_EQ(WindowAudit::layoutFaults(&tidy), QStringList());
}

// Every fault of a window as one message naming the widgets.
::testing::AssertionResult accessible(const QWidget& window)
{
    const QStringList faults = WindowAudit::unnamedControls(&window) + WindowAudit::macShortcutTexts(&window);
    if (faults.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window.windowTitle().toStdString() << ":\n  "
                                         << faults.join(QStringLiteral("\n  ")).toStdString();
}

// Every text whole, every wrapped text with room for all its lines, every
// control inside its parent and clear of the others.
::testing::AssertionResult laidOut(const QWidget& window)
{
    QCoreApplication::processEvents();
    const QStringList faults
        = WindowAudit::layoutFaults(&window) + WindowAudit::cutLines(&window) + WindowAudit::arrowsUnderText(&window);
    if (faults.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window.windowTitle().toStdString() << ":\n  "
                                         << faults.join(QStringLiteral("\n  ")).toStdString();
}

// The application with a prompt library of its own over the test's
// settings, so the prompt lists show their rows and buttons.
class AuditedShellTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_prompts = std::make_unique<Prompts::Storage>(m_dir.filePath(QStringLiteral("prompts.sqlite")));
        m_legacy = std::make_unique<Summarization::Storage>(m_dir.filePath(QStringLiteral("summary.sqlite")));
        m_previousRegistry = Prompts::Registry::replaceShared(
            std::make_unique<Prompts::Registry>(*m_prompts, *m_legacy, SettingsStore::shared()));
    }
    void TearDown() override
    {
        m_app.reset();
        Prompts::Registry::replaceShared(std::move(m_previousRegistry));
        ShellTest::TearDown();
    }

    std::unique_ptr<Prompts::Storage> m_prompts;
    std::unique_ptr<Summarization::Storage> m_legacy;
    std::unique_ptr<Prompts::Registry> m_previousRegistry;
};

class WindowAccessibilityTest : public AuditedShellTest {
protected:
    // The started application's main window at `size`, with two jobs in its
    // history and the history shown.
    History::View* showHistory(const QSize& size)
    {
        for (const QString& name : {QStringLiteral("Recording 2026-12-19 at 01.19.03 PM"), QStringLiteral("speech")}) {
            Store::FilesJobStore::create(Store::JobCategory::recording, {}, Directories::jobs(), std::nullopt,
                {QStringLiteral("tiny-ggml"), Sonari::VoiceLanguage::en},
                {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en}, name);
        }
        Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(30));
        OrvantaApp& orvanta = app();
        orvanta.start();
        QWidget& window = orvanta.mainWindow();
        window.resize(size);
        auto* toggle = window.findChild<QToolButton*>(QStringLiteral("HistoryToggle"));
        if (!toggle || !TestSupport::waitUntil([&] { return toggle->isEnabled(); }, std::chrono::seconds(60)))
            return nullptr;
        toggle->setChecked(true);
        auto* history = window.findChild<History::View*>();
        if (!history
            || !TestSupport::waitUntil([&] { return history->isVisible() && history->listModel()->rowCount() > 0; }))
            return nullptr;
        return history;
    }

    void TearDown() override
    {
        // The history's loads end while the application lives: a
        // continuation left for the application's teardown would never
        // finish.
        QThreadPool::globalInstance()->waitForDone();
        TestSupport::processPendingEvents();
        AuditedShellTest::TearDown();
    }
};

TEST_F(WindowAccessibilityTest, TheMainWindowNamesEveryControlInWords)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    QWidget& window = orvanta.mainWindow();
    ASSERT_TRUE(window.isVisible());
    window.resize(1280, 800);
    EXPECT_TRUE(accessible(window)) << "landing page";
    EXPECT_TRUE(laidOut(window)) << "landing page";

    orvanta.model().setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("job")));
    EXPECT_TRUE(accessible(window)) << "a job on screen";
    EXPECT_TRUE(laidOut(window)) << "a job on screen";
}

TEST_F(WindowAccessibilityTest, TheMainWindowWithTheHistoryShownLaysOutEveryControl)
{
    History::View* history = showHistory(QSize(1280, 800));
    ASSERT_TRUE(history);
    QWidget& window = m_app->mainWindow();
    EXPECT_TRUE(laidOut(window)) << "history shown";
    EXPECT_TRUE(accessible(window)) << "history shown";
    // Dragged as narrow as it goes, the sidebar still fits its header.
    auto* split = qobject_cast<QSplitter*>(history->parentWidget());
    ASSERT_TRUE(split);
    split->setSizes({1, 10000});
    QCoreApplication::processEvents();
    EXPECT_TRUE(laidOut(window)) << "history at its narrowest";
    // The search field has room for what it asks for.
    const QLineEdit* search = history->searchField();
    EXPECT_GE(search->width(), search->fontMetrics().horizontalAdvance(search->placeholderText()));

    // A hovered row's buttons lie beside its texts, never over them.
    int row = 0;
    while (history->listModel()->isHeader(row))
        ++row;
    history->showHoverActions(row);
    ASSERT_TRUE(history->hoverActions()->isVisible());
    const QRect rowRect = history->list()->visualRect(history->listModel()->index(row));
    const auto* delegate = qobject_cast<History::ItemDelegate*>(history->list()->itemDelegate());
    ASSERT_TRUE(delegate);
    const QRect text = delegate->textArea(
        rowRect, history->listModel()->index(row).data(History::ListModel::idRole).toString());
    const QRect buttons(history->list()->viewport()->mapFrom(history, history->hoverActions()->pos()),
        history->hoverActions()->size());
    EXPECT_FALSE(text.intersects(buttons)) << "text right " << text.right() << ", buttons left " << buttons.left();
    EXPECT_FALSE(history->hoverPinButton()->icon().isNull());
    EXPECT_FALSE(history->hoverDeleteButton()->icon().isNull());
    EXPECT_FALSE(history->selectionButton()->icon().isNull());
}

// The main window from its minimum width (0 here) up to a wide one: the
// landing page's buttons give way beside the history instead of reaching
// past the window's edge.
class MainWindowWidthTest : public WindowAccessibilityTest, public ::testing::WithParamInterface<int> { };

TEST_P(MainWindowWidthTest, TheLandingPageFitsBesideTheHistoryAndWithout)
{
    History::View* history = showHistory(QSize(1280, 800));
    ASSERT_TRUE(history);
    QWidget& window = m_app->mainWindow();
    const int width = std::max(GetParam(), window.minimumWidth());
    window.resize(width, 800);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.width() == width; }));
    EXPECT_TRUE(laidOut(window)) << "history shown";
    const QWidget* landing = window.findChild<QWidget*>(QStringLiteral("LandingView"));
    ASSERT_TRUE(landing);
    EXPECT_LE(landing->mapTo(&window, QPoint(landing->width(), 0)).x(), window.width())
        << "the page ends in the window";
    window.findChild<QToolButton*>(QStringLiteral("HistoryToggle"))->setChecked(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !history->isVisible(); }));
    EXPECT_TRUE(laidOut(window)) << "history hidden";
}

INSTANTIATE_TEST_SUITE_P(Widths, MainWindowWidthTest, ::testing::Values(0, 700, 800, 1031, 1280));

TEST_F(WindowAccessibilityTest, TheAboutAndShortcutsWindowsNameEveryControlInWords)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    orvanta.showAboutPanel();
    ASSERT_TRUE(orvanta.aboutWindow());
    EXPECT_TRUE(accessible(*orvanta.aboutWindow()));
    EXPECT_TRUE(laidOut(*orvanta.aboutWindow()));
    orvanta.showKeyboardShortcuts();
    ASSERT_TRUE(orvanta.shortcutsWindow());
    EXPECT_TRUE(accessible(*orvanta.shortcutsWindow()));
    EXPECT_TRUE(laidOut(*orvanta.shortcutsWindow()));
}

// A page as it first shows, and with dictation on and a language model set
// up, where the pages show the rows that depend on them.
struct PageCase {
    SettingsSection::Case section;
    bool featuresOn;
};

void PrintTo(const PageCase& page, std::ostream* out)
{
    *out << SettingsSection(page.section).rawValue().toStdString() << (page.featuresOn ? ", features on" : "");
}

TEST_F(WindowAccessibilityTest, AMessageBoxIsTitledWithTheApplicationsNameAndAsksInItsBody)
{
    app().start();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Re-run Transcription?"), QStringLiteral("It takes a while."));
    box.show();
    EXPECT_EQ(box.windowTitle(), QApplication::applicationDisplayName());
    EXPECT_EQ(box.text(), QStringLiteral("Re-run Transcription?"));
    EXPECT_EQ(box.informativeText(), QStringLiteral("It takes a while."));
}

class SettingsPageAccessibilityTest : public AuditedShellTest, public ::testing::WithParamInterface<PageCase> { };

TEST_P(SettingsPageAccessibilityTest, NamesEveryControlInWords)
{
    OrvantaApp& orvanta = app();
    orvanta.start();
    if (GetParam().featuresOn) {
        orvanta.settings().dictation()->setIsEnabled(true);
        orvanta.settings().watchFolders()->setIsEnabled(true);
        orvanta.settings().summarization()->setConfigurations(
            {Summarization::ModelConfiguration::make(Karvex::Provider::openAI, QStringLiteral("gpt-4o"), QString())});
    }
    orvanta.settings().setSection(GetParam().section);
    SettingsWindow& window = orvanta.settingsWindow();
    window.present();
    ASSERT_EQ(window.view().shownSection(), SettingsSection(GetParam().section));
    EXPECT_TRUE(accessible(window));
    EXPECT_TRUE(laidOut(window));
}

std::string pageName(const ::testing::TestParamInfo<PageCase>& info)
{
    QString name = SettingsSection(info.param.section).rawValue();
    name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    return name.toStdString() + (info.param.featuresOn ? "_FeaturesOn" : "");
}

INSTANTIATE_TEST_SUITE_P(EveryPage, SettingsPageAccessibilityTest,
    ::testing::ValuesIn([] {
        std::vector<PageCase> pages;
        for (const bool featuresOn : {false, true}) {
            for (const SettingsSection section : SettingsSection::allCases())
                pages.push_back({section, featuresOn});
        }
        return pages;
    }()),
    pageName);

} // namespace
