#include "Screens/Settings/Views/DownloadsView.h"

#include "Processing/Downloading/AudioLanguageOption.h"
#include "Models/Settings/Settings.h"
#include "Screens/Settings/Models/DownloadsPage.h"
#include "Processing/Downloading/PluginManager.h"
#include "Views/Components/CircleProgressView.h"
#include "Views/Components/InlineCancelButton.h"
#include "Views/Components/Stickers.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Styles/Symbols.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

using SettingsSections::General;

namespace {

// A symbol-only button; its title is its accessible name. Without an icon
// theme the symbol shows as a character.
QToolButton* symbolButton(const QString& symbol, const QString& title, const QString& help, const QColor& colour)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setAccessibleName(title);
    button->setToolTip(help);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Styles::symbolIcon(symbol, button->style()));
    button->setIconSize(QSize(14, 14));
    if (button->icon().isNull()) {
        button->setText(
            symbol.startsWith(QLatin1StringView("trash")) ? QStringLiteral("\u2716") : QStringLiteral("\u2B07"));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        QFont font = button->font();
        font.setPixelSize(14);
        button->setFont(font);
    }
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
    return button;
}

// The plug-in's icon: the download symbol in the accent colour on a faint
// rounded square of it.
QLabel* pluginIcon()
{
    auto* icon = new QLabel;
    icon->setFixedSize(28, 28);
    icon->setAlignment(Qt::AlignCenter);
    const QColor accent = icon->palette().color(QPalette::Highlight);
    const QIcon symbol = Styles::symbolIcon(QStringLiteral("arrow.down.circle"), icon->style());
    if (symbol.isNull())
        icon->setText(QStringLiteral("\u2B07"));
    else
        icon->setPixmap(symbol.pixmap(14, 14));
    icon->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, 38); border-radius: 6px; color: %4; "
                                       "font-weight: 600; }")
                            .arg(accent.red())
                            .arg(accent.green())
                            .arg(accent.blue())
                            .arg(accent.name()));
    return icon;
}

} // namespace

DownloadsView::DownloadsView(Settings& settings, std::shared_ptr<Downloading::PluginManager> manager, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    if (manager) {
        m_plugin = new PluginSection(std::move(manager), this);
        connect(m_plugin, &PluginSection::rowChanged, this, &DownloadsView::showPluginRow);
        connect(m_plugin, &PluginSection::progressChanged, this, &DownloadsView::showPluginProgress);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    connect(&settings, &Settings::generalChanged, this, &DownloadsView::build);
}

void DownloadsView::build()
{
    delete m_content;
    m_content = new QWidget;
    QVBoxLayout* page = SettingsRows::pageLayout(m_content);
    General& general = *m_settings.general();

    auto* video = new SettingsRows::Section(QString());
    auto* preferVideo = new SettingsRows::Switch(tr("Download videos instead of audio only"));
    preferVideo->setChecked(general.preferVideoDownloads());
    connect(
        preferVideo, &QAbstractButton::toggled, &general, [&general](bool on) { general.setPreferVideoDownloads(on); });
    video->addRow(SettingsRows::row(tr("Prefer video downloads"),
        tr("Download video with audio track rather than just the audio track"), preferVideo));
    auto* bestQuality = new SettingsRows::Switch(tr("Best Quality"));
    connect(bestQuality, &QAbstractButton::toggled, &general,
        [&general](bool on) { DownloadPreferences::setBestQuality(general, on); });
    video->addRow(
        SettingsRows::row(tr("Download in best quality"), tr("Fast downloads vs high resolution"), bestQuality));
    const auto showVideo = [preferVideo, bestQuality, &general] {
        const QSignalBlocker preferBlocker(preferVideo);
        preferVideo->setChecked(general.preferVideoDownloads());
        const QSignalBlocker bestBlocker(bestQuality);
        bestQuality->setChecked(DownloadPreferences::bestQualityShown(general));
        bestQuality->setEnabled(DownloadPreferences::bestQualityEnabled(general));
        preferVideo->update();
        bestQuality->update();
    };
    showVideo();
    connect(&general, &General::preferVideoDownloadsChanged, video, showVideo);
    connect(&general, &General::downloadsQualityChanged, video, showVideo);
    page->addWidget(video);

    auto* language = new SettingsRows::Section(QString());
    auto* languages = new QComboBox;
    languages->setAccessibleName(tr("Preferred language"));
    languages->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const AudioLanguageOption& option : AudioLanguageOption::allCases())
        languages->addItem(option.displayName(), option.rawValue());
    const auto showLanguage = [languages, &general] {
        const QSignalBlocker blocker(languages);
        languages->setCurrentIndex(DownloadPreferences::languageIndex(general));
    };
    showLanguage();
    // Only a choice of the user stores: a stored code of no listed language
    // shows as "Default" and stays as it is.
    connect(languages, &QComboBox::activated, &general,
        [&general](int index) { DownloadPreferences::chooseLanguage(general, index); });
    connect(&general, &General::downloadsPreferredAudioLanguageChanged, languages, showLanguage);
    language->addRow(SettingsRows::row(tr("Preferred language"),
        tr("Prefer audio tracks in this language when multiple tracks are available"), languages));
    page->addWidget(language);

    if (m_plugin)
        page->addWidget(pluginGroup());
    page->addStretch();
    layout()->addWidget(m_content);
}

