#include "Processing/Export/ExportSupport.h"
#include "Processing/Export/Exporter.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <cstdio>

namespace {

// A named text style: its font and colour.
struct TextStyle {
    QFont font;
    QColor colour;
};

// A4 portrait in points with 60-point margins; text blocks follow one
// another in the content area, each line of a block a paragraph of its own.
// Qt shapes the text, orders bidirectional runs, falls back to fonts that
// hold each script and embeds the fonts with their text maps; lines and
// pages are broken here, and each paragraph is drawn as soon as it is laid
// out, so the work grows with the text alone.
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
        m_width = m_writer.width();
        m_height = m_writer.height();
        if (!m_painter.begin(&m_writer))
            throw Exporter::ExportError(QStringLiteral("The PDF could not be made: its writer did not start."));
    }

    static TextStyle style(qreal pointSize, bool bold, const QColor& colour)
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(pointSize);
        font.setBold(bold);
        // Ligatures ("fi", "fl", "ff") would reach the text layer as single
        // ligature characters, which searching and copying do not match:
        // scripts that read without shaping are drawn without it.
        font.setStyleStrategy(QFont::PreferNoShaping);
        return {font, colour};
    }

    // Plain text: line feeds (and carriage returns and paragraph
    // separators, which the layout would drop without a break) end
    // paragraphs, nothing else is markup.
    void add(const QString& text, const TextStyle& style)
    {
        QString normalised = ExportSupport::withoutNul(text);
        normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        normalised.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
        const QStringList paragraphs = normalised.split(QLatin1Char('\n'));
        // The text after a block's last line feed continues on the next
        // block's first line, as in a running document.
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            m_open.append({paragraphs.at(i), style});
            m_lastStyle = style;
            if (i + 1 < paragraphs.size())
                closeParagraph();
        }
    }

    QByteArray generate()
    {
        closeParagraph();
        if (!m_painter.end())
            throw Exporter::ExportError(QStringLiteral("The PDF could not be made: it could not be finished."));
        m_buffer.close();
        if (m_buffer.data().isEmpty())
            throw Exporter::ExportError(QStringLiteral("The PDF could not be made: the writer produced nothing."));
        return m_buffer.data();
    }

private:
    struct Piece {
        QString text;
        TextStyle style;
    };

    // Lays out the paragraph gathered so far and draws its lines, starting a
    // new page for a line that does not fit. The paragraph runs in the
    // direction of its first strong character and starts at that side.
    void closeParagraph()
    {
        // A paragraph takes the style of its first text; other styles
        // inside it are ranges of their own.
        m_open.removeIf([](const Piece& piece) { return piece.text.isEmpty(); });
        const TextStyle first = m_open.isEmpty() ? m_lastStyle : m_open.first().style;
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const Piece& piece : std::as_const(m_open)) {
            if (m_open.size() > 1) {
                QTextCharFormat format;
                format.setFont(piece.style.font);
                format.setForeground(piece.style.colour);
                formats.append({int(text.size()), int(piece.text.size()), format});
            }
            text += piece.text;
        }
        m_open.clear();

        QTextLayout layout(text, first.font, &m_writer);
        if (!formats.isEmpty())
            layout.setFormats(formats);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        const bool rightToLeft = text.isRightToLeft();
        option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        option.setAlignment((rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
        layout.setTextOption(option);
        // Lines are placed first (each on its page, at the page's own
        // height) and drawn once the layout is complete.
        QList<int> pages;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(m_width);
            if (m_y > 0 && m_y + line.height() > m_height) {
                ++m_placedPage;
                m_y = 0;
            }
            line.setPosition(QPointF(0, m_y));
            pages.append(m_placedPage);
            m_y += line.height();
        }
        layout.endLayout();
        m_painter.setPen(first.colour);
        for (int i = 0; i < layout.lineCount(); ++i) {
            while (m_drawnPage < pages.at(i)) {
                if (!m_writer.newPage())
                    throw Exporter::ExportError(
                        QStringLiteral("The PDF could not be made: a page could not be added."));
                ++m_drawnPage;
            }
            layout.lineAt(i).draw(&m_painter, QPointF(0, 0));
        }
    }

    QBuffer m_buffer;
    QPdfWriter m_writer;
    QPainter m_painter;
    qreal m_width = 0;
    qreal m_height = 0;
    qreal m_y = 0;
    int m_placedPage = 0;
    int m_drawnPage = 0;
    QList<Piece> m_open;
    // An empty paragraph is as high as the text of the block that ended it.
    TextStyle m_lastStyle;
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
        const TextStyle text = PdfDocument::style(11, false, Qt::black);
        const TextStyle speaker = PdfDocument::style(11, true, Qt::black);
        const TextStyle timestamp = PdfDocument::style(11, false, Qt::black);
        const TextStyle title = PdfDocument::style(16, true, Qt::black);
        const TextStyle watermark = PdfDocument::style(10, false, Qt::lightGray);

        if (settings.showProjectName)
            document.add(projectName + QLatin1String("\n\n"), title);
        const bool speakers = writesSpeakers(segments, settings);
        ExportSupport::SpeakerRuns runs;
        for (const ExportableSegment& segment : segments) {
            if (speakers && runs.needsHeading(segment.tag))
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
