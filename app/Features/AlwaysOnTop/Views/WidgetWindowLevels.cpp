#include "Features/AlwaysOnTop/Views/WidgetWindowLevels.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace AlwaysOnTop {

WidgetWindowLevels::WidgetWindowLevels(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

WidgetWindowLevels::~WidgetWindowLevels()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

namespace {

const char* const ownLevel = "orvantaKeepsOwnWindowLevel";

} // namespace

void WidgetWindowLevels::keepOwnLevel(QWidget* window)
{
    window->setProperty(ownLevel, true);
}

bool WidgetWindowLevels::isManaged(const QWidget* widget)
{
    if (!widget || !widget->isWindow() || widget->property(ownLevel).toBool())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen;
}

void WidgetWindowLevels::apply(bool alwaysOnTop)
{
    m_alwaysOnTop = alwaysOnTop;
    m_applied = true;
    for (QWidget* window : QApplication::topLevelWidgets())
        update(window);
}

void WidgetWindowLevels::update(QWidget* window)
{
    if (!isManaged(window))
        return;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == m_alwaysOnTop)
        return;
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    // Changing the flags takes the window off screen; it comes back in place.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, m_alwaysOnTop);
    if (visible) {
        window->setGeometry(geometry);
        window->show();
    }
}

bool WidgetWindowLevels::eventFilter(QObject* watched, QEvent* event)
{
    if (m_applied && event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (isManaged(widget) && widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != m_alwaysOnTop) {
            // Not while Qt is still showing it.
            QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(widget)] {
                if (window)
                    update(window);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace AlwaysOnTop
