#include "Screens/Main/Views/MultitrackView/MixAndTranscribeView.h"

#include "Views/Components/Sheet.h"
#include "Screens/Main/Views/BatchTranscribeView/MediaDropArea.h"
#include "Screens/Main/Views/BatchTranscribeView/MediaListSheet.h"
#include "Screens/Main/Views/MultitrackView/MixRowDelegate.h"

#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Models/MixAndTranscribe.h"
#include "Screens/Main/Models/MixFilesModel.h"

#include <QComboBox>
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
    setMinimumWidth(MediaListSheet::minimumWidth);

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
    Sheet* sheet = MediaListSheet::makeSheet(view, nullptr, QStringLiteral("Mix & Transcribe"),
        QStringLiteral("mixAndTranscribeSheet"), main, &Model::Main::setMixAndTranscribeShown, parent);
    QObject::connect(view, &MixAndTranscribeView::finished, sheet, &QDialog::accept);
    sheet->show();
    return sheet;
}

void MixAndTranscribeView::presentWhileShown(Model::Main& main, Settings& settings, QWidget* parent)
{
    MediaListSheet::presentWhileShown(main, &Model::Main::mixAndTranscribeShownChanged,
        &Model::Main::mixAndTranscribeShown, parent,
        [&main, &settings, parent] { return present(main, settings, parent); });
}

QWidget* MixAndTranscribeView::makeBody()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    m_pages = MediaListSheet::makeListPages(
        *m_mix, m_rows, tr("Combine recordings from different speakers and transcribe"), QStringLiteral("mix"), body);
    m_pages.invite->setWordWrap(true);
    m_delegate = new MixRowDelegate(m_pages.list);
    m_pages.list->setItemDelegate(m_delegate);
    column->addWidget(m_pages.stack, 1);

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

    connect(m_alignment, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_mix->setTrailingAlignment(m_alignment->itemData(index).toBool()); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_mix->reset(); });
    connect(m_mixButton, &QPushButton::clicked, this, [this] { m_mix->mixAndTranscribe(); });
    connect(m_delegate, &MixRowDelegate::removeRequested, this, [this](const QUrl& url) { m_mix->remove(url); });
    return body;
}

void MixAndTranscribeView::update()
{
    m_pages.showCurrent(*m_mix);
    {
        const QSignalBlocker blocker(m_alignment);
        m_alignment->setCurrentIndex(m_mix->trailingAlignment() ? 1 : 0);
    }
    m_mixButton->setEnabled(m_mix->canMix());
    m_pages.list->viewport()->update();
}

void MixAndTranscribeView::handleDrop(const QMimeData* data)
{
    MediaListSheet::handleDrop(*data, *m_mix, this);
}
