/*
 * Checks that the login item follows the stored launch-at-login preference, both when a Settings
 * object is created and when the preference is assigned. One fixture lets the real autostart file
 * be written under the test home, the other puts in a fake service that counts calls. Both replace
 * the service for the whole process and hand the earlier one back in their destructors. The
 * remaining tests use AutostartLoginItem directly, with folders of their own, and check how an
 * executable's path is written into the entry.
 */
#include "Models/Settings/Settings.h"
#include "Utilities/LaunchAtLogin/AutostartLoginItem.h"
#include "Utilities/LaunchAtLogin/FakeLoginItemService.h"
#include "Utilities/LaunchAtLogin/LaunchAtLoginManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Gives an empty string for a file that cannot be opened, so checks on its content fail instead of
// stopping the test.
QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The application's own login item: the XDG autostart entry, which the test
// home relocates.
class AutostartEntry : public ::testing::Test {
protected:
    AutostartEntry() { m_previous = LaunchAtLoginManager::replaceService(nullptr); }
    ~AutostartEntry() override
    {
        // The tests of this fixture share one path; an entry left behind would fail the check for
        // a missing file at the start of another test.
        QFile::remove(entry());
        LaunchAtLoginManager::replaceService(std::move(m_previous));
    }

    static QString entry()
    {
        return QDir(qEnvironmentVariable("ORVANTA_HOME"))
            .filePath(QStringLiteral("autostart/ltd.tamsel.orvanta.desktop"));
    }

    // New and in memory for each test, so the preference counts as off until the test sets it.
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();

private:
    std::unique_ptr<LoginItemService> m_previous;
};

// Another service stands in for the system's login items.
class LoginItemSync : public ::testing::Test {
protected:
    LoginItemSync()
    {
        auto fake = std::make_unique<FakeLoginItemService>();
        // Taken before the move hands over ownership. The pointer stays valid until the destructor
        // replaces the service, which also destroys the fake.
        service = fake.get();
        m_previous = LaunchAtLoginManager::replaceService(std::move(fake));
    }
    ~LoginItemSync() override { LaunchAtLoginManager::replaceService(std::move(m_previous)); }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    FakeLoginItemService* service = nullptr;

private:
    std::unique_ptr<LoginItemService> m_previous;
};

} // namespace

TEST_F(AutostartEntry, AppearsAndDisappearsWithThePreference)
{
    Settings settings(SettingsSection::general, *store);
    ASSERT_FALSE(QFile::exists(entry()));

    settings.general()->setLaunchAtLogin(true);
    ASSERT_TRUE(QFile::exists(entry()));
    const QString text = readAll(entry());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    // The line breaks on both sides make this match the whole Exec line, not just the start of a
    // longer one.
    EXPECT_TRUE(text.contains(
        QStringLiteral("\nExec=") + AutostartLoginItem::execValue(QCoreApplication::applicationFilePath()) + '\n'));
    EXPECT_TRUE(LaunchAtLoginManager::isRegistered());

    settings.general()->setLaunchAtLogin(false);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(LaunchAtLoginManager::isRegistered());
}

TEST_F(AutostartEntry, AStartWithThePreferenceOnWritesAMissingEntry)
{
    // Set in the store before Settings exists, so only the constructor can have written the entry.
    store->setBool(QStringLiteral("general.launch.at.login"), true);
    Settings settings(SettingsSection::general, *store);
    EXPECT_TRUE(QFile::exists(entry()));
}

TEST_F(AutostartEntry, AStartWithThePreferenceOffRemovesAnEntry)
{
    // Writes the entry without touching the preference, which is still off when Settings is
    // created.
    LaunchAtLoginManager::setEnabled(true);
    ASSERT_TRUE(QFile::exists(entry()));
    Settings settings(SettingsSection::general, *store);
    EXPECT_FALSE(QFile::exists(entry()));
}

TEST_F(AutostartEntry, AnEntryDisabledInTheDesktopsSettingsIsNotARegistration)
{
    LaunchAtLoginManager::setEnabled(true);
    QFile file(entry());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // In a desktop entry, Hidden=true means that the entry is to be treated as deleted, so the
    // file's presence alone does not count as a registration.
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(LaunchAtLoginManager::isRegistered());

    // With the preference on, a start has to write the entry anew, without the Hidden line, for it
    // to count again.
    store->setBool(QStringLiteral("general.launch.at.login"), true);
    Settings settings(SettingsSection::general, *store);
    EXPECT_TRUE(LaunchAtLoginManager::isRegistered());
}

