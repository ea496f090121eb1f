#include "Features/VoiceConfig/Views/SettingsView.h"

#include "Models/VoiceConfig/Settings.h"
#include "Features/VoiceConfig/Models/VoiceModelsPage.h"
#include "Features/VoiceConfig/Views/ModelRows.h"
#include "Features/VoiceConfig/Views/Sheets.h"
#include "Views/Components/Sheet.h"
#include "Views/Styles/Symbols.h"
#include "Views/Components/SettingsRows.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace VoiceConfig {

namespace {

using SettingsRows::headline;

QWidget* messageBox(const QString& text, QWidget* parent)
{
    auto* box = new QGroupBox(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 8, 0, 8);
    auto* label = new QLabel(text, box);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addStretch();
    layout->addWidget(label);
    layout->addStretch();
    return box;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QToolButton* iconButton(const QString& symbol, const QString& tooltip, QWidget* parent)
{
    return new IconButton(symbol, tooltip, parent);
}

} // namespace

SettingsView::SettingsView(Settings& settings, SettingsStore& store, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_page(new VoiceModelsPage(settings, store, this))
    , m_search(new QLineEdit(this))
    , m_clear(iconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Clear"), this))
{
    setObjectName(QStringLiteral("voiceModelsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 4, 8, 4);
    auto* glass = new QLabel(this);
    glass->setPixmap(Styles::symbolIcon(QStringLiteral("magnifyingglass"), style()).pixmap(14, 14));
    searchRow->addWidget(glass);
    m_search->setPlaceholderText(QStringLiteral("Filter models..."));
    m_search->setAccessibleName(QStringLiteral("Filter models"));
    m_search->setFrame(false);
    m_search->setMinimumWidth(100);
    m_search->setMaximumWidth(200);
    m_search->setText(settings.searchFilter());
    searchRow->addWidget(m_search);
    searchRow->addWidget(m_clear);
    searchRow->addStretch();
    column->addLayout(searchRow);

    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(tr("Voice models"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    m_contentLayout = new QVBoxLayout(holder);
    m_contentLayout->setContentsMargins(20, 12, 20, 20);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);

    connect(m_search, &QLineEdit::textEdited, &m_settings, &Settings::setSearchFilter);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_settings.setSearchFilter(QString()); });
    connect(&m_settings, &Settings::searchFilterChanged, this, [this](const QString&, const QString& text) {
        if (m_search->text() != text)
            m_search->setText(text);
        scheduleRebuild();
    });
    connect(&m_settings, &Settings::cloudModelsChanged, this, &SettingsView::scheduleRebuild);
    connect(&m_settings, &Settings::localModelsChanged, this, &SettingsView::scheduleRebuild);
    connect(m_page, &VoiceModelsPage::filterChanged, this, &SettingsView::scheduleRebuild);
    rebuild();
}

void SettingsView::scheduleRebuild()
{
    // Later, never inside the click of a control the rebuild replaces.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, &SettingsView::rebuild);
}

void SettingsView::rebuild()
{
    m_rebuildPending = false;
    m_clear->setVisible(!m_settings.searchFilter().isEmpty());
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(m_contentLayout->parentWidget());
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    if (m_page->shouldShowLocalSection())
        layout->addWidget(localSection(m_content));
    if (m_page->shouldShowCloudSection())
        layout->addWidget(cloudSection(m_content));
    if (m_page->showsNoMatches())
        layout->addWidget(messageBox(QStringLiteral("No matching models"), m_content));
    layout->addStretch();
    m_contentLayout->addWidget(m_content);
}

QWidget* SettingsView::localSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("localModels"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* header = new QHBoxLayout;
    header->addWidget(headline(QStringLiteral("Local Models"), section));
    QToolButton* import = iconButton(QStringLiteral("plus.circle"), QStringLiteral("Import model file"), section);
    connect(import, &QToolButton::clicked, this, &SettingsView::openCustomModelSheet);
    header->addWidget(import);
    header->addStretch();
    if (m_settings.searchFilter().isEmpty()) {
        const bool recommended = m_page->filter() == VoiceModelsPage::LocalModelFilter::recommended;
        auto* filter = new QToolButton(section);
        filter->setObjectName(QStringLiteral("filterButton"));
        filter->setAutoRaise(true);
        filter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        filter->setIcon(Styles::symbolIcon(
            recommended ? QStringLiteral("square.grid.2x2") : QStringLiteral("star"), style()));
        filter->setText(m_page->filterButtonText());
        connect(filter, &QToolButton::clicked, m_page, &VoiceModelsPage::toggleFilter);
        header->addWidget(filter);
    }
    layout->addLayout(header);
    if (const std::optional<QString> note = m_settings.missingRecogniserNote(); note && m_settings.searchFilter().isEmpty()) {
        auto* missing = new QLabel(*note, section);
        missing->setObjectName(QStringLiteral("missingRecogniser"));
        missing->setTextFormat(Qt::PlainText);
        missing->setWordWrap(true);
        missing->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(missing);
    }

    const std::pair<QString, const QList<ModelSettingsPtr>*> groups[] = {
        {QStringLiteral("Multiple Languages"), &m_settings.localMultilingual()},
        {QStringLiteral("English-only"), &m_settings.localEnglish()},
        {QStringLiteral("Other Languages"), &m_settings.localOtherLanguages()},
    };
    for (const auto& [title, list] : groups) {
        const QList<ModelSettingsPtr> shown = m_page->applyFilter(*list);
        if (shown.isEmpty())
            continue;
        auto* heading = new QLabel(title, section);
        heading->setTextFormat(Qt::PlainText);
        heading->setContentsMargins(0, 5, 0, 0);
        layout->addWidget(heading);
        auto* box = new QGroupBox(section);
        auto* rows = new QVBoxLayout(box);
        rows->setSpacing(0);
        for (const ModelSettingsPtr& entry : shown) {
            rows->addWidget(new LocalModelRow(entry, m_settings, box));
            if (entry->id() != shown.constLast()->id())
                rows->addWidget(divider(box));
        }
        layout->addWidget(box);
    }
    if (m_page->showsNoDownloadedModels())
        layout->addWidget(messageBox(QStringLiteral("No downloaded models"), section));
    return section;
}

QWidget* SettingsView::cloudSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("cloudModels"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(headline(QStringLiteral("Cloud Models"), section));
    header->addStretch();
    QToolButton* add = iconButton(QStringLiteral("plus.circle"), QStringLiteral("Add cloud model"), section);
    connect(add, &QToolButton::clicked, this, &SettingsView::openCloudModelSheet);
    header->addWidget(add);
    layout->addLayout(header);

    if (m_page->showsCloudEmptyState()) {
        auto* box = new QGroupBox(section);
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 12, 0, 12);
        stack->setSpacing(12);
        auto* cloud = new QLabel(box);
        cloud->setPixmap(QIcon(QStringLiteral(":/orvanta/icons/custom.cloud.badge.sparkles.svg")).pixmap(36, 36));
        stack->addWidget(cloud, 0, Qt::AlignHCenter);
        auto* text = new QLabel(QStringLiteral("No cloud models configured\n(OpenAI, Deepgram, Elevenlabs, etc)"), box);
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        text->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(text);
        auto* addModel = new QPushButton(Styles::symbolIcon(QStringLiteral("plus"), style()), QStringLiteral("Add Model"), box);
        addModel->setObjectName(QStringLiteral("addCloudModel"));
        connect(addModel, &QPushButton::clicked, this, &SettingsView::openCloudModelSheet);
        stack->addWidget(addModel, 0, Qt::AlignHCenter);
        layout->addWidget(box);
        return section;
    }
    const QList<ModelSettingsPtr> shown = m_page->filteredCloudModels();
    auto* box = new QGroupBox(section);
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(0);
    for (const ModelSettingsPtr& entry : shown) {
        rows->addWidget(new CloudModelRow(entry, m_settings, [this, entry] {
            Sheet* sheet = makeCloudModelSheet(m_settings, entry, window());
            sheet->open();
        }, box));
        if (entry->id() != shown.constLast()->id())
            rows->addWidget(divider(box));
    }
    layout->addWidget(box);
    return section;
}

void SettingsView::openCloudModelSheet()
{
    makeCloudModelSheet(m_settings, nullptr, window())->open();
}

void SettingsView::openCustomModelSheet()
{
    makeCustomModelSheet(m_settings, window())->open();
}

} // namespace VoiceConfig
