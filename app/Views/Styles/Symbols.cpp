#include "Views/Styles/Symbols.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>

#include <algorithm>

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
    {"plus.circle.fill", "list-add", QStyle::SP_DialogOpenButton},
    {"character.cursor.ibeam", "insert-text", QStyle::SP_FileDialogContentsView},
    {"mic.fill", "audio-input-microphone", QStyle::SP_MediaVolume},
    {"gear", "preferences-system", QStyle::SP_FileDialogDetailedView},
    {"microphone.fill", "audio-input-microphone", QStyle::SP_MediaVolume},
    {"laptopcomputer", "computer-laptop", QStyle::SP_ComputerIcon},
    {"iphone", "phone", QStyle::SP_ComputerIcon},
    {"airplay.audio", "network-wireless", QStyle::SP_DriveNetIcon},
    {"headphones", "audio-headphones", QStyle::SP_MediaVolume},
    {"cable.connector", "drive-removable-media-usb", QStyle::SP_DriveFDIcon},
    {"macwindow", "window", QStyle::SP_TitleBarNormalButton},
    {"sparkles", "starred", QStyle::SP_DialogYesButton},
    {"text.word.spacing", "format-justify-fill", QStyle::SP_FileDialogListView},
    {"text.bubble", "mail-message-new", QStyle::SP_FileDialogInfoView},
    {"calendar.and.person", "x-office-calendar", QStyle::SP_FileDialogDetailedView},
    {"arrow.2.squarepath", "view-refresh", QStyle::SP_BrowserReload},
    {"link", "insert-link", QStyle::SP_DirLinkIcon},
    {"trash", "user-trash", QStyle::SP_TrashIcon},
    {"trash.fill", "edit-delete", QStyle::SP_TrashIcon},
    {"plus", "list-add", QStyle::SP_FileDialogNewFolder},
    {"plus.circle", "list-add", QStyle::SP_FileDialogNewFolder},
    {"doc.on.doc", "edit-copy", QStyle::SP_FileDialogListView},
    {"chevron.left.forwardslash.chevron.right", "text-x-script", QStyle::SP_FileIcon},
    {"info.circle", "help-about", QStyle::SP_MessageBoxInformation},
    {"arrowshape.right.circle.fill", "folder-open", QStyle::SP_DirOpenIcon},
    {"waveform", "audio-x-generic", QStyle::SP_MediaVolume},
    {"play.rectangle", "video-x-generic", QStyle::SP_MediaPlay},
    {"document", "text-x-generic", QStyle::SP_FileIcon},
    {"minus.circle.fill", "list-remove", QStyle::SP_DialogDiscardButton},
    {"xmark.circle.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
    {"arrow.down.document", "document-save", QStyle::SP_DialogSaveButton},
    {"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    {"chevron.up", "go-up", QStyle::SP_ArrowUp},
    {"chevron.down", "go-down", QStyle::SP_ArrowDown},
    {"character.textbox", "insert-text", QStyle::SP_FileDialogContentsView},
    {"textformat", "format-text-bold", QStyle::SP_FileDialogDetailedView},
    {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    {"person.2", "system-users", QStyle::SP_DirHomeIcon},
    {"person.2.slash", "system-users", QStyle::SP_DirHomeIcon},
    {"arrow.left.arrow.right", "object-flip-horizontal", QStyle::SP_BrowserReload},
    {"text.quote", "format-justify-left", QStyle::SP_FileDialogContentsView},
    {"document.on.document", "edit-copy", QStyle::SP_FileDialogListView},
    {"checkmark", "dialog-ok", QStyle::SP_DialogApplyButton},
    {"square.and.arrow.up", "document-send", QStyle::SP_DialogSaveButton},
    {"line.3.horizontal.decrease.circle", "view-filter", QStyle::SP_FileDialogDetailedView},
    {"line.3.horizontal.decrease.circle.fill", "view-filter", QStyle::SP_FileDialogDetailedView},
    {"tag", "tag", QStyle::SP_FileDialogInfoView},
    {"play.fill", "media-playback-start", QStyle::SP_MediaPlay},
    {"pause.fill", "media-playback-pause", QStyle::SP_MediaPause},
    {"gobackward.15", "media-seek-backward", QStyle::SP_MediaSeekBackward},
    {"goforward.30", "media-seek-forward", QStyle::SP_MediaSeekForward},
    {"goforward", "media-skip-forward", QStyle::SP_MediaSkipForward},
    {"speaker.wave.3.fill", "audio-volume-high", QStyle::SP_MediaVolume},
    {"speaker.wave.2.fill", "audio-volume-medium", QStyle::SP_MediaVolume},
    {"speaker.wave.1.fill", "audio-volume-low", QStyle::SP_MediaVolume},
    {"speaker.slash.fill", "audio-volume-muted", QStyle::SP_MediaVolumeMuted},
};

const QString ownFolder = QStringLiteral(":/orvanta/icons/symbols/");

// The picture shipped with the application for that symbol; none when
// there is no such file.
QIcon ownIcon(const QString& symbolName)
{
    const QString path = ownFolder + symbolName + QStringLiteral(".svg");
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

// The desktop theme's icon of the symbol; none when the theme has none.
QIcon themedIcon(const QString& symbolName)
{
    for (const Mapping& mapping : mappings) {
        if (symbolName == QLatin1String(mapping.symbol))
            return QIcon::fromTheme(QString::fromLatin1(mapping.freedesktop));
    }
    return QIcon::fromTheme(symbolName);
}

// The white details of our own picture of the symbol alone, every other
// colour of it left out, `pixels` square; none when it draws no such details.
QImage ownDetails(const QString& symbolName, int pixels)
{
    QFile file(ownFolder + symbolName + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString svg = QString::fromUtf8(file.readAll());
    static const QRegularExpression white(
        QStringLiteral(R"re("#(fff|ffffff)")re"), QRegularExpression::CaseInsensitiveOption);
    if (!svg.contains(white))
        return {};
    static const QRegularExpression otherColour(
        QStringLiteral(R"re("#(?!fff")(?!ffffff")[0-9a-f]{3,8}")re"), QRegularExpression::CaseInsensitiveOption);
    svg.replace(otherColour, QStringLiteral("\"none\""));
    QByteArray bytes = svg.toUtf8();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(pixels, pixels));
    return reader.read();
}

} // namespace

QIcon symbolIcon(const QString& symbolName, const QStyle* style)
{
    if (const QIcon themed = themedIcon(symbolName); !themed.isNull())
        return themed;
    for (const Mapping& mapping : mappings) {
        if (symbolName != QLatin1String(mapping.symbol))
            continue;
        // The style's pictures stand for other things (a folder for "add");
        // ours come first.
        if (const QIcon own = ownIcon(symbolName); !own.isNull() || !style)
            return own;
        return style->standardIcon(mapping.fallback);
    }
    return ownIcon(symbolName);
}

QStringList symbolNames()
{
    QSet<QString> names;
    for (const Mapping& mapping : mappings)
        names.insert(QString::fromLatin1(mapping.symbol));
    const QStringList pictures = QDir(ownFolder).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString& picture : pictures)
        names.insert(picture.chopped(4));
    return QStringList(names.begin(), names.end());
}

QPixmap tintedSymbol(const QString& symbolName, const QColor& color, int size, qreal ratio, const QStyle* style)
{
    const QIcon icon = symbolIcon(symbolName, style);
    if (icon.isNull())
        return {};
    QPixmap pixmap = tinted(icon, color, size, ratio);
    // A theme's symbolic icon leaves its details out, as holes; ours draw
    // them in white, which one colour would fill over (a warning triangle
    // without its mark). They are cut out the same way.
    if (themedIcon(symbolName).isNull()) {
        const QImage details = ownDetails(symbolName, pixmap.width());
        if (!details.isNull() && pixmap.width() == pixmap.height()) {
            QPainter painter(&pixmap);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            painter.drawImage(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), details);
        }
    }
    return pixmap;
}

QPixmap ownSymbol(
    const QString& symbolName, const QColor& color, int size, qreal ratio, const std::optional<QColor>& details)
{
    // The symbols, and the application's own "custom." pictures beside them.
    QFile file(ownFolder + symbolName + QStringLiteral(".svg"));
    if (!file.exists())
        file.setFileName(QStringLiteral(":/orvanta/icons/") + symbolName + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Our pictures draw their shapes in one of these greys.
    QByteArray svg = file.readAll();
    const QByteArray wanted = color.name(QColor::HexRgb).toLatin1();
    // The details first: the shapes may be drawn in white themselves.
    if (details) {
        const QByteArray quoted = "\"" + details->name(QColor::HexRgb).toLatin1() + "\"";
        svg.replace("\"#ffffff\"", quoted);
        svg.replace("\"#fff\"", quoted);
    }
    svg.replace("#6e6e73", wanted);
    svg.replace("#8e8e93", wanted);
    svg.replace("\"#555\"", QByteArray("\"" + wanted + "\""));
    if (color.alpha() < 255) {
        const QByteArray opacity = "<svg opacity=\"" + QByteArray::number(color.alphaF(), 'f', 3) + "\" ";
        svg.replace("<svg ", opacity);
    }
    QBuffer buffer(&svg);
    QImageReader reader(&buffer, "svg");
    const int pixels = std::max(1, qRound(size * ratio));
    reader.setScaledSize(QSize(pixels, pixels));
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    if (!pixmap.isNull())
        pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon paletteIcon(const QString& symbolName, const QPalette& palette, int size, const QStyle* style)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap normal = ownSymbol(symbolName, palette.color(QPalette::Normal, QPalette::Text), size, ratio);
        if (normal.isNull())
            return symbolIcon(symbolName, style);
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(ownSymbol(symbolName, palette.color(QPalette::Disabled, QPalette::Text), size, ratio),
            QIcon::Disabled);
        const QPixmap selected
            = ownSymbol(symbolName, palette.color(QPalette::Normal, QPalette::HighlightedText), size, ratio);
        icon.addPixmap(selected, QIcon::Selected);
        icon.addPixmap(selected, QIcon::Active);
    }
    return icon;
}

QPixmap tinted(const QIcon& icon, const QColor& color, int size, qreal ratio)
{
    QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

} // namespace Styles
