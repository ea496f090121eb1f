#include "Models/ShownJob/Alert.h"

namespace Model {

Alert::Alert(QObject* parent)
    : QObject(parent)
{
}

void Alert::setVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    Q_EMIT isVisibleChanged(visible);
}

void Alert::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

void Alert::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void Alert::show(const QString& title, const QString& message)
{
    setTitle(title);
    setMessage(message);
    setVisible(true);
}

} // namespace Model
