#include "../Prompts/LibraryFixture.h"
#include "../../Views/Components/FakeOneShotTimer.h"

#include "Features/Dictation/Models/HistoryContainer.h"
#include "Features/Dictation/Models/HistoryListModel.h"
#include "Features/Dictation/Models/HistoryStore.h"
#include "Features/Dictation/Models/PromptMenuModel.h"
#include "Models/Settings/Dictation/Settings.h"
#include "Features/Dictation/Models/SettingsPagePresenter.h"
#include "Features/Dictation/Views/HistoryPanel.h"
#include "Features/Dictation/Views/PromptMenu.h"
#include "Features/Dictation/Views/SettingsView.h"
#include "Features/Dictation/Views/ShortcutRecorder.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/Settings.h"

#include "TestSupport/FakeDesktop.h"
#include "TestSupport/WaitUntil.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Dictation::Models::DictationItem;
using Dictation::Views::HistoryPanel;

// Shortcuts that read their chords from the settings like the desktop's,
// with pauses and taken chords the test sets.
class PausableShortcuts final : public GlobalShortcuts {
public:
    explicit PausableShortcuts(const SettingsStore& store)
        : m_store(store)
    {
    }
    void onKeyDown(const Name&, Handler) override { }
    void onKeyUp(const Name&, Handler) override { }
    void removeAllHandlers() override { }
    std::optional<QKeySequence> chord(const Name& shortcut) const override { return storedChord(m_store, shortcut); }
    QString displayText(const Name& shortcut) const override
    {
        const auto assigned = chord(shortcut);
        return assigned ? assigned->toString(QKeySequence::NativeText) : QString();
    }
    bool isTaken(const Name& shortcut) const override
    {
        return m_pauses == 0 && chord(shortcut) && taken.contains(chord(shortcut)->toString());
    }
    void pause() override { ++m_pauses; }
    void resume() override { --m_pauses; }
    bool paused() const { return m_pauses > 0; }

    QStringList taken;

private:
    const SettingsStore& m_store;
    int m_pauses = 0;
};

// Texts of the labels and buttons a widget shows, in tree order.
QStringList shownTexts(const QWidget* widget)
{
    QStringList texts;
    for (const QWidget* child : widget->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(widget->window()))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(child))
            texts.append(label->text());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(child))
            texts.append(button->text());
    }
    return texts;
}

// The root settings and the prompt library under a fresh home, with a
// dictation history beside them.
class DictationPages : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        root = std::make_unique<Settings>(SettingsSection::general, settings());
        shortcuts = std::make_unique<PausableShortcuts>(settings());
        QString error;
        auto opened = Dictation::Models::HistoryContainer::open(historyDir.path(), &error);
        ASSERT_TRUE(opened) << error.toStdString();
        container = std::make_unique<Dictation::Models::HistoryContainer>(std::move(*opened));
        store = std::make_unique<Dictation::Models::HistoryStore>(*container);
    }
    void TearDown() override
    {
        store.reset();
        container.reset();
        root.reset();
        LibraryFixture::TearDown();
    }

    std::unique_ptr<HistoryPanel> panel(bool wayland = false)
    {
        HistoryPanel::Parts parts;
        parts.paste = [this](const QString& text) { pasted.append(text); };
        parts.focusNow = [] { return std::optional<quint32>(4242); };
        parts.giveFocus = [this](quint32 window) { focusGivenTo = window; };
        parts.clipboard = clipboard;
        parts.shortcuts = shortcuts.get();
        parts.waylandSession = [wayland] { return wayland; };
        parts.timers = timers.factory();
        return std::make_unique<HistoryPanel>(*store, *root, std::move(parts));
    }

    void add(const QString& text)
    {
        store->insert(DictationItem{QUuid::createUuid(), QDateTime::currentDateTime().addSecs(++added), text});
    }

    std::unique_ptr<Dictation::Views::SettingsView> page(bool wayland = false, bool portal = false)
    {
        Dictation::Views::SettingsView::Parts parts;
        parts.store = &settings();
        parts.shortcuts = shortcuts.get();
        parts.registry = &registry();
        parts.storage = &storage();
        parts.waylandSession = [wayland] { return wayland; };
        parts.shortcutsPortal = [portal] { return portal; };
        return std::make_unique<Dictation::Views::SettingsView>(*root, std::move(parts));
    }

    std::unique_ptr<Settings> root;
    std::unique_ptr<PausableShortcuts> shortcuts;
    std::shared_ptr<TestSupport::FakeClipboard> clipboard = std::make_shared<TestSupport::FakeClipboard>();
    FakeTimers timers;
    QTemporaryDir historyDir;
    std::unique_ptr<Dictation::Models::HistoryContainer> container;
    std::unique_ptr<Dictation::Models::HistoryStore> store;
    QStringList pasted;
    std::optional<quint32> focusGivenTo;
    int added = 0;
};

