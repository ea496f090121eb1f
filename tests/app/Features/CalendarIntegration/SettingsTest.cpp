#include "../../Models/Settings/UsageRecorder.h"

#include "Features/CalendarIntegration/Models/Config.h"
#include "Models/Settings/CalendarIntegration/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using CalendarStoredSettings = CalendarIntegration::Settings;

namespace {

class CalendarSettings : public ::testing::Test {
protected:
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    CalendarStoredSettings settings {*store};
    UsageRecorder usage;
};

TEST_F(CalendarSettings, FreshInstallReadsOffAndEmptyWithoutALogLine)
{
    const TestSupport::LogCapture log("CalendarSettings");

    EXPECT_FALSE(settings.isEnabled());
    EXPECT_FALSE(settings.requireAttendees());
    EXPECT_FALSE(settings.requireMeetingURL());
    EXPECT_EQ(settings.selectedCalendars(), QStringList());
    EXPECT_EQ(settings.files(), QStringList());
    const CalendarIntegration::Config config = CalendarIntegration::createConfig(settings, {});
    EXPECT_FALSE(config.isEnabled);
    EXPECT_TRUE(config.selectedCalendars.isEmpty());

    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(u'\n').toStdString();
    EXPECT_TRUE(store->keys().isEmpty());
}

TEST_F(CalendarSettings, SelectionRoundTripsAsAJsonArrayAndSignalsItsCount)
{
    const TestSupport::LogCapture log("CalendarSettings");
    int changes = 0;
    QObject::connect(&settings, &CalendarStoredSettings::selectedCalendarsChanged, [&] { ++changes; });

    settings.setSelectedCalendars({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});

    EXPECT_EQ(store->dataValue(QStringLiteral("calendar.integration.selectedCalendars")),
        QByteArray(R"(["a","b","c"])"));
    EXPECT_EQ(CalendarStoredSettings(*store).selectedCalendars(), (QStringList {"a", "b", "c"}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(usage.reports(),
        (QList<UsageReport> {{QStringLiteral("App_Settings_Calendar_selectedCalendars_changed"),
            {{QStringLiteral("isEnabled"), QStringLiteral("3")}}}}));

    settings.setSelectedCalendars({});
    EXPECT_EQ(settings.selectedCalendars(), QStringList());
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(u'\n').toStdString();
}

TEST_F(CalendarSettings, StoredDataThatIsNoListOfNamesReadsEmptyWithALogLine)
{
    for (const QByteArray& stored : {QByteArray(R"({"a":1})"), QByteArray(R"(["a",2])"), QByteArray("bplist00")}) {
        const TestSupport::LogCapture log("CalendarSettings");
        store->setData(QStringLiteral("calendar.integration.selectedCalendars"), stored);

        EXPECT_EQ(settings.selectedCalendars(), QStringList()) << stored.constData();
        EXPECT_EQ(log.messages().size(), 1) << stored.constData();
        // The read leaves what is stored alone.
        EXPECT_TRUE(store->contains(QStringLiteral("calendar.integration.selectedCalendars")));
    }
}

struct SettingSwitchCase {
    const char* key;
    const char* signal;
    void (CalendarStoredSettings::*set)(bool);
    bool (CalendarStoredSettings::*get)() const;
};

TEST_F(CalendarSettings, EachSwitchSignalsItsOwnNewValue)
{
    const SettingSwitchCase switches[] = {
        {"calendar.integration.enabled", "App_Settings_Calendar_enabled_changed", &CalendarStoredSettings::setIsEnabled,
            &CalendarStoredSettings::isEnabled},
        {"calendar.integration.requireAttendees", "App_Settings_Calendar_requireAttendees_changed",
            &CalendarStoredSettings::setRequireAttendees, &CalendarStoredSettings::requireAttendees},
        {"calendar.integration.requireMeetingURL", "App_Settings_Calendar_requireMeetingURL_changed",
            &CalendarStoredSettings::setRequireMeetingURL, &CalendarStoredSettings::requireMeetingURL},
    };
    for (const SettingSwitchCase& c : switches) {
        for (const bool value : {true, false}) {
            usage.clear();
            (settings.*c.set)(value);

            EXPECT_EQ((settings.*c.get)(), value) << c.key;
            EXPECT_EQ(store->boolValue(QString::fromLatin1(c.key)), value) << c.key;
            EXPECT_EQ(usage.reports(),
                (QList<UsageReport> {{QString::fromLatin1(c.signal),
                    {{QStringLiteral("isEnabled"), value ? QStringLiteral("true") : QStringLiteral("false")}}}}))
                << c.key;
        }
    }
}

TEST_F(CalendarSettings, ConfigIsASnapshot)
{
    settings.setIsEnabled(true);
    settings.setRequireMeetingURL(true);
    settings.setSelectedCalendars({QStringLiteral("work")});
    int called = 0;
    const CalendarIntegration::Config config = CalendarIntegration::createConfig(settings, [&](const CalendarIntegration::Meeting&) { ++called; });

    settings.setIsEnabled(false);
    settings.setSelectedCalendars({});

    EXPECT_TRUE(config.isEnabled);
    EXPECT_FALSE(config.requireAttendees);
    EXPECT_TRUE(config.requireMeetingURL);
    EXPECT_EQ(config.selectedCalendars, QStringList {QStringLiteral("work")});
    config.onMeeting({});
    EXPECT_EQ(called, 1);
}

} // namespace
