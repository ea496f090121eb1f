// The Find & Replace, Ignore List and Record Meetings pages in the settings
// window, offscreen, over a settings file in a temporary folder. Pictures of
// the pages are left in screens/ beside the test for review.

#include "../../Models/Settings/UsageRecorder.h"

#include "Models/Settings/Settings.h"
#include "Models/Settings/TermsListModel.h"
#include "Screens/Settings/Models/FindAndReplacePage.h"
#include "Services/UpdateManager/UpdateManager.h"
#include "Views/Components/TermsListEditor/EditableTermsListView.h"
#include "Screens/Settings/Views/FindAndReplaceRowDelegate.h"
#include "Screens/Settings/Views/FindAndReplaceView.h"
#include "Screens/Settings/Views/IgnoreListView.h"
#include "Screens/Settings/Views/RecordMeetingsView.h"
#include "Screens/Settings/Views/SectionPageHost.h"
#include "Views/Components/SettingsRows.h"
#include "Screens/Settings/Views/SettingsView.h"
#include "Screens/Settings/Views/SettingsWindow.h"

#include "TestSupport/WaitUntil.h"
#include "TestSupport/WidgetLookup.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

using TestSupport::named;

class SettingsListPagesTest : public ::testing::Test {
protected:
    ~SettingsListPagesTest() override { m_window.reset(); }

    // The window showing `section`, and the page it made for it.
    template <typename Page> Page* open(SettingsSection section)
    {
        if (!m_window) {
            m_window = std::make_unique<SettingsWindow>(
                m_settings, m_updates, SettingsPageRegistry::standard(), [] { });
            m_window->resize(900, 760);
            m_window->show();
            m_window->activateWindow();
        }
        m_settings.setSection(section);
        auto* host = qobject_cast<SectionPageHost*>(m_window->view().page());
        EXPECT_NE(host, nullptr) << section.rawValue().toStdString();
        return host ? qobject_cast<Page*>(host->content()) : nullptr;
    }

    void savePicture(const QString& name)
    {
        QDir().mkpath(SCREENS_DIR);
        // Layouts settle in posted events.
        TestSupport::processPendingEvents();
        m_window->grab().save(QStringLiteral(SCREENS_DIR "/") + name + QStringLiteral(".png"));
    }

    QStringList storedPairs() const
    {
        QStringList pairs;
        const QJsonArray array
            = QJsonDocument::fromJson(m_store->dataValue("findReplace.items").value_or("[]")).array();
        for (const QJsonValue& pair : array)
            pairs.append(pair["original"].toString() + ">" + pair["replacement"].toString());
        return pairs;
    }

    // Typed into the focused field, then Return.
    static void typeAndReturn(const QString& text)
    {
        QWidget* field = QApplication::focusWidget();
        ASSERT_NE(qobject_cast<QLineEdit*>(field), nullptr);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    static QPoint centre(QRect (*where)(const QRect&), const QListView* list, int row)
    {
        return where(list->visualRect(list->model()->index(row, 0))).center();
    }

    UsageRecorder m_usage;
    QTemporaryDir m_home;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::atPath(m_home.filePath("settings.json"));
    Settings m_settings{SettingsSection::general, *m_store};
    UpdateManager m_updates{*m_store, QUrl()};
    std::unique_ptr<SettingsWindow> m_window;
};

TEST_F(SettingsListPagesTest, FindAndReplaceAddsThroughTheKeyboard)
{
    auto* view = open<FindAndReplaceView>(SettingsSection::findAndReplace);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_FALSE(view->deleteAllButton()->isVisible());
    EXPECT_FALSE(view->caseSwitch()->isChecked());
    EXPECT_EQ(view->caseSwitch()->accessibleName(), "Case sensitive");
    EXPECT_EQ(view->headerAddButton()->toolTip(), "Add a rule");
    savePicture("FindAndReplace-empty");

    QTest::mouseClick(view->emptyStateAddButton(), Qt::LeftButton);
    ASSERT_TRUE(view->addRow()->isVisible());
    EXPECT_FALSE(view->emptyState()->isVisible());
    EXPECT_FALSE(view->addRowDivider()->isVisible());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->addRow()->original()->hasFocus(); }));
    typeAndReturn("apple");
    EXPECT_TRUE(view->addRow()->replacement()->hasFocus());
    typeAndReturn("x");
    EXPECT_FALSE(view->addRow()->isVisible());

    view->headerAddButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->addRow()->original()->hasFocus(); }));
    EXPECT_EQ(view->addRow()->original()->text(), QString()) << "the row emptied after adding";
    EXPECT_TRUE(view->addRowDivider()->isVisible());
    typeAndReturn("pear");
    typeAndReturn("y");
    view->headerAddButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->addRow()->original()->hasFocus(); }));
    typeAndReturn("   ");
    typeAndReturn("z");

    EXPECT_EQ(storedPairs(), (QStringList{"apple>x", "pear>y"}));
    QListView* list = view->listView();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "pear");
    EXPECT_LT(list->visualRect(list->model()->index(0, 0)).top(), list->visualRect(list->model()->index(1, 0)).top());
    EXPECT_GE(list->height(), list->visualRect(list->model()->index(1, 0)).bottom()) << "every row in sight";
    EXPECT_TRUE(view->deleteAllButton()->isVisible());

    // Escape closes the row; the plus button opens it with the texts typed.
    view->headerAddButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->addRow()->original()->hasFocus(); }));
    QTest::keyClicks(view->addRow()->original(), "plum");
    QTest::keyClick(view->addRow()->original(), Qt::Key_Escape);
    EXPECT_FALSE(view->addRow()->isVisible());
    view->headerAddButton()->click();
    EXPECT_TRUE(view->addRow()->isVisible());
    EXPECT_EQ(view->addRow()->original()->text(), "plum");
    savePicture("FindAndReplace");
}