TEST_F(DictationPages, AnEmptyHistoryTellsHowToStartDictating)
{
    struct Case {
        const char* name;
        bool enabled;
        QString mode;
        QString chord;
        bool wayland;
        QStringList texts;
    };
    const Case cases[] = {
        {"off", false, "Push to Talk", "Alt+D", false, {"Enable Dictation"}},
        {"push", true, "Push to Talk", "Alt+D", false, {"Hold", "Alt+D", "to start dictation"}},
        {"toggle on another chord", true, "Toggle", "Ctrl+Alt+K", false, {"Press", "Ctrl+Alt+K", "to start dictation"}},
        {"no shortcut", true, "Push to Talk", "", false,
            {"Set a keyboard shortcut in Settings to start dictation", "Settings"}},
        {"wayland", true, "Toggle", "Alt+D", true,
            {"Bind a shortcut in your desktop's settings to this command to start dictation",
                "orvanta --dictation=toggle"}},
    };
    for (const Case& c : cases) {
        root->dictation()->setIsEnabled(c.enabled);
        root->dictation()->setActivationModeString(c.mode);
        settings().setString("shortcuts.triggerDictation", c.chord);
        const auto history = panel(c.wayland);
        history->present();
        ASSERT_TRUE(history->emptyState()) << c.name;
        EXPECT_TRUE(history->emptyState()->isVisibleTo(history.get())) << c.name;
        EXPECT_EQ(shownTexts(history->emptyState()), c.texts) << c.name;
    }
}

TEST_F(DictationPages, EnableDictationFromTheEmptyHistoryTurnsItOnAndChoosesItsPage)
{
    root->dictation()->setIsEnabled(false);
    const auto history = panel();
    history->present();
    auto* enable = history->emptyState()->findChild<QToolButton*>();
    ASSERT_TRUE(enable);
    enable->click();
    EXPECT_TRUE(root->dictation()->isEnabled());
    EXPECT_EQ(root->section(), SettingsSection::dictation);
    EXPECT_EQ(shownTexts(history->emptyState()), (QStringList{"Hold", "Meta+Alt+D", "to start dictation"}));
}

TEST_F(DictationPages, ReturnHidesThePanelGivesTheFocusBackAndPastesTheSelection)
{
    add("Café au lait");
    add("second");
    const auto history = panel();
    history->present();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return history->searchField()->hasFocus(); }));
    EXPECT_FALSE(history->listView()->isHidden());

    QTest::keyClicks(history->searchField(), "cafe");
    QTest::keyClick(history->searchField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(pasted.isEmpty());
    QTest::keyClick(history->searchField(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !pasted.isEmpty(); }));
    EXPECT_EQ(pasted, QStringList{"Café au lait"});
    EXPECT_FALSE(history->isVisible());
    EXPECT_EQ(focusGivenTo, std::optional<quint32>(4242));
}

// Shown for a dictation no window took, the panel leaves the keyboard with
// the window the user is in, so that the next dictation lands there and
// not in the panel's search field.
TEST_F(DictationPages, APanelShownAsideLeavesTheKeyboardWhereItWas)
{
    add("first");
    const auto history = panel();
    history->present(false);
    TestSupport::processPendingEvents();
    EXPECT_TRUE(history->isVisible());
    EXPECT_TRUE(history->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(focusGivenTo, std::optional<quint32>(4242)) << "the window the user was in has the keyboard again";

    // Asked for from its shortcut, the panel takes the keyboard as before.
    focusGivenTo.reset();
    const auto asked = panel();
    asked->present();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return asked->searchField()->hasFocus(); }));
    EXPECT_FALSE(focusGivenTo);
}

TEST_F(DictationPages, EscapeHidesThePanelAndGivesTheFocusBackWithoutPasting)
{
    add("first");
    const auto history = panel();
    history->present();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return history->searchField()->hasFocus(); }));
    QTest::keyClick(history->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(history->isVisible());
    EXPECT_EQ(focusGivenTo, std::optional<quint32>(4242));
    TestSupport::processPendingEvents();
    EXPECT_TRUE(pasted.isEmpty());
}

