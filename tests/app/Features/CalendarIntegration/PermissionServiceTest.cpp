/*
 * Checks how the permission service turns the calendar files in the settings, and an optional
 * desktop source, into one access status, and how that status decides whether calendars are listed
 * or an error is thrown. A shared fixture writes real files into a temporary directory, keeps the
 * settings in memory and puts a fake chooser in place of the file panel. Parameterised suites run
 * one test body over tables of sources and of user choices. The remaining tests cover error texts,
 * raw status values, the order of listed calendars and what happens when the settings change
 * later.
 */
#include "CalendarText.h"
#include "FakeCalendarChooser.h"
#include "FakeCalendarSource.h"

#include "Models/Settings/CalendarIntegration/Settings.h"
#include "Features/CalendarIntegration/Services/IcsCalendarSource.h"
#include "Features/CalendarIntegration/Services/PermissionService.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace CalendarIntegration;

namespace {

enum class Entry { good, missing, malformed, folder };

// Each test gets a fresh fixture, so files, settings and recorded panel requests do not carry over
// from one test to the next. The temporary directory goes away with the fixture.
class CalendarAccess : public ::testing::Test {
protected:
    CalendarAccess()
    {
        // The chooser is installed through a shared, static entry point, not passed to the
        // service, so it has to be in place before a test asks for permission.
        FilePanels::setShared(panels);
        goodEvents = CalendarText::calendar({QStringLiteral("X-WR-CALNAME:Team"),
            QStringLiteral("BEGIN:VEVENT"), QStringLiteral("UID:a@example.org"),
            QStringLiteral("DTSTART:20260112T090000Z"), QStringLiteral("END:VEVENT")});
    }
    // The shared chooser outlives the fixture unless it is reset here; a later test would
    // otherwise meet this test's fake and its recorded requests.
    ~CalendarAccess() override { FilePanels::setShared(nullptr); }

    // Turns a kind of entry into a path, creating what the kind needs on disk. Calling it twice
    // for the same kind gives the same path and rewrites the same content.
    QString path(Entry entry)
    {
        switch (entry) {
        case Entry::good:
            return write(QStringLiteral("good.ics"), goodEvents);
        case Entry::missing:
            // Nothing is written here: the path lies in the temporary directory but no file exists
            // at it.
            return m_dir.filePath(QStringLiteral("missing.ics"));
        case Entry::malformed:
            // The file exists and opens, but holds a contact card. That separates a failure to
            // parse from a failure to find the file.
            return write(QStringLiteral("malformed.ics"), "BEGIN:VCARD\r\nFN:Not a calendar\r\nEND:VCARD\r\n");
        case Entry::folder: {
            const QString folder = m_dir.filePath(QStringLiteral("Synced"));
            // The folder is left empty, so the cases that use it show that a folder counts as
            // readable before it holds any calendar file.
            QDir().mkpath(folder);
            return folder;
        }
        }
        return {};
    }

    // The file is flushed and closed when the local QFile is destroyed on return, so the caller
    // can hand the path to a reader at once.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString file = m_dir.filePath(name);
        QFile out(file);
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        return file;
    }

    // Without an argument the service has no desktop source and depends on the files in the
    // settings. Most callers fill the settings first, so that the status they read next already
    // reflects those files.
    std::unique_ptr<PermissionService> service(std::shared_ptr<CalendarSource> desktop = nullptr)
    {
        return std::make_unique<PermissionService>(settings, std::move(desktop));
    }

    QTemporaryDir m_dir;
    QByteArray goodEvents;
    std::shared_ptr<FakeCalendarChooser> panels = std::make_shared<FakeCalendarChooser>();
    // Must stay above the settings member: members are initialised in declaration order, and the
    // settings are built from a reference to this store.
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    CalendarIntegration::Settings settings {*store};
};

// One row of the status table: the entries put into the settings, whether a desktop source is
// present, and the status expected from the two together.
struct AccessCase {
    const char* name;
    QList<Entry> files;
    bool desktop;
    AuthorizationStatus::Case status;
};

// GoogleTest finds this overload by argument type and prints the row's name in failure messages in
// place of the raw bytes of the struct.
void PrintTo(const AccessCase& c, std::ostream* out)
{
    *out << c.name;
}

class AccessStatus : public CalendarAccess, public ::testing::WithParamInterface<AccessCase> { };

TEST_P(AccessStatus, FollowsWhatCanBeRead)
{
    const AccessCase& c = GetParam();
    QStringList files;
    for (const Entry entry : c.files)
        files.append(path(entry));
    // Set before the service is built, so the first status read already has to take the files into
    // account.
    settings.setFiles(files);

    const auto permissions = service(c.desktop ? std::make_shared<FakeCalendarSource>() : nullptr);

    EXPECT_EQ(permissions->authorizationStatus(), c.status);
    if (c.status == AuthorizationStatus::fullAccess) {
        EXPECT_NO_THROW(permissions->validateReadiness());
        EXPECT_TRUE(permissions->getEventStore());
    } else {
        EXPECT_THROW(permissions->validateReadiness(), CalendarPermissionError);
        // A try block is used because the case inside the error matters, not just its type.
        // ADD_FAILURE records a failure without throwing, so a call that wrongly returns is still
        // reported.
        try {
            permissions->getAvailableCalendars();
            ADD_FAILURE() << "calendars listed without full access";
        } catch (const CalendarError& error) {
            EXPECT_EQ(error.errorCase(), CalendarError::permissionDenied);
        }
        EXPECT_THROW(permissions->getEventStore(), CalendarError);
    }
}