QWidget* DownloadsView::pluginGroup()
{
    auto* section = new SettingsRows::Section(tr("Plugins"), nullptr, 8);
    section->setObjectName(QStringLiteral("pluginGroup"));
    auto* row = new QWidget;
    m_row = new QHBoxLayout(row);
    m_row->setContentsMargins(4, 4, 4, 4);
    m_row->setSpacing(10);
    m_row->addWidget(pluginIcon());

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_pluginTitle = new QLabel;
    m_pluginTitle->setObjectName(QStringLiteral("pluginTitle"));
    m_pluginTitle->setTextFormat(Qt::PlainText);
    titleLine->addWidget(m_pluginTitle);
    m_badge = Stickers::New(QStringLiteral("NEW VERSION"));
    m_badge->setObjectName(QStringLiteral("newVersionBadge"));
    titleLine->addWidget(m_badge);
    titleLine->addStretch();
    texts->addLayout(titleLine);
    m_pluginSize = new QLabel;
    m_pluginSize->setObjectName(QStringLiteral("pluginSize"));
    m_pluginSize->setTextFormat(Qt::PlainText);
    SettingsRows::makeSecondary(m_pluginSize);
    texts->addWidget(m_pluginSize);
    m_row->addLayout(texts, 1);
    m_trailing = nullptr;
    section->addRow(row);
    // The update check runs each time the group comes on screen.
    SettingsRows::onEachShow(section, [this] { m_plugin->checkForPluginUpdate(); });
    showPluginRow();
    return section;
}

void DownloadsView::showPluginRow()
{
    if (!m_plugin || !m_row)
        return;
    m_pluginTitle->setText(m_plugin->title());
    m_badge->setVisible(m_plugin->showsNewVersionBadge());
    const std::optional<QString> detail = m_plugin->detailText();
    m_pluginSize->setText(detail.value_or(QString()));
    m_pluginSize->setVisible(detail.has_value());

    delete m_trailing;
    m_trailing = new QWidget;
    m_trailing->setObjectName(QStringLiteral("pluginControls"));
    auto* controls = new QHBoxLayout(m_trailing);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    const QColor accent = palette().color(QPalette::Highlight);
    switch (m_plugin->rowState()) {
    case PluginSection::RowState::busy: {
        auto* percentage = new QLabel;
        percentage->setObjectName(QStringLiteral("percentage"));
        QFont digits = percentage->font();
        digits.setStyleHint(QFont::Monospace);
        digits.setFamily(QStringLiteral("monospace"));
        percentage->setFont(digits);
        controls->addWidget(percentage);
        auto* ring = new CircleProgressView(6);
        ring->setObjectName(QStringLiteral("ring"));
        ring->setFixedSize(12, 12);
        controls->addWidget(ring);
        controls->addWidget(new InlineCancelButton([this] { m_plugin->cancelPluginOperation(); }));
        break;
    }
    case PluginSection::RowState::updateAvailable: {
        QToolButton* update = symbolButton(
            QStringLiteral("arrow.down.circle.fill"), tr("Update"), tr("Check for updates"), QColor(0x0a, 0x84, 0xff));
        connect(update, &QToolButton::clicked, this, [this] { m_plugin->startPluginUpdate(); });
        controls->addWidget(update);
        [[fallthrough]];
    }
    case PluginSection::RowState::installed: {
        if (!m_plugin->canDelete())
            break;
        QToolButton* remove
            = symbolButton(QStringLiteral("trash.fill"), tr("Delete"), tr("Delete"), QColor(0xff, 0x3b, 0x30));
        connect(remove, &QToolButton::clicked, this, &DownloadsView::confirmDelete);
        controls->addWidget(remove);
        break;
    }
    case PluginSection::RowState::notInstalled: {
        QToolButton* download
            = symbolButton(QStringLiteral("arrow.down.circle.fill"), tr("Download"), tr("Download"), accent);
        connect(download, &QToolButton::clicked, this, [this] { m_plugin->startPluginUpdate(); });
        controls->addWidget(download);
        break;
    }
    }
    m_row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    showPluginProgress();
}

void DownloadsView::showPluginProgress()
{
    if (!m_plugin || !m_trailing)
        return;
    if (auto* percentage = m_trailing->findChild<QLabel*>(QStringLiteral("percentage")))
        percentage->setText(m_plugin->percentageText());
    if (auto* ring = m_trailing->findChild<CircleProgressView*>(QStringLiteral("ring")))
        ring->setProgress(m_plugin->activity().progress());
}

void DownloadsView::confirmDelete()
{
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(tr("Delete the plugin?"));
    box->setText(tr("Delete the plugin?"));
    box->setInformativeText(tr("This removes the Video Downloader plugin from Orvanta."));
    box->setTextFormat(Qt::PlainText);
    QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(qobject_cast<QPushButton*>(box->buttons().last()));
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked == remove && m_plugin)
            m_plugin->startPluginDelete();
    });
    m_confirmation = box;
    box->open();
}
