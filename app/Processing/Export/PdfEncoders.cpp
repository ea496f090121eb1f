#include "Processing/Export/ExportSupport.h"
#include "Processing/Export/Exporter.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>

namespace {

// A4 portrait in points with 60-point margins; text blocks follow one
// another in the content area. Qt shapes the text, orders bidirectional
// runs, falls back to fonts that hold each script, breaks lines and pages,
// and embeds the fonts with their text maps.
class PdfDocument {
public:
    PdfDocument()
        : m_writer(&m_buffer)
    {
        // Fonts need the platform's font database, which exists only with a
        // graphical application object.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            throw Exporter::ExportError(
                QStringLiteral("The PDF could not be made: fonts are not available in this process."));
        m_buffer.open(QIODevice::WriteOnly);
        m_writer.setResolution(72);
        m_writer.setPageLayout(QPageLayout(
            QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(60, 60, 60, 60), QPageLayout::Point));
        m_document.setDocumentMargin(0);
        // Blocks run left to right from the left edge, whatever script a
        // text starts with; right-to-left runs inside them keep their order.
        QTextOption option = m_document.defaultTextOption();
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        m_document.setDefaultTextOption(option);
        m_document.documentLayout()->setPaintDevice(&m_writer);
        m_pageSize = QSizeF(m_writer.width(), m_writer.height());
        m_document.setPageSize(m_pageSize);
        m_cursor = QTextCursor(&m_document);
    }

    static QTextCharFormat style(qreal pointSize, bool bold, const QColor& colour)
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(pointSize);
        font.setBold(bold);
        QTextCharFormat format;
        format.setFont(font);
        format.setForeground(colour);
        return format;
    }

    void add(const QString& text, const QTextCharFormat& format)
    {
        // Plain text: line feeds become paragraph breaks, nothing else is markup.
        m_cursor.insertText(text, format);
    }

    QByteArray generate()
    {
        QPainter painter;
        if (!painter.begin(&m_writer))
            throw Exporter::ExportError(QStringLiteral("The PDF could not be made: its writer did not start."));
        const int pages = std::max(1, m_document.pageCount());
        for (int page = 0; page < pages; ++page) {
            if (page > 0 && !m_writer.newPage())
                throw Exporter::ExportError(QStringLiteral("The PDF could not be made: a page could not be added."));
            painter.save();
            const QRectF clip(0, page * m_pageSize.height(), m_pageSize.width(), m_pageSize.height());
            painter.translate(0, -clip.top());
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = clip;
            context.palette.setColor(QPalette::Text, Qt::black);
            m_document.documentLayout()->draw(&painter, context);
            painter.restore();
        }
        if (!painter.end())
            throw Exporter::ExportError(QStringLiteral("The PDF could not be made: it could not be finished."));
        m_buffer.close();
        if (m_buffer.data().isEmpty())
            throw Exporter::ExportError(QStringLiteral("The PDF could not be made: the writer produced nothing."));
        return m_buffer.data();
    }

private:
    QBuffer m_buffer;
    QPdfWriter m_writer;
    QTextDocument m_document;
    QTextCursor m_cursor;
    QSizeF m_pageSize;
};

const QString kClosingLine = QStringLiteral("\nTranscribed by Orvanta");

QString reportAndRethrow(const Exporter::ExportError& error)
{
    std::fprintf(stdout, "Error generating PDF: %s\n", error.what());
    std::fflush(stdout);
    throw error;
}

} // namespace

QString Exporter::encodePDF(
    const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings)
{
    try {
        PdfDocument document;
        const QTextCharFormat text = PdfDocument::style(11, false, Qt::black);
        const QTextCharFormat speaker = PdfDocument::style(11, true, Qt::black);
        const QTextCharFormat timestamp = PdfDocument::style(11, false, Qt::black);
        const QTextCharFormat title = PdfDocument::style(16, true, Qt::black);
        const QTextCharFormat watermark = PdfDocument::style(10, false, Qt::lightGray);

        if (settings.showProjectName)
            document.add(projectName + QLatin1String("\n\n"), title);
        ExportSupport::SpeakerRuns runs;
        for (const ExportableSegment& segment : segments) {
            if (settings.showSpeakerNames && runs.needsHeading(segment.tag))
                document.add(QLatin1Char('\n') + segment.tag + QLatin1String(":\n"), speaker);
            if (settings.showTimestamps) {
                document.add(timeText(segment, settings) + QStringLiteral(" \u2014 ") + wrapText(segment.text, settings)
                        + QLatin1Char('\n'),
                    timestamp);
            } else {
                document.add(wrapText(segment.text, settings) + QLatin1String("\n\n"), text);
            }
        }
        document.add(kClosingLine, watermark);
        return QString::fromLatin1(document.generate().toBase64());
    } catch (const ExportError& error) {
        return reportAndRethrow(error);
    }
}

QString Exporter::encodeFullTextPDF(const QString& fullText, const QString& projectName)
{
    try {
        PdfDocument document;
        document.add(projectName + QLatin1String("\n\n"), PdfDocument::style(16, true, Qt::black));
        document.add(ExportSupport::collapseDoubleLineFeeds(fullText), PdfDocument::style(11, false, Qt::black));
        document.add(kClosingLine, PdfDocument::style(10, false, Qt::lightGray));
        return QString::fromLatin1(document.generate().toBase64());
    } catch (const ExportError& error) {
        return reportAndRethrow(error);
    }
}
