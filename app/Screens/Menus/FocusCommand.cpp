#include "Screens/Menus/FocusCommand.h"

#include <QApplication>
#include <QByteArray>
#include <QMetaMethod>
#include <QWidget>

namespace Menus {

bool sendToFocus(const char* command)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    const QMetaObject* meta = focus->metaObject();
    const QByteArray signature = QByteArray(command) + QByteArrayLiteral("()");
    const int index = meta->indexOfMethod(signature.constData());
    if (index < 0)
        return false;
    const QMetaMethod method = meta->method(index);
    if (method.returnMetaType() == QMetaType::fromType<bool>()) {
        bool done = false;
        return method.invoke(focus, Qt::DirectConnection, Q_RETURN_ARG(bool, done)) && done;
    }
    return method.invoke(focus, Qt::DirectConnection);
}

} // namespace Menus
