#pragma once

#include <QByteArray>
#include <QWidget>

class QBuffer;
class QPdfDocument;
class QPdfView;

// Shows a PDF held in memory, one page at a time at its own size. A new
// document replaces the shown one only once it has loaded; bytes that are no
// readable PDF leave the shown document (or the empty view) as it was.
class PDFPreview : public QWidget {
    Q_OBJECT

public:
    explicit PDFPreview(QWidget* parent = nullptr);
    ~PDFPreview() override;

    void setPdfData(const QByteArray& data);

    QPdfView* view() const { return m_view; }
    // The document shown; null while none has loaded.
    QPdfDocument* document() const { return m_shown; }

Q_SIGNALS:
    // A new document is shown.
    void documentShown();

private:
    void pendingStatusChanged();
    void dropPending();

    QPdfView* m_view;
    QPdfDocument* m_shown = nullptr;
    QBuffer* m_shownBuffer = nullptr;
    QPdfDocument* m_pending = nullptr;
    QBuffer* m_pendingBuffer = nullptr;
};
