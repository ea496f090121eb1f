#include "Features/CalendarIntegration/Views/SettingsView.h"

#include "Features/CalendarIntegration/Models/CalendarError.h"
#include "Models/Settings/CalendarIntegration/Settings.h"
#include "Features/CalendarIntegration/Services/PermissionService.h"
#include "Views/Components/SettingsRows.h"

#include <QFileInfo>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace CalendarIntegration {

SettingsView::SettingsView(Settings& settings, PermissionService& permissionService, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_permissions(permissionService)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);

    auto* section = new SettingsRows::Section(QStringLiteral("Calendar"), this, 8);
    // One row of the box holds both faces, so that the box itself never
    // puts a divider between them.
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(makeAccessRow());
    stack->addWidget(makeSwitches());
    section->addRow(content);
    column->addWidget(section);

    m_filesHolder = new QVBoxLayout;
    m_filesHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_filesHolder);
    column->addStretch();

    connect(&m_permissions, &PermissionService::authorizationStatusChanged, this, &SettingsView::showFace);
    connect(&m_settings, &Settings::isEnabledChanged, this, &SettingsView::showFace);
    connect(&m_settings, &Settings::filesChanged, this, &SettingsView::rebuildFiles);
    rebuildFiles();
}

QWidget* SettingsView::fileList() const
{
    return m_files;
}

QWidget* SettingsView::makeAccessRow()
{
    m_accessButton = new QPushButton(QStringLiteral("Add Calendar File…"));
    m_accessButton->setDefault(true);
    connect(m_accessButton, &QPushButton::clicked, this, [this] { m_permissions.performPrimaryAction(); });
    m_accessRow = SettingsRows::row(QStringLiteral("Allow access to Calendar"),
        QStringLiteral("Orvanta need access your calendar to detect meetings"), m_accessButton);
    return m_accessRow;
}

QWidget* SettingsView::makeSwitches()
{
    m_integrationRow = SettingsRows::row(QStringLiteral("Calendar Integration"),
        QStringLiteral("Automatically suggest recording when meetings are about to start."),
        SettingsRows::boundSwitch(QStringLiteral("Calendar integration"), m_settings, &Settings::isEnabled,
            &Settings::setIsEnabled, &Settings::isEnabledChanged));

    m_filterRows = new QWidget;
    auto* filters = new QVBoxLayout(m_filterRows);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(0);
    filters->addWidget(SettingsRows::divider());
    filters->addWidget(SettingsRows::row(QStringLiteral("Require attendees"),
        QStringLiteral("Only suggest recording for events with attendees"),
        SettingsRows::boundSwitch(QStringLiteral("Require attendees"), m_settings, &Settings::requireAttendees,
            &Settings::setRequireAttendees, &Settings::requireAttendeesChanged)));
    filters->addWidget(SettingsRows::divider());
    filters->addWidget(SettingsRows::row(QStringLiteral("Require video conference links"),
        QStringLiteral("Only suggest recording for events with video conference links (Zoom, Meet, Teams, etc.)"),
        SettingsRows::boundSwitch(QStringLiteral("Require video conference links"), m_settings,
            &Settings::requireMeetingURL, &Settings::setRequireMeetingURL, &Settings::requireMeetingURLChanged)));

    auto* switches = new QWidget;
    auto* rows = new QVBoxLayout(switches);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(m_integrationRow);
    rows->addWidget(m_filterRows);
    return switches;
}

void SettingsView::showFace()
{
    const bool access = m_permissions.authorizationStatus() == AuthorizationStatus::fullAccess;
    m_accessRow->setVisible(!access);
    m_integrationRow->parentWidget()->setVisible(access);
    m_filterRows->setVisible(access && m_settings.isEnabled());
    // An added file that no longer reads stays listed, so that it can be
    // taken away without full access.
    m_files->setVisible(access || !m_settings.files().isEmpty());
}

void SettingsView::rebuildFiles()
{
    if (m_files) {
        m_filesHolder->removeWidget(m_files);
        m_files->deleteLater();
    }
    m_files = new SettingsRows::Section(QString(), this);
    m_files->setObjectName(QStringLiteral("calendarFiles"));
    m_addFile = new QPushButton(QStringLiteral("Add…"));
    connect(m_addFile, &QPushButton::clicked, this, &SettingsView::addFile);
    m_files->addRow(SettingsRows::row(QStringLiteral("Calendar files"),
        QStringLiteral("Calendar files and folders of calendar files to read meetings from"), m_addFile));
    for (const QString& path : m_settings.files()) {
        auto* remove = new QPushButton(QStringLiteral("Remove"));
        connect(remove, &QPushButton::clicked, this, [this, path] { removeFile(path); });
        m_files->addRow(SettingsRows::row(QFileInfo(path).fileName(), path, remove));
    }
    m_filesHolder->addWidget(m_files);
    showFace();
}

void SettingsView::addFile()
{
    try {
        m_permissions.requestPermission();
    } catch (const CalendarError&) {
        // Logged by the access service; a choice that does not read is
        // listed all the same, for the user to take away.
    }
}

void SettingsView::removeFile(const QString& path)
{
    QStringList files = m_settings.files();
    files.removeAll(path);
    m_settings.setFiles(files);
    m_permissions.updateAuthorizationStatus();
}

} // namespace CalendarIntegration
