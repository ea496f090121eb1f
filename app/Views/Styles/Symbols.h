#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

class QStyle;

namespace Styles {

// The icon for one of the symbol names the interface uses ("xmark",
// "chevron.left", …): the desktop theme's icon of the matching freedesktop
// name, else the application's own picture of the symbol, else the style's
// nearest picture.
QIcon symbolIcon(const QString& symbolName, const QStyle* style);

namespace Font {
// The size the main operation buttons draw their symbols at.
inline constexpr QSize mainButtonIcon{36, 36};
} // namespace Font

} // namespace Styles
