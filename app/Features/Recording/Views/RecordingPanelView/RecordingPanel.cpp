#include "Features/Recording/Views/RecordingPanelView/RecordingPanel.h"

#include "Features/AlwaysOnTop/Views/WidgetWindowLevels.h"
#include "Views/Platform/X11Keys.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

namespace MeetingRecording {

using Views::X11::internAtom;

RecordingPanel::RecordingPanel(QWidget* content)
    : QWidget(nullptr,
          Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("meetingPanel"));
    setWindowTitle(QStringLiteral("Meeting recording"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Above other windows whether or not the application's windows are kept
    // on top.
    AlwaysOnTop::WidgetWindowLevels::keepOwnLevel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The manager sizes the window to its content, keeping the top-right corner.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    content->setParent(this);
    layout->addWidget(content);
    markStickyOnX11();
}

void RecordingPanel::markStickyOnX11()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // The native window exists from here on; the states written before it
    // is mapped are the ones the window manager starts it with (Qt adds its
    // own to them when it shows the window).
    const auto window = xcb_window_t(winId());
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t states[] = {internAtom(connection, "_NET_WM_STATE_STICKY"),
        internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"), internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_STATE"),
        XCB_ATOM_ATOM, 32, 3, states);
    // Every workspace, for window managers that read the desktop number.
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_DESKTOP"),
        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(connection);
}

bool RecordingPanel::event(QEvent* event)
{
    // A new native window starts without the states.
    if (event->type() == QEvent::WinIdChange && internalWinId())
        markStickyOnX11();
    return QWidget::event(event);
}

void RecordingPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(outline, palette().color(QPalette::Window));
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12);
    painter.setPen(QPen(border, 1));
    painter.drawPath(outline);
}

void RecordingPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The desktop moves the window where it can; elsewhere it follows the
    // pointer itself.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void RecordingPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragOffset)
        return QWidget::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - *m_dragOffset);
}

void RecordingPanel::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace MeetingRecording
