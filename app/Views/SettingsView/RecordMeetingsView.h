#pragma once

#include <QWidget>

class QVBoxLayout;

namespace CalendarIntegration {
class Settings;
}

namespace SettingsSections {
class General;
}

namespace SettingsRows {
class Switch;
}

// The picture over the Record Meetings page: scaled to the page's width with
// its proportions kept, corners rounded.
class SettingsBanner : public QWidget {
    Q_OBJECT

public:
    // `resource` is an SVG.
    explicit SettingsBanner(const QString& resource, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_resource;
    QSizeF m_aspect;
};

// The Record Meetings page: the master switch of meeting prompts and, while
// it is on, the two triggers, the volume-meter switch and the place where
// the calendar section goes. Every switch edits the General section in
// place; turning the master off hides the rest without changing it.
class RecordMeetingsView : public QWidget {
    Q_OBJECT

public:
    RecordMeetingsView(
        CalendarIntegration::Settings& calendarSettings, SettingsSections::General& settings, QWidget* parent = nullptr);

    CalendarIntegration::Settings& calendarSettings() const { return m_calendarSettings; }
    SettingsBanner* banner() const { return m_banner; }
    QWidget* triggersSection() const { return m_triggers; }
    QWidget* volumeMeterSection() const { return m_volumeMeter; }
    // Under the meter row, shown with it: the calendar section is placed
    // into its layout.
    QWidget* calendarSlot() const { return m_calendarSlot; }

private:
    void showConditionalSections();

    CalendarIntegration::Settings& m_calendarSettings;
    SettingsSections::General& m_settings;
    SettingsBanner* m_banner;
    QWidget* m_triggers;
    QWidget* m_volumeMeter;
    QWidget* m_calendarSlot;
};