TEST_F(SettingsListPagesTest, FindAndReplaceRowsEditDuplicateAndDelete)
{
    m_settings.findAndReplace()->addItem("apple", "x");
    m_settings.findAndReplace()->addItem("pear", "");
    auto* view = open<FindAndReplaceView>(SettingsSection::findAndReplace);
    ASSERT_NE(view, nullptr);
    QListView* list = view->listView();
    using Delegate = Views::FindAndReplaceRowDelegate;

    // The empty replacement's grey mark and its help tag.
    const QRect pearRow = list->visualRect(list->model()->index(0, 0));
    const QPoint mark = Delegate::noReplacementRect(pearRow, list->fontMetrics(), "pear").center();
    QHelpEvent help(QEvent::ToolTip, mark, list->viewport()->mapToGlobal(mark));
    QApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "No replacement");
    QToolTip::hideText();

    // Edit on the pear row: its texts in the fields, the Find field focused.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(&Delegate::editButtonRect, list, 0));
    Views::ReplacementFields* edit = view->editRow();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->original()->text(), "pear");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return edit->original()->hasFocus(); }));
    // Onto the apple's find text: nothing stored, edit mode ends.
    edit->original()->selectAll();
    typeAndReturn("Apple");
    typeAndReturn("q");
    EXPECT_EQ(view->editRow(), nullptr);
    EXPECT_EQ(storedPairs(), (QStringList{"apple>x", "pear>"}));

    // Escape leaves edit mode unsaved; then an edit that goes through.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(&Delegate::editButtonRect, list, 1));
    ASSERT_NE(view->editRow(), nullptr);
    QTest::keyClicks(view->editRow()->original(), "s");
    QTest::keyClick(view->editRow()->original(), Qt::Key_Escape);
    EXPECT_EQ(view->editRow(), nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(&Delegate::editButtonRect, list, 1));
    ASSERT_NE(view->editRow(), nullptr) << view->page().editingItemId().has_value();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->editRow()->original()->hasFocus(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << int(view->page().focus());
    QTest::keyClick(view->editRow()->original(), Qt::Key_End);
    typeAndReturn("s");
    typeAndReturn("xs");
    EXPECT_EQ(storedPairs(), (QStringList{"apples>xxs", "pear>"}));

    // "Duplicate" in the context menu of the apples row, twice.
    for (int time = 0; time < 2; ++time) {
        const int applesRow = list->model()->rowCount() - 1;
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions().first()->text(), "Duplicate");
            menu->actions().first()->trigger();
            menu->close();
        });
        const QPoint inside = list->visualRect(list->model()->index(applesRow, 0)).topLeft() + QPoint(12, 12);
        Q_EMIT list->customContextMenuRequested(inside);
    }
    EXPECT_EQ(storedPairs(), (QStringList{"apples>xxs", "pear>", "apples (Copy)>xxs"}));
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "apples (Copy)");

    // Delete on the row in edit mode removes it and ends edit mode.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(&Delegate::editButtonRect, list, 1));
    ASSERT_NE(view->editRow(), nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(&Delegate::deleteButtonRect, list, 1));
    EXPECT_EQ(view->editRow(), nullptr);
    EXPECT_EQ(storedPairs(), (QStringList{"apples>xxs", "apples (Copy)>xxs"}));

    // Delete All asks nothing and closes the add row and edit mode.
    view->headerAddButton()->click();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(&Delegate::editButtonRect, list, 0));
    ASSERT_NE(view->editRow(), nullptr);
    savePicture("FindAndReplace-editing");
    QTest::mouseClick(view->deleteAllButton(), Qt::LeftButton);
    EXPECT_EQ(m_store->dataValue("findReplace.items"), QByteArray("[]"));
    EXPECT_FALSE(view->addRow()->isVisible());
    EXPECT_EQ(view->editRow(), nullptr);
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_FALSE(view->deleteAllButton()->isVisible());

    // The case switch writes its key.
    view->caseSwitch()->click();
    EXPECT_EQ(m_store->boolValue("findReplace.caseSensitive"), true);
}

