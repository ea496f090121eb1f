#pragma once

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace Views {

// The desktop theme's icon, or the style's own picture where the theme has none.
inline QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback)
{
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

} // namespace Views
