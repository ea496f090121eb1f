#include "Views/MainView/BatchTranscribeView/BatchTranscribeView.h"

#include "Views/Components/Sheet.h"
#include "Views/MainView/BatchTranscribeView/BatchFileRowDelegate.h"
#include "Views/MainView/BatchTranscribeView/MediaDropArea.h"
#include "Views/MainView/BatchTranscribeView/MessageBoxConflictAsker.h"
#include "Views/Styles/StyledButton.h"
#include "Views/Styles/Symbols.h"

#include "Models/Main/BatchFilesModel.h"
#include "Models/Main/BatchTranscribe.h"
#include "Models/Main/Main.h"
#include "Utilities/Handlers/Handlers.h"

#include <QCheckBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Model::BatchTranscribe;
using State = BatchTranscribe::BatchProcessState;

QFrame* groupBox(QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    box->setFrameShadow(QFrame::Sunken);
    return box;
}

} // namespace

BatchTranscribeView::BatchTranscribeView(
    Model::Main& main, Settings& settings, std::unique_ptr<BatchTranscribe> batch, QWidget* parent)
    : QWidget(parent)
    , m_main(&main)
{
    if (!batch) {
        BatchTranscribe::Services services;
        services.conflicts = std::make_shared<MessageBoxConflictAsker>(this);
        batch = std::make_unique<BatchTranscribe>(main, settings, services);
    }
    m_batch = std::move(batch);
    m_rows = new Model::BatchFilesModel(*m_batch, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_dropArea = new MediaDropArea(makeBody(), m_batch->alert(), this);
    layout->addWidget(m_dropArea);
    m_toolbar = makeToolbar();
    setMinimumWidth(550);

    connect(m_dropArea, &MediaDropArea::dropped, this, &BatchTranscribeView::handleDrop);
    for (const auto signal : {&BatchTranscribe::urlsChanged, &BatchTranscribe::batchStateChanged,
             &BatchTranscribe::exportChanged, &BatchTranscribe::skipExportChanged, &BatchTranscribe::runningChanged})
        connect(m_batch.get(), signal, this, &BatchTranscribeView::update);
    update();
}

BatchTranscribeView::~BatchTranscribeView()
{
    // The rows read the batch: they go first.
    delete m_rows;
    m_rows = nullptr;
}

Sheet* BatchTranscribeView::present(
    Model::Main& main, Settings& settings, QWidget* parent, std::unique_ptr<BatchTranscribe> batch)
{
    auto* view = new BatchTranscribeView(main, settings, std::move(batch));
    auto* sheet = new Sheet(view, view->toolbar(), true, QStringLiteral("Batch Transcribe"), parent);
    sheet->setObjectName(QStringLiteral("batchTranscribeSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setMinimumWidth(550);
    QPointer<Model::Main> model(&main);
    QObject::connect(sheet, &QDialog::finished, sheet, [model] {
        if (model)
            model->setBatchTranscribeShown(false);
    });
    sheet->show();
    return sheet;
}

void BatchTranscribeView::presentWhileShown(Model::Main& main, Settings& settings, QWidget* parent)
{
    auto shown = std::make_shared<QPointer<Sheet>>();
    QObject::connect(&main, &Model::Main::batchTranscribeShownChanged, parent, [&main, &settings, parent, shown] {
        if (main.batchTranscribeShown() && !*shown)
            *shown = present(main, settings, parent);
        else if (!main.batchTranscribeShown() && *shown && (*shown)->isVisible())
            (*shown)->reject();
    });
}

QWidget* BatchTranscribeView::makeBody()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    m_listStack = new QStackedWidget(body);
    // Nothing listed: the box inviting to add files.
    auto* empty = groupBox(m_listStack);
    empty->setFixedHeight(150);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* invite = new QLabel(tr("Transcribe files in batch"), empty);
    invite->setTextFormat(Qt::PlainText);
    invite->setAlignment(Qt::AlignCenter);
    invite->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(invite);
    emptyColumn->addSpacing(8);
    m_addFiles = new QPushButton(Styles::symbolIcon(QStringLiteral("plus"), style()), tr("Add files"), empty);
    m_addFiles->setObjectName(QStringLiteral("batchAddFilesButton"));
    m_addFiles->setToolTip(tr("Add files"));
    emptyColumn->addWidget(m_addFiles, 0, Qt::AlignCenter);
    emptyColumn->addStretch();
    m_listStack->addWidget(empty);

    auto* listed = new QWidget(m_listStack);
    auto* listColumn = new QVBoxLayout(listed);
    listColumn->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(listed);
    m_list->setObjectName(QStringLiteral("batchFileList"));
    m_list->setModel(m_rows);
    m_delegate = new BatchFileRowDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setMouseTracking(true);
    listColumn->addWidget(m_list, 1);
    m_addMoreFiles = new QPushButton(
        Styles::symbolIcon(QStringLiteral("plus.circle.fill"), style()), tr("Add more files"), listed);
    m_addMoreFiles->setObjectName(QStringLiteral("batchAddMoreFilesButton"));
    m_addMoreFiles->setToolTip(tr("Add more files"));
    m_addMoreFiles->setFlat(true);
    listColumn->addWidget(m_addMoreFiles, 0, Qt::AlignLeft);
    m_listStack->addWidget(listed);
    column->addWidget(m_listStack, 1);

    auto* buttons = new QHBoxLayout;
    m_exportToggle = new QCheckBox(tr("Export all transcripts after completion"), body);
    m_exportToggle->setObjectName(QStringLiteral("batchExportToggle"));
    buttons->addWidget(m_exportToggle);
    buttons->addStretch();
    m_reset = new QPushButton(tr("Reset"), body);
    m_reset->setObjectName(QStringLiteral("batchResetButton"));
    buttons->addWidget(m_reset);
    m_transcribe = new QPushButton(tr("Batch Transcribe"), body);
    m_transcribe->setObjectName(QStringLiteral("batchTranscribeButton"));
    m_transcribe->setDefault(true);
    buttons->addWidget(m_transcribe);
    m_cancel = new Styles::StyledButton(tr("Cancel"), Styles::CustomRedButtonStyle{}, body);
    m_cancel->setObjectName(QStringLiteral("batchCancelButton"));
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);

    connect(m_addFiles, &QPushButton::clicked, this, [this] { m_batch->addFilesFromPanel(); });
    connect(m_addMoreFiles, &QPushButton::clicked, this, [this] { m_batch->addFilesFromPanel(); });
    connect(m_exportToggle, &QCheckBox::toggled, this, [this](bool on) { m_batch->setSkipExport(!on); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_batch->reset(); });
    connect(m_transcribe, &QPushButton::clicked, this, [this] { m_batch->transcribe(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_batch->cancel(); });
    connect(
        m_delegate, &BatchFileRowDelegate::removeRequested, this, [this](const QUrl& url) { m_batch->remove(url); });
    connect(m_delegate, &BatchFileRowDelegate::saveRequested, this,
        [this](const QUrl& url) { m_batch->saveIndividualTranscript(m_batch->job(url), url); });
    return body;
}

QWidget* BatchTranscribeView::makeToolbar()
{
    auto* toolbar = new QWidget;
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    m_formatSelector = new QToolButton(toolbar);
    m_formatSelector->setObjectName(QStringLiteral("batchFormatMenu"));
    m_formatSelector->setPopupMode(QToolButton::InstantPopup);
    m_formatSelector->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_formatSelector->setFixedHeight(28);
    auto* menu = new QMenu(m_formatSelector);
    for (const auto type : {BatchTranscribe::ExportType::plain, BatchTranscribe::ExportType::segments,
             BatchTranscribe::ExportType::subtitles}) {
        QMenu* submenu = menu->addMenu(Model::BatchExport::displayName(type));
        for (const Exporter::Format format : Model::BatchExport::formats(type)) {
            QAction* action = submenu->addAction(QStringLiteral(".") + Exporter::ext(format));
            connect(action, &QAction::triggered, this, [this, type, format] { m_batch->selectExport(type, format); });
        }
    }
    m_formatSelector->setMenu(menu);
    m_selectorOpacity = new QGraphicsOpacityEffect(m_formatSelector);
    m_formatSelector->setGraphicsEffect(m_selectorOpacity);
    row->addWidget(m_formatSelector);
    return toolbar;
}

void BatchTranscribeView::update()
{
    const State state = m_batch->batchState();
    const bool inProgress = state == State::inProgress;
    m_listStack->setCurrentIndex(m_batch->urls().isEmpty() ? 0 : 1);
    m_addFiles->setEnabled(!inProgress);
    m_addMoreFiles->setVisible(state == State::initial);
    {
        const QSignalBlocker blocker(m_exportToggle);
        m_exportToggle->setChecked(!m_batch->skipExport());
    }
    m_exportToggle->setEnabled(!inProgress);
    // A cancelled run that still ends its file keeps "Reset" and "Batch
    // Transcribe" off until it has ended.
    m_reset->setEnabled(!m_batch->isRunning());
    m_transcribe->setVisible(!inProgress);
    m_transcribe->setEnabled(m_batch->canTranscribe());
    m_cancel->setVisible(inProgress);
    m_formatSelector->setText(m_batch->exportMenuLabel() + QStringLiteral("  ▾"));
    m_formatSelector->setEnabled(!inProgress);
    m_selectorOpacity->setOpacity(inProgress ? 0.5 : 1.0);
}

void BatchTranscribeView::handleDrop(const QMimeData* data)
{
    // One result per item: its first usable address, or one failure.
    Handlers::handle(
        Handlers::providers(*data), true, this, [this](const QUrl& url) { m_batch->dropped(url); },
        [this](Handlers::Errors) { m_batch->dropFailed(); });
}

void BatchTranscribeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_handedOver) {
        // Items dropped on the main window land here once.
        m_handedOver = true;
        m_batch->takeDroppedItems();
    }
}
