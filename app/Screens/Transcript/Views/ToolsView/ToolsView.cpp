#include "Screens/Transcript/Views/ToolsView/ToolsView.h"

#include "Views/Components/CircleProgressView.h"
#include "Views/Components/ExportMenu.h"
#include "Views/Components/InlineCancelButton.h"
#include "Views/Styles/StyledMenuButton.h"
#include "Views/Styles/Symbols.h"
#include "Screens/Transcript/Views/ToolsView/ToolsPicker.h"
#include "Screens/Transcript/Views/TranscriptFilterDialog/TranscriptFilterDialog.h"

#include "Models/Export/ExportMenuJob.h"
#include "Models/Export/ExportMenuModel.h"
#include "Screens/Transcript/Models/ToolsBarModel.h"

#include <QHBoxLayout>
#include <QLabel>

namespace TranscriptView {

ToolsView::ToolsView(Model::TranscribeJobPtr job, ::Settings& settings, Model::BusyProcess& busy, QWidget* parent)
    : QWidget(parent)
    , m_job(std::move(job))
    , m_model(new ToolsBarModel(m_job, settings, this))
    , m_exportModel(new ExportMenuModel(ExportMenuJob::of(m_job), busy, ExportMenuModel::Services::desktop(), this))
    , m_row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("ToolsView"));
    m_row->setContentsMargins(8, 6, 8, 6);
    m_row->setSpacing(10);

    m_modelMenu = new ToolsPicker::ModelMenu(m_model, this);
    m_languageMenu = new ToolsPicker::LanguageMenu(m_model, this);

    m_refresh = toolbarButton(QStringLiteral("RefreshButton"), QStringLiteral("arrow.clockwise"), tr("Refresh"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_model->refresh(); });
    m_speakers = toolbarButton(QStringLiteral("RecognizeSpeakersButton"), QStringLiteral("person.2"), tr("Speakers"));
    connect(m_speakers, &QToolButton::clicked, this, [this] { m_model->toggleSpeakers(); });
    m_viewMode = toolbarButton(QStringLiteral("FullTextToggle"), QStringLiteral("text.quote"), tr("Reading view"));
    m_viewMode->setCheckable(true);
    connect(m_viewMode, &QToolButton::clicked, this, [this] { m_model->togglePresentation(); });
    m_properties = toolbarButton(QStringLiteral("PropertiesButton"), QStringLiteral("info.circle"), tr("Properties"));
    connect(m_properties, &QToolButton::clicked, this, [this] { m_model->toggleProperties(); });

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("ProgressDescView"));
    auto* progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    m_description = new QLabel(m_progress);
    m_description->setObjectName(QStringLiteral("ProgressDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    m_percent = new QLabel(m_progress);
    m_percent->setObjectName(QStringLiteral("ProgressPercent"));
    m_percent->setTextFormat(Qt::PlainText);
    m_percent->setForegroundRole(QPalette::PlaceholderText);
    m_eta = new QLabel(m_progress);
    m_eta->setObjectName(QStringLiteral("ProgressEta"));
    m_eta->setTextFormat(Qt::PlainText);
    m_eta->setForegroundRole(QPalette::PlaceholderText);
    QFont digits = m_eta->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamilies({QStringLiteral("monospace")});
    m_eta->setFont(digits);
    m_percent->setFont(digits);
    m_ring = new CircleProgressView(6, m_progress);
    m_ring->setObjectName(QStringLiteral("ProgressRing"));
    m_ring->setFixedSize(12, 12);
    progressRow->addWidget(m_description);
    progressRow->addWidget(m_percent);
    progressRow->addWidget(m_eta);
    progressRow->addWidget(m_ring);

    m_cancel = new InlineCancelButton([this] { m_model->cancel(); }, this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));

    m_filter = new TranscriptFilterDialog(m_job->transcript(), m_job->status(), this);

    m_copy = toolbarButton(QStringLiteral("CopyButton"), QStringLiteral("document.on.document"), tr("Copy"));
    m_copy->setToolTip(tr("Copy to clipboard"));
    connect(m_copy, &QToolButton::clicked, this, [this] { m_model->copy(); });
    connect(m_model, &ToolsBarModel::showsCopiedChanged, this, &ToolsView::updateCopy);

    m_export = toolbarButton(QStringLiteral("ExportButton"), QStringLiteral("square.and.arrow.up"), tr("Export"));
    m_export->setToolTip(tr("Export transcript"));
    m_exportMenu = new ExportMenu(m_exportModel, m_export);
    m_exportMenu->setObjectName(QStringLiteral("ExportMenu"));
    m_export->setMenu(m_exportMenu);

    for (QWidget* item :
        {static_cast<QWidget*>(m_modelMenu), static_cast<QWidget*>(m_languageMenu), static_cast<QWidget*>(m_refresh),
            static_cast<QWidget*>(m_speakers), static_cast<QWidget*>(m_viewMode), static_cast<QWidget*>(m_properties)})
        m_row->addWidget(item);
    m_row->addStretch(1);
    for (QWidget* item : {m_progress, m_cancel, static_cast<QWidget*>(m_filter), static_cast<QWidget*>(m_copy),
             static_cast<QWidget*>(m_export)})
        m_row->addWidget(item);

    connect(m_model, &ToolsBarModel::changed, this, &ToolsView::update);
    connect(m_model, &ToolsBarModel::refreshRequested, this, &ToolsView::refreshRequested);
    connect(m_model, &ToolsBarModel::cancelRequested, this, &ToolsView::cancelRequested);
    connect(m_filter, &TranscriptFilterDialog::wantsToShowChanged, this, &ToolsView::update);
    update();
    updateCopy();
}

