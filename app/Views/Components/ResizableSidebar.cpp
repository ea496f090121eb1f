#include "Views/Components/ResizableSidebar.h"

#include "Utilities/Persistence/SettingsStore.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QString ResizableSidebar::widthKey()
{
    return QStringLiteral("sidebar.width");
}

ResizableSidebar::ResizableSidebar(QWidget* content, QWidget* parent)
    : ResizableSidebar(content, SettingsStore::shared(), parent)
{
}

ResizableSidebar::ResizableSidebar(QWidget* content, SettingsStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_handle(new QWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);

    m_handle->setCursor(Qt::SizeHorCursor);
    m_handle->setAttribute(Qt::WA_NoSystemBackground);
    m_handle->installEventFilter(this);
    m_handle->raise();

    connect(&m_store, &SettingsStore::valueChanged, this, [this](const QString& key) {
        if (key == widthKey())
            followStoredWidth();
    });
    followStoredWidth();
}

double ResizableSidebar::storedWidth() const
{
    const double stored = m_store.doubleValue(widthKey()).value_or(defaultWidth);
    return std::isfinite(stored) ? stored : defaultWidth;
}

void ResizableSidebar::followStoredWidth()
{
    setFixedWidth(static_cast<int>(std::lround(storedWidth())));
}

void ResizableSidebar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeHandle();
}

void ResizableSidebar::placeHandle()
{
    const int x = layoutDirection() == Qt::RightToLeft ? width() - handleWidth : 0;
    m_handle->setGeometry(x, 0, handleWidth, height());
    m_handle->raise();
}

bool ResizableSidebar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_handle)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_pressX = mouse->globalPosition().x();
        m_dragStartWidth.reset();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressX || !(mouse->buttons() & Qt::LeftButton))
            return false;
        double translation = mouse->globalPosition().x() - *m_pressX;
        // A drag begins once the pointer has moved a whole pixel.
        if (!m_dragStartWidth && std::abs(translation) < 1)
            return true;
        if (!m_dragStartWidth)
            m_dragStartWidth = storedWidth();
        // The handle is on the leading edge: moving away from the panel widens it.
        if (layoutDirection() == Qt::RightToLeft)
            translation = -translation;
        const double width = std::min(std::max(*m_dragStartWidth - translation, minWidth), maxWidth);
        m_store.setDouble(widthKey(), width);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        m_pressX.reset();
        m_dragStartWidth.reset();
        return true;
    default:
        return false;
    }
}
