#pragma once

#include "Views/Components/SettingsBanner.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace CalendarIntegration {
class CalendarSource;
class PermissionService;
class Settings;
class SettingsView;
} // namespace CalendarIntegration

namespace SettingsSections {
class General;
}

namespace SettingsRows {
class Switch;
}

// The Record Meetings page: the master switch of meeting prompts and, while
// it is on, the two triggers, the volume-meter switch and the calendar
// section. Every switch edits the General section in place; turning the
// master off hides the rest without changing it.
class RecordMeetingsView : public QWidget {
    Q_OBJECT

public:
    // `calendarServer` is the desktop's calendar server, or null where
    // there is none.
    RecordMeetingsView(CalendarIntegration::Settings& calendarSettings, SettingsSections::General& settings,
        std::shared_ptr<CalendarIntegration::CalendarSource> calendarServer, QWidget* parent = nullptr);

    CalendarIntegration::Settings& calendarSettings() const { return m_calendarSettings; }
    SettingsBanner* banner() const { return m_banner; }
    QWidget* triggersSection() const { return m_triggers; }
    QWidget* volumeMeterSection() const { return m_volumeMeter; }
    // Under the meter row, shown with it: holds the calendar section.
    QWidget* calendarSlot() const { return m_calendarSlot; }
    CalendarIntegration::SettingsView* calendarSection() const { return m_calendarSection; }
    // The page's own: calendar access is read again each time the page shows.
    CalendarIntegration::PermissionService& calendarAccess() const { return *m_calendarAccess; }

private:
    void showConditionalSections();

    CalendarIntegration::Settings& m_calendarSettings;
    SettingsSections::General& m_settings;
    SettingsBanner* m_banner;
    QWidget* m_triggers;
    QWidget* m_volumeMeter;
    QWidget* m_calendarSlot;
    CalendarIntegration::PermissionService* m_calendarAccess;
    CalendarIntegration::SettingsView* m_calendarSection;
};
