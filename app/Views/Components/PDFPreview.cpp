#include "Views/Components/PDFPreview.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

PDFPreview::PDFPreview(QWidget* parent)
    : QWidget(parent)
    , m_view(new QPdfView(this))
{
    m_view->setPageMode(QPdfView::PageMode::SinglePage);
    m_view->setZoomMode(QPdfView::ZoomMode::Custom);
    m_view->setZoomFactor(1.0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

PDFPreview::~PDFPreview()
{
    // The view lets go of its document before the document goes.
    m_view->setDocument(nullptr);
}

void PDFPreview::setPdfData(const QByteArray& data)
{
    dropPending();
    if (data.isEmpty())
        return;
    // The document reads from the buffer for as long as it lives.
    m_pendingBuffer = new QBuffer(this);
    m_pendingBuffer->setData(data);
    m_pendingBuffer->open(QIODevice::ReadOnly);
    m_pending = new QPdfDocument(this);
    connect(m_pending, &QPdfDocument::statusChanged, this, &PDFPreview::pendingStatusChanged);
    m_pending->load(m_pendingBuffer);
    if (m_pending)
        pendingStatusChanged();
}

void PDFPreview::pendingStatusChanged()
{
    if (!m_pending)
        return;
    switch (m_pending->status()) {
    case QPdfDocument::Status::Ready: {
        if (m_pending->pageCount() <= 0) {
            dropPending();
            return;
        }
        QPdfDocument* previous = m_shown;
        QBuffer* previousBuffer = m_shownBuffer;
        m_shown = m_pending;
        m_shownBuffer = m_pendingBuffer;
        m_pending = nullptr;
        m_pendingBuffer = nullptr;
        disconnect(m_shown, &QPdfDocument::statusChanged, this, &PDFPreview::pendingStatusChanged);
        m_view->setDocument(m_shown);
        if (previous)
            previous->deleteLater();
        if (previousBuffer)
            previousBuffer->deleteLater();
        Q_EMIT documentShown();
        return;
    }
    case QPdfDocument::Status::Error:
        dropPending();
        return;
    default:
        return;
    }
}

void PDFPreview::dropPending()
{
    if (m_pending) {
        disconnect(m_pending, nullptr, this, nullptr);
        m_pending->deleteLater();
        m_pending = nullptr;
    }
    if (m_pendingBuffer) {
        m_pendingBuffer->deleteLater();
        m_pendingBuffer = nullptr;
    }
}
