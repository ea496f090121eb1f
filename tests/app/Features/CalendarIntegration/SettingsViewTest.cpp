#include "CalendarText.h"
#include "FakeCalendarChooser.h"
#include "FakeCalendarSource.h"

#include "Models/Settings/CalendarIntegration/Settings.h"
#include "Features/CalendarIntegration/Services/PermissionService.h"
#include "Features/CalendarIntegration/Views/SettingsView.h"
#include "Models/Settings/General.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Screens/Settings/Views/RecordMeetingsView.h"
#include "Views/Components/SettingsRows.h"

#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace CalendarIntegration;

namespace {

class CalendarSection : public ::testing::Test {
protected:
    CalendarSection() { FilePanels::setShared(chooser); }
    ~CalendarSection() override
    {
        view.reset();
        permissions.reset();
        FilePanels::setShared(nullptr);
    }

    QString goodFile(const QString& name = QStringLiteral("team.ics"))
    {
        return write(name,
            CalendarText::calendar(CalendarText::event({QStringLiteral("UID:a@example.org"),
                QStringLiteral("DTSTART:20260112T090000Z"), QStringLiteral("SUMMARY:Planning")})));
    }

    QString malformedFile() { return write(QStringLiteral("contacts.ics"), "BEGIN:VCARD\r\nEND:VCARD\r\n"); }

    QString write(const QString& name, const QByteArray& content)
    {
        const QString file = dir.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        return file;
    }

    void open(std::shared_ptr<CalendarSource> server = nullptr)
    {
        permissions = std::make_unique<PermissionService>(settings, std::move(server));
        view = std::make_unique<SettingsView>(settings, *permissions);
        view->resize(560, 420);
        view->show();
        settle();
    }

