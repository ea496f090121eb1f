#include "Features/WatchFolders/Views/WatchedFolderRow.h"

#include "Features/WatchFolders/Models/SettingsPage.h"
#include "Features/WatchFolders/Services/FolderProbe.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Components/SidebarWidgets.h"
#include "Views/Styles/Symbols.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace WatchFolders {

namespace {

QColor tintColor(SettingsPage::RowLook::Tint tint, const QPalette& palette)
{
    switch (tint) {
    case SettingsPage::RowLook::Tint::accent:
        return palette.color(QPalette::Highlight);
    case SettingsPage::RowLook::Tint::warning:
        return QColor(QStringLiteral("#f0a020"));
    case SettingsPage::RowLook::Tint::secondary:
        break;
    }
    return palette.color(QPalette::PlaceholderText);
}

constexpr int rowIconSize = 16;

} // namespace

WatchedFolderRow::WatchedFolderRow(
    WatchedFolder folder, std::function<void()> onToggle, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , m_folder(std::move(folder))
{
    const SettingsPage::RowLook look = SettingsPage::rowLook(folderStatus(m_folder), m_folder.isActive);
    const SettingsPage::RowText text = SettingsPage::rowText(m_folder);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("statusSymbol"));
    QIcon icon = Styles::symbolIcon(look.symbol, style());
    if (icon.isNull()) {
        // A desktop theme without the symbol: the style's own folder or
        // warning picture.
        icon = style()->standardIcon(
            look.symbol == QLatin1String("folder") ? QStyle::SP_DirIcon : QStyle::SP_MessageBoxWarning);
    }
    // The symbol takes the colour of the folder's health.
    symbol->setPixmap(Styles::tinted(icon, tintColor(look.tint, palette()), 18, devicePixelRatioF()));
    symbol->setToolTip(look.tooltip);
    symbol->setAccessibleName(look.tooltip.isEmpty() ? QStringLiteral("Folder") : look.tooltip);
    layout->addWidget(symbol, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto* name = new QLabel(text.name, this);
    name->setObjectName(QStringLiteral("folderName"));
    name->setTextFormat(Qt::PlainText);
    lines->addWidget(name);

    auto* pathLine = new QHBoxLayout;
    auto* path = new QLabel(text.path, this);
    path->setObjectName(QStringLiteral("folderPath"));
    path->setTextFormat(Qt::PlainText);
    path->setMinimumWidth(0);
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SettingsRows::makeSecondary(path, 0.85);
    pathLine->addWidget(path, 1);
    auto* open = SidebarWidgets::symbolButton(QStringLiteral("openFolder"), QStringLiteral("arrowshape.right.circle.fill"),
        QStringLiteral("Open in file manager"), rowIconSize, this);
    connect(open, &QToolButton::clicked, this, [url = m_folder.url] { QDesktopServices::openUrl(url); });
    pathLine->addWidget(open);
    lines->addLayout(pathLine);

    if (m_folder.lastError) {
        auto* error = new QLabel(QStringLiteral("Error: ") + *m_folder.lastError, this);
        error->setObjectName(QStringLiteral("folderError"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #d03030;"));
        // At most two lines.
        error->setMaximumHeight(error->fontMetrics().lineSpacing() * 2 + 2);
        lines->addWidget(error);
    }
    layout->addLayout(lines, 1);

    auto* watch = new SettingsRows::Switch(QStringLiteral("Watch ") + text.name, this);
    watch->setChecked(m_folder.isActive);
    connect(watch, &QAbstractButton::toggled, this, [onToggle = std::move(onToggle)] {
        if (onToggle)
            onToggle();
    });
    layout->addWidget(watch);

    auto* remove = SidebarWidgets::symbolButton(
        QStringLiteral("removeFolder"), QStringLiteral("minus.circle.fill"), QStringLiteral("Remove folder"), rowIconSize, this);
    connect(remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
        if (onRemove)
            onRemove();
    });
    layout->addWidget(remove);
}

} // namespace WatchFolders
