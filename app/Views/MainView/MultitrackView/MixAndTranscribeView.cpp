#include "Views/MainView/MultitrackView/MixAndTranscribeView.h"

#include "Views/Components/Sheet.h"
#include "Views/MainView/BatchTranscribeView/MediaDropArea.h"
#include "Views/MainView/MultitrackView/MixRowDelegate.h"
#include "Views/Styles/Symbols.h"

#include "Models/Main/Main.h"
#include "Models/Main/MixAndTranscribe.h"
#include "Models/Main/MixFilesModel.h"
#include "Utilities/Handlers/Handlers.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

MixAndTranscribeView::MixAndTranscribeView(
    Model::Main& main, Settings& settings, std::unique_ptr<Model::MixAndTranscribe> mix, QWidget* parent)
    : QWidget(parent)
    , m_mix(mix ? std::move(mix) : std::make_unique<Model::MixAndTranscribe>(main, settings))
{
    m_rows = new Model::MixFilesModel(*m_mix, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_dropArea = new MediaDropArea(makeBody(), m_mix->alert(), this);
    layout->addWidget(m_dropArea);
    setMinimumWidth(550);

    connect(m_dropArea, &MediaDropArea::dropped, this, &MixAndTranscribeView::handleDrop);
    connect(m_mix.get(), &Model::MixAndTranscribe::urlsChanged, this, &MixAndTranscribeView::update);
    connect(m_mix.get(), &Model::MixAndTranscribe::creatingChanged, this, &MixAndTranscribeView::update);
    connect(m_mix.get(), &Model::MixAndTranscribe::trailingAlignmentChanged, this, &MixAndTranscribeView::update);
    connect(m_mix.get(), &Model::MixAndTranscribe::finished, this, &MixAndTranscribeView::finished);
    update();
}

MixAndTranscribeView::~MixAndTranscribeView()
{
    delete m_rows;
    m_rows = nullptr;
}

Sheet* MixAndTranscribeView::present(
    Model::Main& main, Settings& settings, QWidget* parent, std::unique_ptr<Model::MixAndTranscribe> mix)
{
    auto* view = new MixAndTranscribeView(main, settings, std::move(mix));
    auto* sheet = new Sheet(view, nullptr, true, QStringLiteral("Mix & Transcribe"), parent);
    sheet->setObjectName(QStringLiteral("mixAndTranscribeSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setMinimumWidth(550);
    QObject::connect(view, &MixAndTranscribeView::finished, sheet, &QDialog::accept);
    QPointer<Model::Main> model(&main);
    QObject::connect(sheet, &QDialog::finished, sheet, [model] {
        if (model)
            model->setMixAndTranscribeShown(false);
    });
    sheet->show();
    return sheet;
}

void MixAndTranscribeView::presentWhileShown(Model::Main& main, Settings& settings, QWidget* parent)
{
    auto shown = std::make_shared<QPointer<Sheet>>();
    QObject::connect(&main, &Model::Main::mixAndTranscribeShownChanged, parent, [&main, &settings, parent, shown] {
        if (main.mixAndTranscribeShown() && !*shown)
            *shown = present(main, settings, parent);
        else if (!main.mixAndTranscribeShown() && *shown && (*shown)->isVisible())
            (*shown)->reject();
    });
}

QWidget* MixAndTranscribeView::makeBody()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    m_listStack = new QStackedWidget(body);
    auto* empty = new QFrame(m_listStack);
    empty->setFrameShape(QFrame::StyledPanel);
    empty->setFixedHeight(150);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto* invite = new QLabel(tr("Combine recordings from different speakers and transcribe"), empty);
    invite->setTextFormat(Qt::PlainText);
    invite->setAlignment(Qt::AlignCenter);
    invite->setWordWrap(true);
    invite->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(invite);
    emptyColumn->addSpacing(8);
    m_addFiles = new QPushButton(Styles::symbolIcon(QStringLiteral("plus"), style()), tr("Add files"), empty);
    m_addFiles->setObjectName(QStringLiteral("mixAddFilesButton"));
    m_addFiles->setToolTip(tr("Add files"));
    emptyColumn->addWidget(m_addFiles, 0, Qt::AlignCenter);
    emptyColumn->addStretch();
    m_listStack->addWidget(empty);

    auto* listed = new QWidget(m_listStack);
    auto* listColumn = new QVBoxLayout(listed);
    listColumn->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(listed);
    m_list->setObjectName(QStringLiteral("mixFileList"));
    m_list->setModel(m_rows);
    m_delegate = new MixRowDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    listColumn->addWidget(m_list, 1);
    m_addMoreFiles = new QPushButton(
        Styles::symbolIcon(QStringLiteral("plus.circle.fill"), style()), tr("Add more files"), listed);
    m_addMoreFiles->setObjectName(QStringLiteral("mixAddMoreFilesButton"));
    m_addMoreFiles->setToolTip(tr("Add more files"));
    m_addMoreFiles->setFlat(true);
    listColumn->addWidget(m_addMoreFiles, 0, Qt::AlignLeft);
    m_listStack->addWidget(listed);
    column->addWidget(m_listStack, 1);

    auto* row = new QHBoxLayout;
    auto* alignLabel = new QLabel(tr("Align files by"), body);
    row->addWidget(alignLabel);
    m_alignment = new QComboBox(body);
    m_alignment->setObjectName(QStringLiteral("mixAlignment"));
    m_alignment->addItem(tr("start"), false);
    m_alignment->addItem(tr("finish"), true);
    alignLabel->setBuddy(m_alignment);
    row->addWidget(m_alignment);
    row->addStretch();
    m_reset = new QPushButton(tr("Reset"), body);
    m_reset->setObjectName(QStringLiteral("mixResetButton"));
    row->addWidget(m_reset);
    m_mixButton = new QPushButton(tr("Mix & Transcribe"), body);
    m_mixButton->setObjectName(QStringLiteral("mixAndTranscribeButton"));
    m_mixButton->setDefault(true);
    row->addWidget(m_mixButton);
    column->addLayout(row);

    connect(m_addFiles, &QPushButton::clicked, this, [this] { m_mix->addFilesFromPanel(); });
    connect(m_addMoreFiles, &QPushButton::clicked, this, [this] { m_mix->addFilesFromPanel(); });
    connect(m_alignment, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_mix->setTrailingAlignment(m_alignment->itemData(index).toBool()); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_mix->reset(); });
    connect(m_mixButton, &QPushButton::clicked, this, [this] { m_mix->mixAndTranscribe(); });
    connect(m_delegate, &MixRowDelegate::removeRequested, this, [this](const QUrl& url) { m_mix->remove(url); });
    return body;
}

void MixAndTranscribeView::update()
{
    m_listStack->setCurrentIndex(m_mix->urls().isEmpty() ? 0 : 1);
    {
        const QSignalBlocker blocker(m_alignment);
        m_alignment->setCurrentIndex(m_mix->trailingAlignment() ? 1 : 0);
    }
    m_mixButton->setEnabled(m_mix->canMix());
    m_list->viewport()->update();
}

void MixAndTranscribeView::handleDrop(const QMimeData* data)
{
    // One result per item: its first usable address, or one failure.
    Handlers::handle(
        Handlers::providers(*data), true, this, [this](const QUrl& url) { m_mix->dropped(url); },
        [this](Handlers::Errors) { m_mix->dropFailed(); });
}
