/*
 * Puts the batch sheet's content together around one batch object and keeps the widgets in step
 * with it. Clicks, menu picks and the row delegate's requests call into the batch; its change
 * signals come back to a single `update`, which rereads the whole state instead of tracking what
 * changed. `present` wraps a view in a sheet, and `presentWhileShown` ties that to a flag of the
 * interface model. The constructor sets up the batch, the row model, the body and the toolbar in
 * that order, as each step uses the ones before.
 */
#include "Screens/Main/Views/BatchTranscribeView/BatchTranscribeView.h"

#include "Views/Components/Sheet.h"
#include "Screens/Main/Views/BatchTranscribeView/BatchFileRowDelegate.h"
#include "Screens/Main/Views/BatchTranscribeView/MediaDropArea.h"
#include "Screens/Main/Views/BatchTranscribeView/MediaListSheet.h"
#include "Screens/Main/Views/BatchTranscribeView/MessageBoxConflictAsker.h"
#include "Views/Styles/StyledButton.h"

#include "Screens/Main/Models/BatchFilesModel.h"
#include "Screens/Main/Models/BatchTranscribe.h"
#include "Screens/Main/Models/Main.h"

#include <QCheckBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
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

} // namespace

// `batch` may be null. `update` touches widgets from both the body and the toolbar, so it may
// first run once both are made.
BatchTranscribeView::BatchTranscribeView(
    Model::Main& main, Settings& settings, std::unique_ptr<BatchTranscribe> batch, QWidget* parent)
    : QWidget(parent)
    , m_main(&main)
{
    // The asker gets this view as parent, so its question opens over the batch window.
    if (!batch) {
        BatchTranscribe::Services services;
        services.conflicts = std::make_shared<MessageBoxConflictAsker>(this);
        batch = std::make_unique<BatchTranscribe>(main, settings, services);
    }
    // Has to precede `makeBody`, which dereferences `m_batch` and hands `m_rows` to the list.
    m_batch = std::move(batch);
    m_rows = new Model::BatchFilesModel(*m_batch, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The body is built first and has no parent until the drop area's layout adopts it.
    m_dropArea = new MediaDropArea(makeBody(), m_batch->alert(), this);
    layout->addWidget(m_dropArea);
    // Not added to this layout: `present` passes it on to the sheet.
    m_toolbar = makeToolbar();
    setMinimumWidth(MediaListSheet::minimumWidth);

    connect(m_dropArea, &MediaDropArea::dropped, this, &BatchTranscribeView::handleDrop);
    // The private `update` hides the overloads of QWidget::update, so its address is unambiguous
    // here.
    connect(m_batch.get(), &BatchTranscribe::urlsChanged, this, &BatchTranscribeView::update);
    for (const auto signal : {&BatchTranscribe::batchStateChanged, &BatchTranscribe::exportChanged,
             &BatchTranscribe::skipExportChanged, &BatchTranscribe::runningChanged})
        connect(m_batch.get(), signal, this, &BatchTranscribeView::update);
    // Nothing has been signalled yet, so the first state is read by hand.
    update();
}

// Members are destroyed before QWidget's destructor deletes the children, so a row model left to
// its parent would outlive `m_batch`.
BatchTranscribeView::~BatchTranscribeView()
{
    // The rows read the batch: they go first.
    delete m_rows;
    m_rows = nullptr;
}

Sheet* BatchTranscribeView::present(
    Model::Main& main, Settings& settings, QWidget* parent, std::unique_ptr<BatchTranscribe> batch)
{
    // Built without a parent, since the sheet takes it as content. A null `batch` makes the
    // constructor create one.
    auto* view = new BatchTranscribeView(main, settings, std::move(batch));
    Sheet* sheet = MediaListSheet::makeSheet(view, view->toolbar(), QStringLiteral("Batch Transcribe"),
        QStringLiteral("batchTranscribeSheet"), main, &Model::Main::setBatchTranscribeShown, parent);
    // Does not block: the caller gets the sheet while it is open. The pointer is good only until
    // the sheet closes and deletes itself, so keep it in a QPointer.
    sheet->show();
    return sheet;
}

// No batch is passed on, so each opening starts with a new one. `settings` is held by reference
// and must live as long as `main` and `parent` both do.
void BatchTranscribeView::presentWhileShown(Model::Main& main, Settings& settings, QWidget* parent)
{
    MediaListSheet::presentWhileShown(main, &Model::Main::batchTranscribeShownChanged,
        &Model::Main::batchTranscribeShown, parent,
        [&main, &settings, parent] { return present(main, settings, parent); });
}

// Needs `m_batch` and `m_rows`, and returns a widget without a parent for the caller to place.
QWidget* BatchTranscribeView::makeBody()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    m_pages = MediaListSheet::makeListPages(
        *m_batch, m_rows, tr("Transcribe files in batch"), QStringLiteral("batch"), body);
    m_pages.emptyBox->setFrameShadow(QFrame::Sunken);
    // A view does not own its delegate, so the list is made its parent.
    m_delegate = new BatchFileRowDelegate(m_pages.list);
    m_pages.list->setItemDelegate(m_delegate);
    column->addWidget(m_pages.stack, 1);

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

    // The box says "export" while the batch stores "skip", hence the negation here and in
    // `update`: ticking the box calls `setSkipExport(false)`.
    connect(m_exportToggle, &QCheckBox::toggled, this, [this](bool on) { m_batch->setSkipExport(!on); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_batch->reset(); });
    connect(m_transcribe, &QPushButton::clicked, this, [this] { m_batch->transcribe(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_batch->cancel(); });
    connect(
        m_delegate, &BatchFileRowDelegate::removeRequested, this, [this](const QUrl& url) { m_batch->remove(url); });
    // The job is looked up at the click, not when the row was painted.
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
    // `setMenu` does not take ownership; the button as parent does.
    auto* menu = new QMenu(m_formatSelector);
    for (const auto type : {BatchTranscribe::ExportType::plain, BatchTranscribe::ExportType::segments,
             BatchTranscribe::ExportType::subtitles}) {
        QMenu* submenu = menu->addMenu(Model::BatchExport::displayName(type));
        for (const Exporter::Format format : Model::BatchExport::formats(type)) {
            QAction* action = submenu->addAction(QStringLiteral(".") + Exporter::ext(format));
            // `type` and `format` are captured by value because the loop variables are gone when
            // the action fires.
            connect(action, &QAction::triggered, this, [this, type, format] { m_batch->selectExport(type, format); });
        }
    }
    m_formatSelector->setMenu(menu);
    m_selectorOpacity = new QGraphicsOpacityEffect(m_formatSelector);
    m_formatSelector->setGraphicsEffect(m_selectorOpacity);
    row->addWidget(m_formatSelector);
    return toolbar;
}

// Can run at any time and any number of times, as it derives every widget's state from the batch
// alone.
void BatchTranscribeView::update()
{
    const State state = m_batch->batchState();
    const bool inProgress = state == State::inProgress;
    m_pages.showCurrent(*m_batch);
    m_pages.addFiles->setEnabled(!inProgress);
    m_pages.addMoreFiles->setVisible(state == State::initial);
    {
        // `setChecked` emits `toggled`, which would write the value back into the batch in the
        // middle of its own change signal.
        const QSignalBlocker blocker(m_exportToggle);
        m_exportToggle->setChecked(!m_batch->skipExport());
    }
    m_exportToggle->setEnabled(!inProgress);
    // A cancelled run that still ends its file keeps "Reset" and "Batch
    // Transcribe" off until it has ended.
    m_reset->setEnabled(!m_batch->isRunning());
    // "Batch Transcribe" and "Cancel" share one place: exactly one of them is visible in any
    // state.
    m_transcribe->setVisible(!inProgress);
    m_transcribe->setEnabled(m_batch->canTranscribe());
    m_cancel->setVisible(inProgress);
    m_formatSelector->setText(m_batch->exportMenuLabel() + QStringLiteral("  ▾"));
    m_formatSelector->setEnabled(!inProgress);
    m_selectorOpacity->setOpacity(inProgress ? 0.5 : 1.0);
}

// `data` must not be null. The drop area checks that before it emits.
void BatchTranscribeView::handleDrop(const QMimeData* data)
{
    MediaListSheet::handleDrop(*data, *m_batch, this);
}

void BatchTranscribeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once. The flag is set before the items are taken, so a show
    // event in between would not take them again.
    if (!m_handedOver) {
        // Items dropped on the main window land here once.
        m_handedOver = true;
        m_batch->takeDroppedItems();
    }
}
