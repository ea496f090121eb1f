#include "Screens/Main/Views/RecordingView/SystemAudioAppPickerView.h"

#include "Features/Recording/SystemAudioAppManager.h"
#include "Models/Settings/General.h"
#include "Utilities/Analytics/Analytics.h"

#include <QShowEvent>
#include <QSignalBlocker>

SystemAudioAppPickerView::SystemAudioAppPickerView(
    SettingsSections::General& settings, Recording::SystemAudioAppManager& apps, QWidget* parent)
    : QComboBox(parent)
    , m_settings(settings)
    , m_apps(apps)
{
    setObjectName(QStringLiteral("SystemAudioAppPicker"));
    setAccessibleDescription(tr("Capture audio from:"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::activated, this, [this](int index) { store(itemData(index).toString()); });
    connect(&m_settings, &SettingsSections::General::systemAudioTargetAppChanged, this,
        [this] { select(m_settings.systemAudioTargetApp()); });
}

void SystemAudioAppPickerView::showEvent(QShowEvent* event)
{
    QComboBox::showEvent(event);
    if (event->spontaneous())
        return;
    refill();
    // The stored choice is written back once as it is taken.
    const QString stored = m_settings.systemAudioTargetApp();
    if (!stored.isEmpty())
        store(stored);
}

void SystemAudioAppPickerView::showPopup()
{
    // Applications come and go: the list is asked for each time.
    refill();
    QComboBox::showPopup();
}

void SystemAudioAppPickerView::refill()
{
    m_apps.fetchAvailableApps();
    const QSignalBlocker blocker(this);
    clear();
    const QList<Recording::SystemAudioApp> apps = m_apps.availableApps();
    for (qsizetype i = 0; i < apps.size(); ++i) {
        addItem(apps.at(i).name, apps.at(i).bundleIdentifier);
        if (i == 0)
            insertSeparator(1);
    }
    select(m_settings.systemAudioTargetApp());
}

void SystemAudioAppPickerView::select(const QString& bundleId)
{
    const QSignalBlocker blocker(this);
    setCurrentIndex(findData(bundleId));
}

void SystemAudioAppPickerView::store(const QString& bundleId)
{
    m_settings.setSystemAudioTargetApp(bundleId);
    Analytics::instance().track(
        QStringLiteral("App_micRecording_systemAudio_app_selected"), {{QStringLiteral("bundleId"), bundleId}});
}