TEST_F(DictationPages, CopyingTwoRowsLeavesTheSecondOnTheClipboardAndConfirmedForASecond)
{
    add("first");
    add("second");
    const auto history = panel();
    history->present();
    const auto* list = history->model();
    const QUuid older = list->index(1).data(Dictation::Models::HistoryListModel::IdRole).toUuid();
    const QUuid newer = list->index(0).data(Dictation::Models::HistoryListModel::IdRole).toUuid();

    history->copyItem(older);
    history->copyItem(newer);
    EXPECT_EQ(clipboard->text(), "second");
    EXPECT_EQ(list->copiedItemId(), newer);
    EXPECT_EQ(timers.last().delay, HistoryPanel::copiedDuration);
    timers.fire();
    EXPECT_EQ(list->copiedItemId(), std::nullopt);
    EXPECT_TRUE(history->isVisible());
}

TEST_F(DictationPages, TheRecorderTakesAChordWhileTheShortcutsPauseAndBackspaceOrEscapeEnd)
{
    QWidget window;
    auto* recorder = new Dictation::Views::ShortcutRecorder(
        GlobalShortcuts::triggerDictation(), &settings(), shortcuts.get(), &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return other->hasFocus(); }));
    EXPECT_EQ(recorder->text(), "Meta+Alt+D");
    EXPECT_FALSE(shortcuts->paused());

    recorder->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder->isRecording(); }));
    EXPECT_TRUE(shortcuts->paused());
    QTest::keyClick(recorder, Qt::Key_K);
    QTest::keyClick(recorder, Qt::Key_K, Qt::ShiftModifier);
    QTest::keyClick(recorder, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(recorder->isRecording()) << "a chord needs Ctrl, Alt or Meta";
    EXPECT_EQ(settings().stringValue("shortcuts.triggerDictation"), std::nullopt);
    QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(settings().stringValue("shortcuts.triggerDictation"), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(shortcuts->paused());
    EXPECT_EQ(recorder->text(), QKeySequence("Ctrl+Alt+K").toString(QKeySequence::NativeText));

    recorder->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder->isRecording(); }));
    QTest::keyClick(recorder, Qt::Key_Escape);
    EXPECT_EQ(settings().stringValue("shortcuts.triggerDictation"), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_FALSE(shortcuts->paused());

    recorder->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder->isRecording(); }));
    QTest::keyClick(recorder, Qt::Key_F9);
    EXPECT_EQ(settings().stringValue("shortcuts.triggerDictation"), QStringLiteral("F9"));

    recorder->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder->isRecording(); }));
    QTest::keyClick(recorder, Qt::Key_Backspace);
    EXPECT_EQ(settings().stringValue("shortcuts.triggerDictation"), QStringLiteral(""));
    EXPECT_EQ(recorder->text(), "Record Shortcut");

    // Leaving by another control also ends the pause.
    recorder->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shortcuts->paused(); }));
    other->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shortcuts->paused(); }));

    shortcuts->taken = QStringList{"Ctrl+Alt+J"};
    recorder->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder->isRecording(); }));
    QTest::keyClick(recorder, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(recorder->text().endsWith("(taken)")) << recorder->text().toStdString();
}

TEST_F(DictationPages, ThePageShowsItsRowsByState)
{
    struct Case {
        const char* name;
        bool enabled;
        bool configured;
        bool groups, addModel, cleanupMenu, promptRow, dictionary, promptList;
    };
    const Case cases[] = {
        {"off", false, true, false, false, true, true, true, true},
        {"no configurations", true, false, true, true, false, false, false, false},
        {"configured", true, true, true, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        root->dictation()->setIsEnabled(c.enabled);
        root->summarization()->setConfigurations(
            c.configured ? QList{Summarization::ModelConfiguration::make(Karvex::Provider::openAI, "gpt-4o", "")}
                         : QList<Summarization::ModelConfiguration>{});
        const auto view = page();
        view->show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->presenter()->prompts().isEmpty(); })) << c.name;
        const auto shown = [&](QWidget* widget) { return widget->isVisibleTo(view.get()); };
        EXPECT_EQ(shown(view->enabledGroups()), c.groups) << c.name;
        EXPECT_EQ(shown(view->addModelButton()), c.addModel && c.groups) << c.name;
        EXPECT_EQ(shown(view->cleanupModelButton()), c.cleanupMenu && c.groups) << c.name;
        EXPECT_EQ(shown(view->promptRow()), c.promptRow && c.groups) << c.name;
        EXPECT_EQ(shown(view->dictionary()), c.dictionary && c.groups) << c.name;
        EXPECT_EQ(shown(view->promptList()), c.promptList && c.groups) << c.name;
        EXPECT_EQ(view->dictionary()->accessibleName(), "Dictation dictionary");
        EXPECT_EQ(view->promptList()->accessibleName(), "Dictation prompts");
    }

    root->dictation()->setIsEnabled(true);
    const auto view = page();
    view->show();
    root->dictation()->setIsEnabled(false);
    EXPECT_FALSE(view->enabledGroups()->isVisibleTo(view.get()));
}

