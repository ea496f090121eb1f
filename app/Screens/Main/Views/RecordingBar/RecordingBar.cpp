#include "Screens/Main/Views/RecordingBar/RecordingBar.h"

#include "Features/Recording/Models/PanelManager.h"
#include "Features/Recording/Services/Manager.h"
#include "Screens/Main/Models/Main.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace Views {

namespace {

using Recording::State;

bool runs(State::Kind kind)
{
    return kind == State::starting || kind == State::recording || kind == State::paused || kind == State::stopping;
}

} // namespace

RecordingBar::RecordingBar(
    Model::Main& model, MeetingRecording::PanelManager* panels, std::function<void()> stop, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_recorder(model.recordingManager())
    , m_panels(panels)
    , m_stop(std::move(stop))
    , m_time(new QLabel(this))
    , m_pause(new QPushButton(this))
    , m_stopButton(new QPushButton(tr("Stop Recording"), this))
{
    setObjectName(QStringLiteral("recordingBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    auto* title = new QLabel(tr("Recording"), this);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    m_time->setObjectName(QStringLiteral("elapsedTime"));
    m_time->setTextFormat(Qt::PlainText);
    m_time->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Read by name, the time being its description.
    m_time->setAccessibleName(tr("Recording time"));
    layout->addWidget(m_time);
    layout->addStretch(1);
    m_pause->setObjectName(QStringLiteral("pause"));
    layout->addWidget(m_pause);
    m_stopButton->setObjectName(QStringLiteral("stopRecording"));
    layout->addWidget(m_stopButton);

    connect(m_pause, &QPushButton::clicked, this, [this] {
        if (!m_recorder)
            return;
        if (m_recorder->state().kind == State::paused)
            m_recorder->resumeRecording();
        else if (m_recorder->state().kind == State::recording)
            m_recorder->pauseRecording();
    });
    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        if (m_stop)
            m_stop();
    });
    if (m_recorder) {
        connect(m_recorder, &Recording::Manager::stateChanged, this, &RecordingBar::follow);
        connect(m_recorder, &Recording::Manager::elapsedTimeChanged, this, &RecordingBar::follow);
    }
    if (m_panels)
        connect(m_panels, &MeetingRecording::PanelManager::isVisibleChanged, this, &RecordingBar::follow);
    connect(&m_model, &Model::Main::recorderShownChanged, this, &RecordingBar::follow);
    follow();
}

bool RecordingBar::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        follow();
    return handled;
}

void RecordingBar::follow()
{
    const State::Kind kind = m_recorder ? m_recorder->state().kind : State::idle;
    const bool shown = runs(kind) && !(m_panels && m_panels->isVisible()) && !m_model.recorderShown();
    // Until the window holds it, showing it would make a window of its own.
    setVisible(shown && parentWidget());
    if (!shown)
        return;
    const QString time = m_recorder->elapsedTime();
    m_time->setText(time);
    m_time->setAccessibleDescription(time);
    const bool paused = kind == State::paused;
    m_pause->setText(paused ? tr("Resume") : tr("Pause"));
    m_pause->setEnabled(kind == State::recording || paused);
    m_stopButton->setEnabled(kind == State::recording || paused);
}

} // namespace Views