TEST_F(SettingsListPagesTest, IgnoreListIsTheTermEditorWithItsOwnTexts)
{
    auto* view = open<IgnoreListView>(SettingsSection::ignoreList);
    ASSERT_NE(view, nullptr);
    QStringList shown;
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty())
            shown.append(label->text());
    }
    EXPECT_TRUE(shown.contains("No segments in Ignore list")) << shown.join(", ").toStdString();
    EXPECT_TRUE(shown.contains("Segments to be automatically removed from transcripts"));
    auto* add = view->findChild<QPushButton*>("EditableTermsListAddButton");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "Add Segment");
    // Where the desktop's theme has no "add" picture, ours stands in, not
    // the style's folder.
    const QImage folder = view->style()->standardIcon(QStyle::SP_FileDialogNewFolder).pixmap(16).toImage();
    EXPECT_FALSE(add->icon().isNull());
    for (const QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
        if (!button->icon().isNull())
            EXPECT_NE(button->icon().pixmap(16).toImage(), folder) << button->objectName().toStdString();
    }
    savePicture("IgnoreList-empty");

    add->click();
    EXPECT_TRUE(m_settings.ignoreList()->isAddingNewItem());
    auto* field = view->findChild<QLineEdit*>("EditableTermsListAddField");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(field->placeholderText(), "Type segment text here");
    typeAndReturn("<b>Thanks</b> for watching");
    ASSERT_EQ(m_settings.ignoreList()->items().size(), 1);
    EXPECT_EQ(m_settings.ignoreList()->items().first().text, "<b>Thanks</b> for watching");
    m_settings.ignoreList()->addItem("Subscribe");
    EXPECT_EQ(view->editor()->listView()->model()->rowCount(), 2);
    savePicture("IgnoreList");
}

TEST_F(SettingsListPagesTest, RecordMeetingsShowsItsSwitchesWhileTheMasterIsOn)
{
    auto* view = open<RecordMeetingsView>(SettingsSection::recordmeetings);
    ASSERT_NE(view, nullptr);
    auto* master = named<SettingsRows::Switch>(view, "Enable Auto-recording");
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(view->banner()->isVisible());
    EXPECT_EQ(view->banner()->height(), view->banner()->heightForWidth(view->banner()->width()));
    EXPECT_GT(view->banner()->height(), 0);
    EXPECT_FALSE(master->isChecked());
    EXPECT_FALSE(view->triggersSection()->isVisible());
    EXPECT_FALSE(view->volumeMeterSection()->isVisible());
    EXPECT_FALSE(view->calendarSlot()->isVisible());
    EXPECT_EQ(view->calendarSettings().isEnabled(), false);
    savePicture("RecordMeetings-off");

    m_usage.clear();
    master->click();
    EXPECT_TRUE(view->triggersSection()->isVisible());
    EXPECT_TRUE(view->volumeMeterSection()->isVisible());
    EXPECT_TRUE(view->calendarSlot()->isVisible());
    auto* calendar = named<SettingsRows::Switch>(view, "Calendar event starting");
    auto* microphone = named<SettingsRows::Switch>(view, "Microphone activation");
    auto* meters = named<SettingsRows::Switch>(view, "Show volume meters");
    ASSERT_TRUE(calendar && microphone && meters);
    EXPECT_FALSE(calendar->isChecked());
    EXPECT_TRUE(microphone->isChecked());
    EXPECT_FALSE(meters->isChecked());
    savePicture("RecordMeetings");

    calendar->click();
    microphone->click();
    meters->click();
    EXPECT_EQ(m_usage.reports(),
        (QList<UsageReport>{{"App_Settings_autoRecordMeetings_changed", {{"isEnabled", "true"}}},
            {"App_Settings_triggerOnCalendarMeeting_changed", {{"isEnabled", "true"}}},
            {"App_Settings_triggerOnMicrophoneActivation_changed", {{"isEnabled", "false"}}},
            {"App_Settings_showRecordingLevels_changed", {{"isEnabled", "true"}}}}));

    // Off and on again: the other switches kept what they had.
    master->click();
    EXPECT_FALSE(view->triggersSection()->isVisible());
    EXPECT_EQ(m_store->boolValue("general.meetings.trigger.calendar"), true);
    master->click();
    EXPECT_TRUE(calendar->isChecked());
    EXPECT_FALSE(microphone->isChecked());
    EXPECT_TRUE(meters->isChecked());
    EXPECT_EQ(m_store->boolValue("general.meetings.autoRecord"), true);
    EXPECT_EQ(m_store->boolValue("general.meetings.trigger.microphone"), false);
    EXPECT_EQ(m_store->boolValue("general.meetings.showRecordingLevels"), true);
}

} // namespace