TEST_F(DictationPages, ThePageSaysWhichChordsDictationKeepsFromOtherApplications)
{
    struct Case {
        const char* name;
        std::optional<QString> dictation;
        std::optional<QString> history;
        QStringList taken;
        // Empty: no note.
        QString note;
    };
    const Case cases[] = {
        {"defaults", std::nullopt, std::nullopt, {},
            "While dictation is on, Orvanta holds Meta+Alt+D and Meta+Alt+H in every application: other "
            "applications do not receive them."},
        {"history off", QStringLiteral("F9"), QString(), {},
            "While dictation is on, Orvanta holds F9 in every application: other applications do not receive it."},
        {"one taken by another application", std::nullopt, QStringLiteral("Ctrl+Alt+J"), {"Ctrl+Alt+J"},
            "While dictation is on, Orvanta holds Meta+Alt+D in every application: other applications do not "
            "receive it."},
        {"both off", QString(), QString(), {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [key, value] : {std::pair{QStringLiteral("shortcuts.triggerDictation"), c.dictation},
                 std::pair{QStringLiteral("shortcuts.triggerHistory"), c.history}}) {
            if (value)
                settings().setString(key, *value);
            else
                settings().remove(key);
        }
        shortcuts->taken = c.taken;
        const auto view = page();
        view->show();
        ASSERT_TRUE(view->heldKeysNote());
        EXPECT_EQ(view->heldKeysNote()->isVisibleTo(view.get()), !c.note.isEmpty());
        EXPECT_EQ(view->heldKeysNote()->text(), c.note);
    }

    // A chord recorded on the page is in the note once it is bound.
    settings().remove(QStringLiteral("shortcuts.triggerDictation"));
    settings().remove(QStringLiteral("shortcuts.triggerHistory"));
    shortcuts->taken.clear();
    const auto view = page();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->activationRecorder()->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->activationRecorder()->isRecording(); }));
    QTest::keyClick(view->activationRecorder(), Qt::Key_F8);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return view->heldKeysNote()->text().contains("holds F8 and Meta+Alt+H");
    })) << view->heldKeysNote()->text().toStdString();
}

// Where the desktop gives applications no global shortcut, the page says
// so and which commands to bind, once; where it does, it says nothing of it.
TEST_F(DictationPages, ThePageSaysWhichCommandsToBindWhereTheDesktopGivesNoShortcut)
{
    struct Case {
        const char* name;
        bool wayland;
        bool portal;
        bool told;
    };
    for (const Case& c : {Case{"x11", false, false, false}, Case{"wayland with the portal", true, true, false},
             Case{"wayland without it", true, false, true}}) {
        const auto view = page(c.wayland, c.portal);
        view->show();
        const QList<QLabel*> notes = view->findChildren<QLabel*>(QStringLiteral("bindCommands"));
        ASSERT_EQ(notes.size(), c.told ? 1 : 0) << c.name;
        if (!c.told)
            continue;
        const QString text = notes.first()->text();
        EXPECT_TRUE(notes.first()->isVisibleTo(view.get())) << c.name;
        EXPECT_TRUE(text.contains(QStringLiteral("gives applications no global shortcut"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\u201Corvanta --dictation=toggle\u201D"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\u201Corvanta --dictation=history\u201D"))) << text.toStdString();
    }
}

TEST_F(DictationPages, TheTrayPromptMenuOffersNoneThePromptsAndManagement)
{
    registry().addPrompt(Prompts::Scope::dictation, "Q&A", "Answer briefly.", "doc.text", "teal");
    Dictation::Views::PromptMenu menu(new Dictation::Models::PromptMenuModel(*root, registry(), storage()));
    Q_EMIT menu.aboutToShow();
    const auto items = [&menu] {
        QStringList texts;
        for (const QAction* action : menu.actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isChecked() ? "*" : ""));
        return texts;
    };
    EXPECT_EQ(items(), (QStringList{"None*", "-", "Email", "Chat", "Q&&A", "-", "Manage Prompts"}));

    menu.actions().at(3)->trigger();
    EXPECT_EQ(root->dictation()->selectedPromptId(), Prompts::PromptID::dictationChat);
    EXPECT_EQ(items().at(3), "Chat*");

    const QList<Prompts::Prompt> listed = menu.model()->prompts();
    for (const Prompts::Prompt& prompt : listed)
        registry().deletePrompt(prompt.id);
    Q_EMIT menu.aboutToShow();
    EXPECT_EQ(items(), (QStringList{"No prompts", "-", "Manage Prompts"}));
    EXPECT_FALSE(menu.actions().first()->isEnabled());
}

} // namespace