TEST(AutostartLoginItem, AnEntryForAnotherExecutableIsNotARegistration)
{
    QTemporaryDir dir;
    // Both items look at the same folder and file; only the executable's path differs.
    AutostartLoginItem old(dir.path(), QStringLiteral("/opt/old/orvanta"));
    old.registerItem();
    EXPECT_TRUE(old.isRegistered());
    EXPECT_FALSE(AutostartLoginItem(dir.path(), QStringLiteral("/usr/bin/orvanta")).isRegistered());
}

TEST(AutostartLoginItem, AFolderThatCannotBeMadeFailsWithAReason)
{
    QTemporaryDir dir;
    // A plain file where the parent folder should be makes creating the folder fail whatever the
    // user's permissions are.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartLoginItem item(dir.filePath(QStringLiteral("file/autostart")), QStringLiteral("/usr/bin/orvanta"));
    EXPECT_THROW(item.registerItem(), Core::Error);
    EXPECT_FALSE(item.isRegistered());
}

struct ExecCase {
    const char* path;
    const char* exec;
};

void PrintTo(const ExecCase& c, std::ostream* out)
{
    *out << c.path;
}

class ExecValue : public ::testing::TestWithParam<ExecCase> { };

TEST_P(ExecValue, QuotesAndEscapesTheExecutable)
{
    EXPECT_EQ(AutostartLoginItem::execValue(QString::fromUtf8(GetParam().path)), QString::fromUtf8(GetParam().exec));
}

// The path is quoted as a whole and a percent sign is doubled, since a single one starts a field
// code. Quoting puts a backslash before a dollar sign, backquote, double quote or backslash, and
// the escaping of string values then doubles each backslash. So $HOME gets two backslashes in
// front, and one backslash in the path becomes two, then four.
INSTANTIATE_TEST_SUITE_P(Paths, ExecValue,
    ::testing::Values(ExecCase{"/usr/bin/orvanta", R"("/usr/bin/orvanta")"},
        ExecCase{"/home/me/My Apps/orvanta", R"("/home/me/My Apps/orvanta")"},
        ExecCase{"/opt/100%/orvanta", R"("/opt/100%%/orvanta")"},
        ExecCase{"/opt/$HOME/`x`/\"q\"", R"("/opt/\\$HOME/\\`x\\`/\\"q\\"")"},
        ExecCase{"/opt/back\\slash", R"("/opt/back\\\\slash")"}));

TEST_F(LoginItemSync, PreferenceOnAndRegisteredMakesNoCall)
{
    store->setBool(QStringLiteral("general.launch.at.login"), true);
    // The fake's state has to be set before Settings is created, because the constructor does the
    // comparing.
    service->registered = true;
    Settings settings(SettingsSection::general, *store);
    EXPECT_EQ(service->registerCalls + service->unregisterCalls, 0);
}

TEST_F(LoginItemSync, PreferenceOffAndRegisteredUnregisters)
{
    service->registered = true;
    Settings settings(SettingsSection::general, *store);
    EXPECT_EQ(service->unregisterCalls, 1);
    EXPECT_FALSE(service->registered);
}

TEST_F(LoginItemSync, AssigningTrueAgainRegistersAgain)
{
    Settings settings(SettingsSection::general, *store);
    settings.general()->setLaunchAtLogin(true);
    settings.general()->setLaunchAtLogin(true);
    // One call for each assignment: the second goes through although the value does not change,
    // and creating Settings with the preference off added none.
    EXPECT_EQ(service->registerCalls, 2);
    EXPECT_TRUE(settings.general()->launchAtLogin());
}

TEST_F(LoginItemSync, AFailedRegistrationKeepsThePreferenceAndIsTriedAgainAtTheNextStart)
{
    // A non-empty text makes the fake's registration fail.
    service->failure = QStringLiteral("no autostart folder");
    {
        // The inner scope ends the first Settings, so the second one below acts as a restart over
        // the same store and service.
        Settings settings(SettingsSection::general, *store);
        settings.general()->setLaunchAtLogin(true);
        EXPECT_TRUE(settings.general()->launchAtLogin());
        EXPECT_FALSE(service->registered);
    }
    service->failure.clear();
    Settings restarted(SettingsSection::general, *store);
    EXPECT_TRUE(service->registered);
    // The failed attempt counts as well: one call from the assignment and one from the restart.
    EXPECT_EQ(service->registerCalls, 2);
}
