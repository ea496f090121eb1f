#include "Views/Styles/Symbols.h"

#include <QStyle>

namespace Styles {

namespace {

struct Mapping {
    const char* symbol;
    const char* freedesktop;
    QStyle::StandardPixmap fallback;
};

constexpr Mapping mappings[] = {
    {"xmark", "window-close", QStyle::SP_TitleBarCloseButton},
    {"chevron.left", "go-previous", QStyle::SP_ArrowBack},
    {"chevron.right", "go-next", QStyle::SP_ArrowForward},
    {"stop.fill", "media-playback-stop", QStyle::SP_MediaStop},
    {"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"questionmark", "help-contents", QStyle::SP_DialogHelpButton},
    {"questionmark.circle", "help-browser", QStyle::SP_DialogHelpButton},
    {"gearshape", "preferences-system", QStyle::SP_FileDialogDetailedView},
    {"cpu", "cpu", QStyle::SP_ComputerIcon},
    {"arrow.down.circle", "software-update-available", QStyle::SP_ArrowDown},
    {"square.on.square", "edit-copy", QStyle::SP_FileDialogListView},
    {"plus.circle.fill", "document-open", QStyle::SP_DialogOpenButton},
    {"character.cursor.ibeam", "insert-text", QStyle::SP_FileDialogContentsView},
    {"mic.fill", "audio-input-microphone", QStyle::SP_MediaVolume},
};

} // namespace

QIcon symbolIcon(const QString& symbolName, const QStyle* style)
{
    for (const Mapping& mapping : mappings) {
        if (symbolName != QLatin1String(mapping.symbol))
            continue;
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(mapping.freedesktop));
        if (!themed.isNull() || !style)
            return themed;
        return style->standardIcon(mapping.fallback);
    }
    return QIcon::fromTheme(symbolName);
}

} // namespace Styles