// One readable source is enough: a missing, a good and a malformed file together still give full
// access, and so does a desktop source beside a malformed file. With no source at all the status
// is undetermined, while sources that all fail give denied. The lambda at the end names each test
// after its row.
INSTANTIATE_TEST_SUITE_P(Sources, AccessStatus,
    ::testing::Values(AccessCase {"Nothing", {}, false, AuthorizationStatus::notDetermined},
        AccessCase {"MissingFile", {Entry::missing}, false, AuthorizationStatus::denied},
        AccessCase {"MalformedFile", {Entry::malformed}, false, AuthorizationStatus::denied},
        AccessCase {"GoodFile", {Entry::good}, false, AuthorizationStatus::fullAccess},
        AccessCase {"OneGoodAmongBad", {Entry::missing, Entry::good, Entry::malformed}, false,
            AuthorizationStatus::fullAccess},
        AccessCase {"Folder", {Entry::folder}, false, AuthorizationStatus::fullAccess},
        AccessCase {"DesktopServer", {}, true, AuthorizationStatus::fullAccess},
        AccessCase {"DesktopServerBesideABadFile", {Entry::malformed}, true, AuthorizationStatus::fullAccess}),
    [](const ::testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

TEST(CalendarPermissionErrors, EachStatusWithoutFullAccessHasItsOwnError)
{
    const std::pair<AuthorizationStatus::Case, std::optional<CalendarPermissionError::Case>> table[] = {
        {AuthorizationStatus::notDetermined, CalendarPermissionError::permissionNotRequested},
        {AuthorizationStatus::denied, CalendarPermissionError::permissionDenied},
        {AuthorizationStatus::restricted, CalendarPermissionError::permissionRestricted},
        {AuthorizationStatus::writeOnly, CalendarPermissionError::insufficientPermission},
        {AuthorizationStatus::fullAccess, std::nullopt},
    };
    for (const auto& [status, expected] : table) {
        const std::optional<CalendarPermissionError> error = CalendarPermissionError::forStatus(status);
        // ASSERT stops the test on a mismatch, so once the error below is set, the expected value
        // is known to be set too.
        ASSERT_EQ(error.has_value(), expected.has_value()) << AuthorizationStatus(status).rawValue().toStdString();
        if (error) {
            EXPECT_EQ(error->errorCase(), *expected);
        }
    }
    EXPECT_EQ(CalendarPermissionError(CalendarPermissionError::permissionDenied).errorDescription(),
        QStringLiteral("The calendars added cannot be read. Check that their files exist and can be read, or add "
                       "another calendar file in Orvanta's calendar settings."));
}

// The calendars here are files and the desktop's calendar server: what the
// user reads names those, never another system's settings.
TEST(CalendarPermissionErrors, SayWhatToDoOnThisDesktop)
{
    for (const auto errorCase : {CalendarPermissionError::permissionNotRequested,
             CalendarPermissionError::permissionDenied, CalendarPermissionError::insufficientPermission}) {
        const CalendarPermissionError error(errorCase);
        EXPECT_TRUE(error.recoverySuggestion().contains(QStringLiteral("calendar settings")))
            << error.recoverySuggestion().toStdString();
        // Both texts are checked, since either may be shown to the user; the phrases ruled out
        // here must appear in neither.
        for (const QString& text : {error.errorDescription(), error.recoverySuggestion()}) {
            EXPECT_FALSE(text.contains(QStringLiteral("System Settings"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("permission has not been requested"))) << text.toStdString();
        }
    }
}

TEST(AuthorizationStatuses, RawValuesRoundTripAndOthersGiveNothing)
{
    for (const auto status : {AuthorizationStatus::notDetermined, AuthorizationStatus::restricted,
             AuthorizationStatus::denied, AuthorizationStatus::fullAccess, AuthorizationStatus::writeOnly})
        EXPECT_EQ(AuthorizationStatus::fromRawValue(AuthorizationStatus(status).rawValue()), status);
    // The lookup has to be exact: a different capital letter or a trailing space is enough to give
    // no status.
    for (const char* other : {"", "FullAccess", "authorized", "fullAccess "})
        EXPECT_FALSE(AuthorizationStatus::fromRawValue(QString::fromLatin1(other))) << other;
}

// Expects the desktop's calendars first and then one entry per path, in the order the settings
// hold them. The file takes its title from its X-WR-CALNAME line, giving Team, and the folder from
// its own name, giving Synced. Identifiers are compared as canonical paths, because a temporary
// directory may be reached through a symbolic link.
TEST_F(CalendarAccess, ListsTheServerCalendarsThenEachAddedEntry)
{
    auto desktop = std::make_shared<FakeCalendarSource>();
    desktop->listed = {CalendarInfo {QStringLiteral("work-uid"), QStringLiteral("Work"), QStringLiteral("#62a0ea"),
        true, false}};
    const QString file = path(Entry::good);
    const QString folder = path(Entry::folder);
    settings.setFiles({file, folder});
    const auto permissions = service(desktop);

    const QList<CalendarInfo> calendars = permissions->getAvailableCalendars();

    EXPECT_EQ(calendars,
        (QList<CalendarInfo> {desktop->listed.first(),
            CalendarInfo {QFileInfo(file).canonicalFilePath(), QStringLiteral("Team"), QStringLiteral("#007AFF"),
                false, false},
            CalendarInfo {QFileInfo(folder).canonicalFilePath(), QStringLiteral("Synced"), QStringLiteral("#007AFF"),
                false, false}}));
}

// One row of the request table. The status and the grant are separate, because cancelling and
// choosing a bad file both fail but leave different statuses.
struct RequestCase {
    const char* name;
    std::optional<Entry> chosen; // nothing: the user cancels
    AuthorizationStatus::Case status;
    bool granted;
};

void PrintTo(const RequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class AccessRequest : public CalendarAccess, public ::testing::WithParamInterface<RequestCase> { };

TEST_P(AccessRequest, AddsTheChosenCalendarAndGrantsWhenItReads)
{
    const RequestCase& c = GetParam();
    const auto permissions = service();
    ASSERT_EQ(permissions->authorizationStatus(), AuthorizationStatus::notDetermined);
    if (c.chosen)
        panels->choice = path(*c.chosen);
    bool sawRequesting = false;
    // The signal is expected when the flag rises and when it falls, so the results are or-ed
    // together; a plain assignment would end as false after the second change.
    QObject::connect(permissions.get(), &PermissionService::isRequestingPermissionChanged,
        [&] { sawRequesting |= permissions->isRequestingPermission(); });

    // Starts as true and is cleared by the exception, so a request that returns normally counts as
    // granted.
    bool granted = true;
    try {
        permissions->requestPermission();
    } catch (const CalendarError& error) {
        granted = false;
        EXPECT_EQ(error.errorCase(), CalendarError::permissionDenied);
    }

    EXPECT_EQ(granted, c.granted);
    EXPECT_EQ(permissions->authorizationStatus(), c.status);
    // A malformed file is kept in the settings even though the request fails; after a cancel the
    // list stays empty.
    EXPECT_EQ(settings.files(), c.chosen ? QStringList {*panels->choice} : QStringList());
    EXPECT_EQ(permissions->lastPermissionError().has_value(), !c.granted);
    ASSERT_EQ(panels->asked.size(), 1);
    EXPECT_TRUE(panels->asked.first().canChooseDirectories);
    EXPECT_TRUE(sawRequesting);
    // The flag may still be set when the request returns, so the test waits for it to fall.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !permissions->isRequestingPermission(); }));
}

INSTANTIATE_TEST_SUITE_P(Choices, AccessRequest,
    ::testing::Values(RequestCase {"GoodFile", Entry::good, AuthorizationStatus::fullAccess, true},
        RequestCase {"Folder", Entry::folder, AuthorizationStatus::fullAccess, true},
        RequestCase {"MalformedFile", Entry::malformed, AuthorizationStatus::denied, false},
        RequestCase {"Cancelled", std::nullopt, AuthorizationStatus::notDetermined, false}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// The chosen file is added beside the malformed one, which makes two entries and gives full
// access. The second call must then leave the count of panel requests at 1.
TEST_F(CalendarAccess, PrimaryActionAsksOnlyWithoutFullAccess)
{
    settings.setFiles({path(Entry::malformed)});
    const auto permissions = service();
    ASSERT_EQ(permissions->authorizationStatus(), AuthorizationStatus::denied);
    panels->choice = path(Entry::good);

    permissions->performPrimaryAction();

    EXPECT_EQ(panels->asked.size(), 1);
    EXPECT_EQ(permissions->authorizationStatus(), AuthorizationStatus::fullAccess);
    EXPECT_EQ(settings.files().size(), 2);

    permissions->performPrimaryAction();
    EXPECT_EQ(panels->asked.size(), 1);
}

TEST_F(CalendarAccess, AFileRemovedFromTheSettingsIsNoLongerRead)
{
    settings.setFiles({path(Entry::good)});
    const auto permissions = service();
    ASSERT_EQ(permissions->authorizationStatus(), AuthorizationStatus::fullAccess);

    settings.setFiles({});
    // The refresh is requested explicitly after the settings change, and the status must fall back
    // to undetermined, not to denied, because no source is left.
    permissions->updateAuthorizationStatus();

    EXPECT_EQ(permissions->authorizationStatus(), AuthorizationStatus::notDetermined);
}

} // namespace