    // Lets the section redraw; a replaced file list goes at once.
    static void settle()
    {
        TestSupport::processPendingEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SettingsRows::Switch* switchNamed(const QString& accessibleName) const
    {
        for (auto* control : view->findChildren<SettingsRows::Switch*>()) {
            if (control->accessibleName() == accessibleName)
                return control;
        }
        return nullptr;
    }

    // The texts of the rows listing the added calendars, each "name|path".
    QStringList listedFiles() const
    {
        settle();
        QStringList listed;
        for (auto* remove : view->fileList()->findChildren<QPushButton*>()) {
            if (remove->text() != QStringLiteral("Remove"))
                continue;
            const QList<QLabel*> labels = remove->parentWidget()->findChildren<QLabel*>();
            listed.append(labels.value(0)->text() + u'|' + labels.value(1)->text());
        }
        return listed;
    }

    QPushButton* removeButton(int index) const
    {
        QList<QPushButton*> buttons;
        for (auto* button : view->fileList()->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Remove"))
                buttons.append(button);
        }
        return buttons.value(index);
    }

    int visibleDividers() const
    {
        int count = 0;
        for (QFrame* frame : view->findChildren<QFrame*>()) {
            if (frame->frameShape() == QFrame::HLine && frame->isVisible() && !view->fileList()->isAncestorOf(frame))
                ++count;
        }
        return count;
    }

    void savePicture(const QString& name)
    {
        QDir().mkpath(SCREENS_DIR);
        settle();
        view->grab().save(QStringLiteral(SCREENS_DIR "/") + name + QStringLiteral(".png"));
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeCalendarChooser> chooser = std::make_shared<FakeCalendarChooser>();
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    Settings settings{*store};
    std::unique_ptr<PermissionService> permissions;
    std::unique_ptr<SettingsView> view;
};

enum class Added { nothing, unreadableFile };

struct AccessCase {
    const char* name;
    Added added;
    AuthorizationStatus::Case status;
};

void PrintTo(const AccessCase& c, std::ostream* out)
{
    *out << c.name;
}

class WithoutAccess : public CalendarSection, public ::testing::WithParamInterface<AccessCase> { };

TEST_P(WithoutAccess, ShowsTheAccessRowAndTurnsIntoTheSwitchesOnceAFileReads)
{
    const AccessCase& c = GetParam();
    if (c.added == Added::unreadableFile)
        settings.setFiles({malformedFile()});
    open();
    ASSERT_EQ(permissions->authorizationStatus(), c.status);

    EXPECT_TRUE(view->accessRow()->isVisible());
    EXPECT_EQ(view->accessButton()->text(), QStringLiteral("Add Calendar File…"));
    EXPECT_FALSE(view->integrationRow()->isVisible());
    EXPECT_FALSE(view->filterRows()->isVisible());
    const QStringList texts = [&] {
        QStringList all;
        for (QLabel* label : view->accessRow()->findChildren<QLabel*>())
            all.append(label->text());
        return all;
    }();
    EXPECT_EQ(texts,
        (QStringList{QStringLiteral("Allow access to Calendar"),
            QStringLiteral("Orvanta need access your calendar to detect meetings")}));
    // A file that does not read stays in sight, so that it can be taken away.
    EXPECT_EQ(view->fileList()->isVisible(), c.added == Added::unreadableFile);
    savePicture(QStringLiteral("CalendarSection-access-") + QString::fromLatin1(c.name));

    chooser->choice = goodFile();
    view->accessButton()->click();

    EXPECT_EQ(chooser->asked.size(), 1);
    EXPECT_EQ(permissions->authorizationStatus(), AuthorizationStatus::fullAccess);
    EXPECT_FALSE(view->accessRow()->isVisible());
    EXPECT_TRUE(view->integrationRow()->isVisible());
    EXPECT_TRUE(view->fileList()->isVisible());
    EXPECT_EQ(settings.files().last(), *chooser->choice);
}

INSTANTIATE_TEST_SUITE_P(Statuses, WithoutAccess,
    ::testing::Values(AccessCase{"NothingAdded", Added::nothing, AuthorizationStatus::notDetermined},
        AccessCase{"UnreadableFile", Added::unreadableFile, AuthorizationStatus::denied}),
    [](const ::testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

TEST_F(CalendarSection, AChooserLeftWithoutAChoiceKeepsTheAccessRow)
{
    open();

    view->accessButton()->click();

    EXPECT_EQ(chooser->asked.size(), 1);
    EXPECT_TRUE(view->accessRow()->isVisible());
    EXPECT_TRUE(settings.files().isEmpty());
    EXPECT_FALSE(view->fileList()->isVisible());
}

TEST_F(CalendarSection, TheFiltersFollowTheIntegrationSwitchAndKeepTheirValues)
{
    open(std::make_shared<FakeCalendarSource>());
    ASSERT_EQ(permissions->authorizationStatus(), AuthorizationStatus::fullAccess);
    auto* integration = switchNamed(QStringLiteral("Calendar integration"));
    auto* attendees = switchNamed(QStringLiteral("Require attendees"));
    auto* links = switchNamed(QStringLiteral("Require video conference links"));
    ASSERT_TRUE(integration && attendees && links);

    EXPECT_FALSE(view->accessRow()->isVisible());
    EXPECT_TRUE(integration->isVisible());
    EXPECT_FALSE(integration->isChecked());
    EXPECT_FALSE(attendees->isVisible());
    EXPECT_FALSE(links->isVisible());
    EXPECT_EQ(visibleDividers(), 0) << "the integration row stands alone in its box";
    savePicture(QStringLiteral("CalendarSection-off"));

    integration->click();
    EXPECT_TRUE(settings.isEnabled());
    EXPECT_TRUE(attendees->isVisible());
    EXPECT_TRUE(links->isVisible());
    EXPECT_EQ(visibleDividers(), 2);
    EXPECT_FALSE(attendees->isChecked());
    EXPECT_FALSE(links->isChecked());
    savePicture(QStringLiteral("CalendarSection"));

    attendees->click();
    EXPECT_EQ(store->boolValue("calendar.integration.requireAttendees"), true);
    EXPECT_FALSE(settings.requireMeetingURL());

    integration->click();
    EXPECT_EQ(store->boolValue("calendar.integration.enabled"), false);
    EXPECT_FALSE(attendees->isVisible());
    EXPECT_FALSE(links->isVisible());
    EXPECT_TRUE(settings.requireAttendees()) << "hiding a filter keeps its value";

    // Changed elsewhere while hidden, then shown again as stored.
    settings.setRequireMeetingURL(true);
    integration->click();
    EXPECT_TRUE(attendees->isChecked());
    EXPECT_TRUE(links->isChecked());
    EXPECT_TRUE(attendees->isVisible());
}

TEST_F(CalendarSection, ListsTheAddedCalendarsAndTakesThemAway)
{
    const QString team = goodFile();
    settings.setFiles({team});
    open();
    ASSERT_EQ(permissions->authorizationStatus(), AuthorizationStatus::fullAccess);
    EXPECT_EQ(listedFiles(), QStringList{QStringLiteral("team.ics|") + team});

    const QString folder = dir.filePath(QStringLiteral("Synced"));
    QDir().mkpath(folder);
    chooser->choice = folder;
    view->addFileButton()->click();
    EXPECT_EQ(chooser->asked.size(), 1);
    EXPECT_EQ(settings.files(), (QStringList{team, folder}));
    EXPECT_EQ(listedFiles(), (QStringList{QStringLiteral("team.ics|") + team, QStringLiteral("Synced|") + folder}));

    // A choice that does not read is listed all the same, for the user to see and take away.
    chooser->choice = malformedFile();
    view->addFileButton()->click();
    EXPECT_EQ(settings.files().size(), 3);
    EXPECT_EQ(permissions->authorizationStatus(), AuthorizationStatus::fullAccess);

    removeButton(0)->click();
    settle();
    EXPECT_EQ(settings.files(), (QStringList{folder, *chooser->choice}));
    EXPECT_EQ(permissions->authorizationStatus(), AuthorizationStatus::fullAccess) << "the folder still reads";

    removeButton(0)->click();
    settle();
    EXPECT_EQ(settings.files(), QStringList{*chooser->choice});
    EXPECT_EQ(permissions->authorizationStatus(), AuthorizationStatus::denied);
    EXPECT_TRUE(view->accessRow()->isVisible()) << "the last readable calendar went";
    EXPECT_TRUE(view->fileList()->isVisible());

    removeButton(0)->click();
    settle();
    EXPECT_TRUE(settings.files().isEmpty());
    EXPECT_EQ(permissions->authorizationStatus(), AuthorizationStatus::notDetermined);
    EXPECT_FALSE(view->fileList()->isVisible());
}

TEST(RecordMeetingsCalendarSection, SitsInThePageSlotAndReadsAccessAgainEachTimeThePageShows)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("work.ics"));
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    SettingsSections::General general{*store};
    Settings calendar{*store};
    calendar.setFiles({file});
    general.setAutoRecordMeetings(true);
    RecordMeetingsView page(calendar, general, nullptr);
    page.resize(600, 900);
    page.show();
    TestSupport::processPendingEvents();
    ASSERT_NE(page.calendarSection(), nullptr);
    EXPECT_TRUE(page.calendarSlot()->isAncestorOf(page.calendarSection()));
    EXPECT_EQ(page.calendarAccess().authorizationStatus(), AuthorizationStatus::denied);
    EXPECT_TRUE(page.calendarSection()->accessRow()->isVisible());

    // The added file appears while the page is away (another program syncs it).
    page.hide();
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(CalendarText::calendar(
        CalendarText::event({QStringLiteral("UID:b@example.org"), QStringLiteral("DTSTART:20260112T090000Z")})));
    out.close();
    page.show();
    TestSupport::processPendingEvents();

    EXPECT_EQ(page.calendarAccess().authorizationStatus(), AuthorizationStatus::fullAccess);
    EXPECT_TRUE(page.calendarSection()->integrationRow()->isVisible());
    EXPECT_FALSE(page.calendarSection()->accessRow()->isVisible());
}

} // namespace
