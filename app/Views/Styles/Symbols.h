#pragma once

#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QStyle;

namespace Styles {

// The icon for one of the symbol names the interface uses ("xmark",
// "chevron.left", …): the desktop theme's icon of the matching freedesktop
// name, else the application's own picture of the symbol, else the style's
// nearest picture.
QIcon symbolIcon(const QString& symbolName, const QStyle* style);

// Every symbol name the table can draw whatever the desktop's theme: the
// names it maps and those the application has a picture of. No order.
QStringList symbolNames();

// `icon` in one colour, whatever colours it has, `size` pixels square.
QPixmap tinted(const QIcon& icon, const QColor& color, int size, qreal ratio);

// The symbol in one colour, whatever colours its picture has, `size`
// device-independent pixels square; null when the name cannot be drawn.
// The white details of our own pictures are left out, as holes, the way a
// theme's symbolic icon leaves them.
QPixmap tintedSymbol(const QString& symbolName, const QColor& color, int size, qreal ratio, const QStyle* style);

// Our own picture of the symbol with its grey drawn in `color` (its white
// details stay white, a logo's colours stay), `size` device-independent
// pixels square; null when the application has no picture of it. Unlike
// a desktop theme's icon it is legible on whatever colour the palette puts
// behind it.
// With `details`, its white details take that colour instead (a symbol in
// white on a coloured button keeps them apart that way).
QPixmap ownSymbol(const QString& symbolName, const QColor& color, int size, qreal ratio,
    const std::optional<QColor>& details = std::nullopt);

// The symbol from our own picture in the palette's colours: the text's, the
// disabled text's, and the highlighted text's where it is selected or
// active, so it stays legible on the selection colour. The desktop's icon
// (`symbolIcon`) when we have no picture of it.
QIcon paletteIcon(const QString& symbolName, const QPalette& palette, int size, const QStyle* style);

namespace Font {
// The size the main operation buttons draw their symbols at.
inline constexpr QSize mainButtonIcon{36, 36};
} // namespace Font

} // namespace Styles
