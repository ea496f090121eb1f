#include "Features/Summarization/Views/SettingsView.h"

#include "Features/Summarization/Views/ModelConfigurationDialog.h"
#include "Features/Summarization/Views/ModelConfigurationRow.h"
#include "Features/VoiceConfig/Views/ModelRows.h"
#include "Views/Components/Sheet.h"
#include "Views/Styles/Symbols.h"
#include "Views/Components/SettingsRows.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace Summarization {

namespace {

using SettingsRows::headline;

using Type = ModelConfigDialogState::ConfigurationType;

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

SettingsView::SettingsView(
    Settings& settings, Dictation::Models::Settings& dictation, QWidget* parent, ModelConfigDialogState::Services services)
    : QWidget(parent)
    , m_presenter(new ModelsPagePresenter(settings, dictation, this))
    , m_services(std::move(services))
    , m_filter(new QLineEdit(this))
    , m_clear(new VoiceConfig::IconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Clear filter"), this))
{
    setObjectName(QStringLiteral("intelligenceModelsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(8, 4, 8, 4);
    auto* glass = new QLabel(this);
    glass->setPixmap(Styles::symbolIcon(QStringLiteral("magnifyingglass"), style()).pixmap(14, 14));
    filterRow->addWidget(glass);
    m_filter->setPlaceholderText(QStringLiteral("Filter models..."));
    m_filter->setAccessibleName(QStringLiteral("Filter models"));
    m_filter->setFrame(false);
    m_filter->setMinimumWidth(100);
    m_filter->setMaximumWidth(200);
    filterRow->addWidget(m_filter);
    filterRow->addWidget(m_clear);
    filterRow->addStretch();
    column->addLayout(filterRow);

    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(tr("Intelligence models"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    m_contentLayout = new QVBoxLayout(holder);
    m_contentLayout->setContentsMargins(20, 12, 20, 20);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);

    connect(m_filter, &QLineEdit::textEdited, m_presenter, &ModelsPagePresenter::setFilter);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_filter->clear();
        m_presenter->setFilter(QString());
    });
    connect(m_presenter, &ModelsPagePresenter::changed, this, &SettingsView::scheduleRebuild);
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
    m_clear->setVisible(!m_presenter->filter().isEmpty());
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(m_contentLayout->parentWidget());
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const QList<ModelsPagePresenter::Section> sections = m_presenter->sections();
    if (sections.isEmpty()) {
        auto* box = new QGroupBox(m_content);
        box->setObjectName(QStringLiteral("noMatches"));
        auto* boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(0, 8, 0, 8);
        auto* label = new QLabel(ModelsPagePresenter::noMatchesText(), box);
        label->setTextFormat(Qt::PlainText);
        label->setForegroundRole(QPalette::PlaceholderText);
        boxLayout->addStretch();
        boxLayout->addWidget(label);
        boxLayout->addStretch();
        layout->addWidget(box);
    }
    for (const ModelsPagePresenter::Section& shown : sections)
        layout->addWidget(section(shown, m_content));
    layout->addStretch();
    m_contentLayout->addWidget(m_content);
}

QWidget* SettingsView::section(const ModelsPagePresenter::Section& shown, QWidget* parent)
{
    const Type type = shown.type;
    auto* section = new QWidget(parent);
    section->setObjectName(type == Type::local ? QStringLiteral("localModels") : QStringLiteral("cloudModels"));
    section->setAccessibleName(shown.title);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, shown.isFirst ? 0 : 8, 0, 0);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(headline(shown.title, section));
    header->addStretch();
    auto* add = new VoiceConfig::IconButton(QStringLiteral("plus.circle"), QStringLiteral("Add model"), section);
    add->setObjectName(QStringLiteral("addModel"));
    add->setAccessibleDescription(shown.title);
    connect(add, &QToolButton::clicked, this, [this, type] { openAdd(type); });
    header->addWidget(add);
    layout->addLayout(header);

    auto* box = new QGroupBox(section);
    if (shown.rows.isEmpty()) {
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 12, 0, 12);
        stack->setSpacing(12);
        auto* icon = new QLabel(box);
        icon->setPixmap((type == Type::cloud
                ? QIcon(QStringLiteral(":/orvanta/icons/custom.cloud.badge.sparkles.svg"))
                : Styles::symbolIcon(QStringLiteral("cpu"), style()))
                            .pixmap(36, 36));
        stack->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = new QLabel(shown.emptyText, box);
        text->setObjectName(QStringLiteral("emptyState"));
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        text->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(text);
        auto* addModel = new QPushButton(Styles::symbolIcon(QStringLiteral("plus"), style()), QStringLiteral("Add Model"), box);
        addModel->setObjectName(QStringLiteral("addModelButton"));
        addModel->setAccessibleDescription(shown.title);
        connect(addModel, &QPushButton::clicked, this, [this, type] { openAdd(type); });
        stack->addWidget(addModel, 0, Qt::AlignHCenter);
    } else {
        auto* rows = new QVBoxLayout(box);
        rows->setSpacing(0);
        for (qsizetype i = 0; i < shown.rows.size(); ++i) {
            const ModelsPagePresenter::Row& row = shown.rows.at(i);
            const QUuid id = row.configuration.id;
            ModelConfigurationRow::Actions actions{
                [this, id] { m_presenter->useForSummarization(id); },
                [this, id] { m_presenter->useForDictation(id); },
                [this, id, title = row.title] { confirmRemove(id, title); },
                [this, id] { openEdit(id); },
            };
            rows->addWidget(new ModelConfigurationRow(row, std::move(actions), box));
            if (i + 1 < shown.rows.size())
                rows->addWidget(divider(box));
        }
    }
    layout->addWidget(box);
    return section;
}

void SettingsView::openAdd(Type type)
{
    QPointer<ModelsPagePresenter> presenter(m_presenter);
    ModelConfigurationDialog::makeSheet(
        type, std::nullopt,
        [presenter](const ModelConfiguration& saved) {
            if (presenter)
                presenter->add(saved);
        },
        window(), m_services)
        ->open();
}

void SettingsView::confirmRemove(const QUuid& id, const QString& title)
{
    auto* question
        = new QMessageBox(QMessageBox::Warning, tr("Remove Model?"), tr("Remove Model?"), QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("RemoveModelConfirmation"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    question->setTextFormat(Qt::PlainText);
    question->setInformativeText(
        tr("\u201C%1\u201D will be removed from your models. This cannot be undone.").arg(title));
    // The model's name is shown as typed, never as markup.
    if (auto* informative = question->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* remove = question->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    QPushButton* cancel = question->addButton(tr("Cancel"), QMessageBox::RejectRole);
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    QPointer<ModelsPagePresenter> presenter(m_presenter);
    connect(question, &QMessageBox::buttonClicked, this, [presenter, remove, id](QAbstractButton* pressed) {
        if (pressed == remove && presenter)
            presenter->remove(id);
    });
    question->open();
}

void SettingsView::openEdit(const QUuid& id)
{
    const std::optional<ModelConfiguration> edited = m_presenter->configuration(id);
    if (!edited)
        return;
    QPointer<ModelsPagePresenter> presenter(m_presenter);
    ModelConfigurationDialog::makeSheet(
        std::nullopt, edited,
        [presenter, id](const ModelConfiguration& saved) {
            if (presenter)
                presenter->applyEdit(id, saved);
        },
        window(), m_services)
        ->open();
}

} // namespace Summarization
