#include "Features/WatchFolders/Views/SettingsView.h"

#include "Models/Settings/WatchFolders/Settings.h"
#include "Features/WatchFolders/Models/SettingsPage.h"
#include "Models/Settings/WatchFolders/State.h"
#include "Features/WatchFolders/Views/WatchedFolderRow.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Components/SidebarWidgets.h"
#include "Views/Styles/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace WatchFolders {

namespace {

constexpr int iconSize = 16;

} // namespace

SettingsView::SettingsView(Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    QVBoxLayout* page = SettingsRows::pageLayout(this);
    page->addWidget(makeIndicator());

    m_enabledParts = new QWidget(this);
    auto* parts = new QVBoxLayout(m_enabledParts);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(15);
    parts->addWidget(makeExportSection());

    // The folder list's layouts sit in the enabled parts' own layout: a
    // widget of their own would settle their wrapped texts only one event
    // round after the page first shows, and the page would be drawn cut.
    QWidget* folders = m_enabledParts;
    auto* foldersLayout = new QVBoxLayout;
    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Folders"), folders);
    QFont headline = heading->font();
    headline.setWeight(QFont::DemiBold);
    heading->setFont(headline);
    header->addWidget(heading);
    header->addStretch();
    auto* add = SidebarWidgets::symbolButton(
        QStringLiteral("addFolder"), QStringLiteral("plus.circle"), QStringLiteral("Add folder"), iconSize, folders);
    connect(add, &QToolButton::clicked, this, [this] { m_settings.promptForNewFolder(); });
    header->addWidget(add);
    foldersLayout->addLayout(header);
    m_foldersHolder = new QVBoxLayout;
    foldersLayout->addLayout(m_foldersHolder);
    auto* caption = new QLabel(QStringLiteral("Directories to be watched for new media files"), folders);
    SettingsRows::makeSecondary(caption);
    foldersLayout->addWidget(caption);
    parts->addLayout(foldersLayout);
    page->addWidget(m_enabledParts);
    page->addStretch();

    State* state = m_settings.state();
    for (auto changed : {&State::isBusyChanged, &State::queueChanged, &State::currentChanged})
        connect(state, changed, this, &SettingsView::updateIndicator);
    connect(&m_settings, &Settings::isEnabledChanged, this, &SettingsView::updateEnabledParts);
    connect(&m_settings, &Settings::exportFormatChanged, this, &SettingsView::updateFormatLabel);
    connect(&m_settings, &Settings::exportTypeChanged, this, &SettingsView::updateFormatLabel);
    connect(&m_settings, &Settings::foldersChanged, this, &SettingsView::rebuildFolders);

    updateIndicator();
    updateEnabledParts();
    updateFormatLabel();
    rebuildFolders();
}

QWidget* SettingsView::makeIndicator()
{
    m_indicator = new QWidget(this);
    m_indicator->setObjectName(QStringLiteral("statusIndicator"));
    m_indicator->setAttribute(Qt::WA_StyledBackground);
    m_indicator->setStyleSheet(
        QStringLiteral("#statusIndicator { background: rgba(52, 199, 89, 51); border-radius: 6px; }"));
    auto* row = new QHBoxLayout(m_indicator);
    auto* spinner = new QProgressBar(m_indicator);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    row->addWidget(spinner);
    m_statusTitle = new QLabel(m_indicator);
    m_statusTitle->setObjectName(QStringLiteral("statusTitle"));
    m_statusTitle->setTextFormat(Qt::PlainText);
    row->addWidget(m_statusTitle);
    row->addStretch();
    m_statusDetail = new QLabel(m_indicator);
    m_statusDetail->setObjectName(QStringLiteral("statusDetail"));
    SettingsRows::makeSecondary(m_statusDetail);
    row->addWidget(m_statusDetail);
    auto* stop = SidebarWidgets::symbolButton(QStringLiteral("stopProcessing"), QStringLiteral("xmark.circle.fill"),
        QStringLiteral("Stop processing and clear the queue"), iconSize, m_indicator);
    connect(stop, &QToolButton::clicked, this, [this] { SettingsPage::stopProcessing(*m_settings.state()); });
    row->addWidget(stop);
    return m_indicator;
}

