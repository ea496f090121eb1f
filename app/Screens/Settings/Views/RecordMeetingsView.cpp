#include "Screens/Settings/Views/RecordMeetingsView.h"

#include "Models/Settings/CalendarIntegration/Settings.h"
#include "Features/CalendarIntegration/Services/CalendarSource.h"
#include "Features/CalendarIntegration/Services/PermissionService.h"
#include "Features/CalendarIntegration/Views/SettingsView.h"
#include "Models/Settings/General.h"
#include "Views/Components/SettingsRows.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

using SettingsSections::General;

RecordMeetingsView::RecordMeetingsView(CalendarIntegration::Settings& calendarSettings, General& settings,
    std::shared_ptr<CalendarIntegration::CalendarSource> calendarServer, QWidget* parent)
    : QWidget(parent)
    , m_calendarSettings(calendarSettings)
    , m_settings(settings)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_banner = new SettingsBanner(QStringLiteral(":/orvanta/icons/RecordMeetingsBanner2.svg"));
    column->addWidget(m_banner);

    auto* master = new SettingsRows::Section(QString());
    master->addRow(SettingsRows::row(tr("Record meetings"), tr("Enable automatic detection and recording"),
        SettingsRows::boundSwitch(tr("Enable Auto-recording"), settings, &General::autoRecordMeetings,
            &General::setAutoRecordMeetings, &General::autoRecordMeetingsChanged)));
    column->addWidget(master);

    auto* triggers = new SettingsRows::Section(QString());
    triggers->addRow(
        SettingsRows::row(tr("On a calendar event"), tr("Suggest a recording when a calendar event starts"),
            SettingsRows::boundSwitch(tr("Calendar event starting"), settings, &General::triggerOnCalendarMeeting,
                &General::setTriggerOnCalendarMeeting, &General::triggerOnCalendarMeetingChanged)));
    triggers->addRow(
        SettingsRows::row(tr("On activation of a microphone"), tr("Suggest a recording when a microphone is activated"),
            SettingsRows::boundSwitch(tr("Microphone activation"), settings, &General::triggerOnMicrophoneActivation,
                &General::setTriggerOnMicrophoneActivation, &General::triggerOnMicrophoneActivationChanged)));
    m_triggers = triggers;
    column->addWidget(m_triggers);

    auto* meters = new SettingsRows::Section(QString());
    meters->addRow(SettingsRows::row(tr("Volume meters"), tr("Show volume meters in the recording panel"),
        SettingsRows::boundSwitch(tr("Show volume meters"), settings, &General::showRecordingLevels,
            &General::setShowRecordingLevels, &General::showRecordingLevelsChanged)));
    m_volumeMeter = meters;
    column->addWidget(m_volumeMeter);

    m_calendarSlot = new QWidget;
    m_calendarSlot->setObjectName(QStringLiteral("calendarSlot"));
    auto* slotLayout = new QVBoxLayout(m_calendarSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_calendarAccess = new CalendarIntegration::PermissionService(calendarSettings, std::move(calendarServer), this);
    m_calendarSection = new CalendarIntegration::SettingsView(calendarSettings, *m_calendarAccess);
    slotLayout->addWidget(m_calendarSection);
    column->addWidget(m_calendarSlot);
    column->addStretch();

    connect(&settings, &General::autoRecordMeetingsChanged, this, &RecordMeetingsView::showConditionalSections);
    showConditionalSections();
    // Files can change on disk and the calendar server can come and go
    // while the page is away.
    SettingsRows::onEachShow(this, [access = m_calendarAccess] { access->updateAuthorizationStatus(); });
}

void RecordMeetingsView::showConditionalSections()
{
    const bool on = m_settings.autoRecordMeetings();
    m_triggers->setVisible(on);
    m_volumeMeter->setVisible(on);
    m_calendarSlot->setVisible(on);
}
