#include "AppDelegate/AppDelegate.h"

#include "Features/Recording/Models/PanelManager.h"
#include "Features/Recording/Services/Manager.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/DeviceMonitor/DeviceMonitor.h"
#include "Services/Notifications/Notifications.h"

#include <QLoggingCategory>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcDelegate, "orvanta.AppDelegate")
}

AppDelegate::AppDelegate(
    std::unique_ptr<DeviceMonitor> monitor, std::function<bool()> dictationRecording, QObject* parent)
    : QObject(parent)
    , m_monitor(std::move(monitor))
    , m_dictationRecording(std::move(dictationRecording))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    Notifications::shared().registerCategories();
    if (m_monitor) {
        QPointer<AppDelegate> self(this);
        m_monitor->start(
            [self] {
                if (self)
                    self->deviceBecameActive();
            },
            [self] {
                if (self)
                    self->deviceBecameInactive();
            });
    } else {
        qCInfo(lcDelegate, "No capture-device monitor: meetings are not suggested on microphone activity");
    }
}

void AppDelegate::handOver(Settings* settings, MeetingRecording::PanelManager* panels, Model::Main* model)
{
    m_settings = settings;
    m_panels = panels;
    m_model = model;
}

void AppDelegate::deviceBecameActive()
{
    if (!m_panels || !m_settings || !m_model)
        return;
    // After the event that told us, as the other reactions of the main loop.
    QTimer::singleShot(0, this, [this] {
        if (!m_panels || !m_settings || !m_model)
            return;
        if (m_dictationRecording && m_dictationRecording())
            return;
        if (m_panels->isVisible())
            return;
        Recording::Manager* recorder = m_model->recordingManager();
        if (!recorder)
            return;
        const auto* general = m_settings->general();
        if (general->autoRecordMeetings() && general->triggerOnMicrophoneActivation())
            m_panels->showPanel(*m_model, *recorder, *m_settings, std::nullopt, 60);
    });
}

QHash<QString, bool> AppDelegate::deviceStates() const
{
    return m_monitor ? m_monitor->states() : QHash<QString, bool>();
}

void AppDelegate::deviceBecameInactive()
{
    if (m_monitor) {
        const auto states = m_monitor->states();
        for (const bool inUse : states) {
            if (inUse)
                return;
        }
    }
    if (!m_panels || !m_panels->isVisible() || !m_model)
        return;
    Recording::Manager* recorder = m_model->recordingManager();
    if (!recorder)
        return;
    switch (recorder->state().kind) {
    case Recording::State::autoRecordingWaiting: {
        QPointer<MeetingRecording::PanelManager> panels = m_panels;
        recorder->cancelAutoRecording().then(this, [panels] {
            if (panels)
                panels->dismiss();
        });
        break;
    }
    case Recording::State::idle:
        m_panels->dismiss();
        break;
    default:
        break;
    }
}
