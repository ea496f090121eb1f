#pragma once

#include <QString>
#include <QWidget>

namespace TestSupport {

// The first widget of type T below `root` whose accessible name is
// `accessibleName`, as assistive technology finds it; null when none.
template <typename T> T* named(const QWidget* root, const QString& accessibleName)
{
    for (T* widget : root->findChildren<T*>()) {
        if (widget->accessibleName() == accessibleName)
            return widget;
    }
    return nullptr;
}

} // namespace TestSupport
