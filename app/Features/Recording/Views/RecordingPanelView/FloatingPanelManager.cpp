#include "Features/Recording/Views/RecordingPanelView/FloatingPanelManager.h"

#include "Features/Recording/PanelPlacement.h"
#include "Features/Recording/Services/Manager.h"
#include "Features/Recording/Models/Screen.h"
#include "Features/Recording/Views/RecordingPanelView/MessageBoxDeleteAsker.h"
#include "Features/Recording/Views/RecordingPanelView/PanelContentView.h"
#include "Features/Recording/Views/RecordingPanelView/RecordingPanel.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>

Q_LOGGING_CATEGORY(lcFloatingPanel, "orvanta.FloatingPanel")

namespace MeetingRecording {

FloatingPanelManager::FloatingPanelManager(QObject* parent)
    : FloatingPanelManager(Parts{}, parent)
{
}

FloatingPanelManager::FloatingPanelManager(Parts parts, QObject* parent)
    : PanelManager(parent)
    , m_parts(std::move(parts))
{
    if (!m_parts.deleteAsker)
        m_parts.deleteAsker = std::make_shared<MessageBoxDeleteAsker>();
}

FloatingPanelManager::~FloatingPanelManager()
{
    // The window goes before its controller, whose values it shows.
    m_panel.reset();
}

void FloatingPanelManager::showPanel(Recording::Screen& model, Recording::Manager& recordingManager, Settings& settings,
    std::optional<CalendarIntegration::Meeting> meetingContext, double progressDuration)
{
    if (m_isVisible)
        return;
    // A Wayland window of ours is an ordinary one that the compositor
    // places, tiles and focuses as it likes, taking the focus from the
    // meeting; the surfaces that float without it (layer-shell) have no
    // Qt 6 library here. The main window keeps the recording's controls.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        if (!std::exchange(m_toldNoPanel, true))
            qCInfo(lcFloatingPanel, "Wayland: the meeting panel is not shown, since its window would take the "
                                    "focus; the main window has the recording's controls");
        return;
    }
    // The model's recorder decides: it is the one the panel records with.
    const Recording::Manager* recorder = model.recordingManager() ? model.recordingManager() : &recordingManager;
    if (!PanelPlacement::acceptsShow(recorder->state().kind))
        return;
    m_isVisible = true;
    Q_EMIT isVisibleChanged();

    m_panel.reset();
    m_controller = std::make_unique<PanelContentController>(PanelContentController::Parts{model, recordingManager,
        settings, std::move(meetingContext), progressDuration, m_parts.makeTimer, m_parts.deleteAsker,
        m_parts.notify});
    connect(m_controller.get(), &PanelContentController::closeRequested, this, &FloatingPanelManager::dismiss);
    connect(m_controller.get(), &PanelContentController::contentChangeRequested, this,
        [this] { checkAndResizePanel(contentSize()); });
    auto* content = new PanelContentView(*m_controller);
    m_content = content;
    m_panel = std::make_unique<RecordingPanel>(content);
    m_panel->resize(contentSize());
    m_panel->show();
    m_lastSize = contentSize();
    QPointer<FloatingPanelManager> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->placeFirst();
    });
}

void FloatingPanelManager::placeFirst()
{
    if (!m_panel)
        return;
    QScreen* screen = m_panel->screen();
    if (!screen)
        return;
    const QSize size = m_content ? contentSize() : m_panel->size();
    m_panel->setGeometry(PanelPlacement::topRightFrame(screen->availableGeometry(), size));
}

QSize FloatingPanelManager::contentSize() const
{
    if (!m_panel)
        return {};
    return m_panel->sizeHint();
}

void FloatingPanelManager::checkAndResizePanel(const QSize& size)
{
    if (!m_panel || !m_content)
        return;
    if (size.width() <= 0 || size.height() <= 0 || size == m_lastSize)
        return;
    m_lastSize = size;
    QScreen* screen = m_panel->screen() ? m_panel->screen() : QGuiApplication::primaryScreen();
    if (screen)
        m_panel->setGeometry(PanelPlacement::topRightFrame(screen->availableGeometry(), size));
    else
        m_panel->setGeometry(QRect(m_panel->geometry().topLeft(), size));
}

void FloatingPanelManager::orderFront()
{
    // Without a panel there is nothing to bring back; counting one as shown
    // would keep every later offer away.
    if (!m_panel)
        return;
    m_panel->show();
    m_panel->raise();
    if (!m_isVisible) {
        m_isVisible = true;
        Q_EMIT isVisibleChanged();
    }
}

void FloatingPanelManager::orderOut()
{
    if (m_panel)
        m_panel->hide();
    if (m_isVisible) {
        m_isVisible = false;
        Q_EMIT isVisibleChanged();
    }
}

void FloatingPanelManager::dismiss()
{
    m_isVisible = false;
    Q_EMIT isVisibleChanged();
    if (m_panel)
        m_panel->hide();
    // Dismissal comes from the controller's own signal: both go on the next
    // turn, once that signal has returned.
    if (m_panel)
        m_panel.release()->deleteLater();
    if (m_controller)
        m_controller.release()->deleteLater();
    m_content.clear();
}

QWidget* FloatingPanelManager::panel() const
{
    return m_panel.get();
}

} // namespace MeetingRecording