QWidget* SettingsView::makeExportSection()
{
    auto* section = new SettingsRows::Section(QString(), m_enabledParts);
    // A push button keeps room for its menu's arrow beside its text; a tool
    // button would draw the arrow over the text's end.
    m_formatButton = new QPushButton(section);
    m_formatButton->setObjectName(QStringLiteral("formatMenu"));
    auto* menu = new QMenu(m_formatButton);
    for (const SettingsPage::FormatGroup& group : SettingsPage::formatGroups()) {
        QMenu* sub = menu->addMenu(group.title);
        for (const QString& format : group.formats) {
            sub->addAction(SettingsPage::itemLabel(format), this,
                [this, group, format] { SettingsPage::chooseFormat(m_settings, group, format); });
        }
    }
    m_formatButton->setMenu(menu);
    section->addRow(SettingsRows::row(QStringLiteral("Transcript format"),
        QStringLiteral("Transcriptions will be saved in this format to the same directory as the original file"),
        m_formatButton));
    section->addRow(SettingsRows::row(QStringLiteral("Add to history list"),
        QStringLiteral("Include transcribed files in the main app history for easy access"),
        SettingsRows::boundSwitch(QStringLiteral("Add to history list"), m_settings, &Settings::addToHistory,
            &Settings::setAddToHistory, &Settings::addToHistoryChanged)));
    return section;
}

void SettingsView::updateIndicator()
{
    const State& state = *m_settings.state();
    m_indicator->setVisible(state.isBusy());
    m_statusTitle->setText(SettingsPage::statusTitle(state));
    m_statusDetail->setText(SettingsPage::statusDetail(state));
}

void SettingsView::updateEnabledParts()
{
    m_enabledParts->setVisible(m_settings.isEnabled());
}

void SettingsView::updateFormatLabel()
{
    m_formatButton->setText(SettingsPage::menuLabel(m_settings.exportType(), m_settings.exportFormat()));
}

void SettingsView::rebuildFolders()
{
    if (m_folders) {
        m_foldersHolder->removeWidget(m_folders);
        m_folders->deleteLater();
    }
    m_folders = new SettingsRows::Section(QString(), m_enabledParts);
    m_folders->setObjectName(QStringLiteral("folderList"));
    const QList<WatchedFolder> folders = m_settings.folders();
    if (folders.isEmpty()) {
        auto* placeholder = new QWidget(m_folders);
        auto* column = new QVBoxLayout(placeholder);
        column->setContentsMargins(0, 16, 0, 16);
        auto* picture = new QLabel(placeholder);
        picture->setPixmap(QIcon(QStringLiteral(":/orvanta/icons/custom.folder.badge.eye.svg")).pixmap(40, 40));
        picture->setAlignment(Qt::AlignCenter);
        column->addWidget(picture);
        auto* text = new QLabel(QStringLiteral("No folders are being watched"), placeholder);
        text->setObjectName(QStringLiteral("placeholderText"));
        text->setAlignment(Qt::AlignCenter);
        SettingsRows::makeSecondary(text, 1.0);
        column->addWidget(text);
        auto* add = new QPushButton(
            Styles::symbolIcon(QStringLiteral("plus"), style()), QStringLiteral("Add Folder"), placeholder);
        add->setObjectName(QStringLiteral("placeholderAdd"));
        add->setDefault(true);
        connect(add, &QPushButton::clicked, this, [this] { m_settings.promptForNewFolder(); });
        column->addWidget(add, 0, Qt::AlignHCenter);
        m_folders->addRow(placeholder);
    }
    for (const WatchedFolder& folder : folders) {
        m_folders->addRow(new WatchedFolderRow(
            folder, [this, folder] { m_settings.updateFolder(folder, !folder.isActive); },
            [this, folder] { m_settings.removeFolder(folder); }));
    }
    m_foldersHolder->addWidget(m_folders);
}

} // namespace WatchFolders