ToolsView::~ToolsView() = default;

QToolButton* ToolsView::toolbarButton(const QString& objectName, const QString& symbol, const QString& text)
{
    auto* button = new Styles::StyledMenuButton(text, Styles::CustomToolbarButtonStyle{28}, this);
    button->setObjectName(objectName);
    button->setIcon(Styles::symbolIcon(symbol, style()));
    button->setIconSize(QSize(18, 18));
    button->setAccessibleName(text);
    return button;
}

void ToolsView::setSearchField(QWidget* field)
{
    if (m_search == field)
        return;
    if (m_search) {
        m_row->removeWidget(m_search);
        m_search->deleteLater();
    }
    m_search = field;
    if (field) {
        field->setParent(this);
        // The field takes most of the bar's free room, so a query and its
        // count are read whole and it grows with the window.
        m_row->insertWidget(m_row->indexOf(m_filter), field, 4);
    }
    update();
}

void ToolsView::setSidebarTogglesShown(bool shown)
{
    m_sidebarToggles = shown;
    update();
}

void ToolsView::update()
{
    const ToolsBar::Face face = m_model->face();
    const bool transcript = m_job->presentation() == Model::TranscribeJob::Presentation::transcript;

    m_refresh->setEnabled(face.refreshEnabled);
    m_refresh->setToolTip(ToolsBar::refreshHelp());
    for (QToolButton* toggle : {m_speakers, m_viewMode, m_properties})
        toggle->setEnabled(face.togglesEnabled);
    m_speakers->setVisible(m_sidebarToggles);
    m_properties->setVisible(m_sidebarToggles);
    m_speakers->setToolTip(ToolsBar::speakersHelp(face.togglesEnabled));
    m_properties->setToolTip(ToolsBar::propertiesHelp(face.togglesEnabled));
    m_viewMode->setToolTip(ToolsBar::viewModeHelp(face.togglesEnabled));
    m_viewMode->setChecked(transcript);
    m_viewMode->setAccessibleDescription(transcript ? tr("Switch to Reading view") : tr("Switch to Segements"));

    m_progress->setVisible(face.showsProgress || face.showsFailure);
    m_description->setText(face.description);
    m_percent->setVisible(face.percent.has_value());
    m_percent->setText(face.percent.value_or(QString()));
    m_eta->setVisible(face.eta.has_value());
    m_eta->setText(face.eta.value_or(QString()));
    m_ring->setVisible(face.showsProgress);
    m_ring->setProgress(face.progress);
    m_cancel->setVisible(face.showsCancel);

    if (m_search)
        m_search->setVisible(face.showsTranscriptTools);
    m_filter->setVisible(m_filter->wantsToShow());
    m_copy->setVisible(face.showsTranscriptTools);
    m_export->setVisible(face.showsTranscriptTools);
}

void ToolsView::updateCopy()
{
    const bool copied = m_model->showsCopied();
    m_copy->setIcon(
        Styles::symbolIcon(copied ? QStringLiteral("checkmark") : QStringLiteral("document.on.document"), style()));
    m_copy->setText(copied ? tr("Copied") : tr("Copy"));
    m_copy->setAccessibleName(m_copy->text());
}

} // namespace TranscriptView
