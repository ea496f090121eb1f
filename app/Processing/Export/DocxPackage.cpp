#include "Processing/Export/ExportSupport.h"
#include "Processing/Export/Exporter.h"

#include <QXmlStreamWriter>

#include <zip.h>

#include <memory>
#include <vector>

// A word-processing document is a ZIP package of XML parts; readers expect
// one under .docx. This builds the smallest package that holds the page's
// structure: the content types, the package and document relationships
// (styles and the closing line's link), the styles and the document.

namespace {

const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kR = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kRelationships = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kLinkId = QStringLiteral("rIdWatermarkLink");

// XML 1.0 cannot carry most control characters, lone surrogates or the two
// non-characters U+FFFE and U+FFFF: they are left out.
QString xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            continue;
        out += c;
    }
    return out;
}

struct RunStyle {
    bool bold = false;
    bool italic = false;
    int halfPoints = 0; // 0: the document's default size
    QString colour; // RRGGBB, empty for the default
};

class DocumentWriter {
public:
    explicit DocumentWriter(QByteArray* out)
        : m_xml(out)
    {
        m_xml.setAutoFormatting(false);
        m_xml.writeStartDocument(QStringLiteral("1.0"), true);
        m_xml.writeNamespace(kW, QStringLiteral("w"));
        m_xml.writeNamespace(kR, QStringLiteral("r"));
        m_xml.writeStartElement(kW, QStringLiteral("document"));
        m_xml.writeStartElement(kW, QStringLiteral("body"));
    }

    // A right-to-left paragraph (its first strong character is) runs and
    // aligns from the right.
    void startParagraph(bool rightToLeft = false)
    {
        m_xml.writeStartElement(kW, QStringLiteral("p"));
        if (rightToLeft) {
            m_xml.writeStartElement(kW, QStringLiteral("pPr"));
            m_xml.writeEmptyElement(kW, QStringLiteral("bidi"));
            m_xml.writeEndElement();
        }
    }
    void endParagraph() { m_xml.writeEndElement(); }

    void paragraph(const QString& text, const RunStyle& style)
    {
        startParagraph(text.isRightToLeft());
        run(text, style);
        endParagraph();
    }

    // Line feeds become line breaks and tabs tabs, inside one run.
    void run(const QString& text, const RunStyle& style)
    {
        m_xml.writeStartElement(kW, QStringLiteral("r"));
        if (style.bold || style.italic || style.halfPoints > 0 || !style.colour.isEmpty()) {
            // Each property in both its forms: readers style right-to-left
            // and other complex-script text by the second alone.
            m_xml.writeStartElement(kW, QStringLiteral("rPr"));
            if (style.bold) {
                m_xml.writeEmptyElement(kW, QStringLiteral("b"));
                m_xml.writeEmptyElement(kW, QStringLiteral("bCs"));
            }
            if (style.italic) {
                m_xml.writeEmptyElement(kW, QStringLiteral("i"));
                m_xml.writeEmptyElement(kW, QStringLiteral("iCs"));
            }
            if (!style.colour.isEmpty()) {
                m_xml.writeEmptyElement(kW, QStringLiteral("color"));
                m_xml.writeAttribute(kW, QStringLiteral("val"), style.colour);
            }
            if (style.halfPoints > 0) {
                for (const char* size : {"sz", "szCs"}) {
                    m_xml.writeEmptyElement(kW, QString::fromLatin1(size));
                    m_xml.writeAttribute(kW, QStringLiteral("val"), QString::number(style.halfPoints));
                }
            }
            m_xml.writeEndElement();
        }
        QString normalised = xmlSafe(text);
        normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QString pending;
        const auto writeText = [&] {
            if (pending.isEmpty())
                return;
            m_xml.writeStartElement(kW, QStringLiteral("t"));
            m_xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            m_xml.writeCharacters(pending);
            m_xml.writeEndElement();
            pending.clear();
        };
        for (const QChar c : normalised) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
                writeText();
                m_xml.writeEmptyElement(kW, c == QLatin1Char('\n') ? QStringLiteral("br") : QStringLiteral("tab"));
            } else {
                pending += c;
            }
        }
        writeText();
        m_xml.writeEndElement();
    }

    void hyperlink(const QString& relationshipId, const QString& text, const RunStyle& style)
    {
        m_xml.writeStartElement(kW, QStringLiteral("hyperlink"));
        m_xml.writeAttribute(kR, QStringLiteral("id"), relationshipId);
        m_xml.writeAttribute(kW, QStringLiteral("history"), QStringLiteral("1"));
        run(text, style);
        m_xml.writeEndElement();
    }

    bool finish()
    {
        // The page of the Word-flavoured page: US Letter with one-inch margins.
        m_xml.writeStartElement(kW, QStringLiteral("sectPr"));
        m_xml.writeEmptyElement(kW, QStringLiteral("pgSz"));
        m_xml.writeAttribute(kW, QStringLiteral("w"), QStringLiteral("12240"));
        m_xml.writeAttribute(kW, QStringLiteral("h"), QStringLiteral("15840"));
        m_xml.writeEmptyElement(kW, QStringLiteral("pgMar"));
        for (const char* side : {"top", "right", "bottom", "left"})
            m_xml.writeAttribute(kW, QString::fromLatin1(side), QStringLiteral("1440"));
        for (const char* side : {"header", "footer"})
            m_xml.writeAttribute(kW, QString::fromLatin1(side), QStringLiteral("720"));
        m_xml.writeAttribute(kW, QStringLiteral("gutter"), QStringLiteral("0"));
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
        return !m_xml.hasError();
    }

private:
    QXmlStreamWriter m_xml;
};

QByteArray contentTypes()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "</Types>");
}

QByteArray packageRelationships()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/>"
        "</Relationships>");
}

QByteArray documentRelationships(const QString& linkTarget)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeDefaultNamespace(kRelationships);
    xml.writeStartElement(kRelationships, QStringLiteral("Relationships"));
    xml.writeEmptyElement(kRelationships, QStringLiteral("Relationship"));
    xml.writeAttribute(QStringLiteral("Id"), QStringLiteral("rId1"));
    xml.writeAttribute(QStringLiteral("Type"), kR + QStringLiteral("/styles"));
    xml.writeAttribute(QStringLiteral("Target"), QStringLiteral("styles.xml"));
    xml.writeEmptyElement(kRelationships, QStringLiteral("Relationship"));
    xml.writeAttribute(QStringLiteral("Id"), kLinkId);
    xml.writeAttribute(QStringLiteral("Type"), kR + QStringLiteral("/hyperlink"));
    xml.writeAttribute(QStringLiteral("Target"), xmlSafe(linkTarget));
    xml.writeAttribute(QStringLiteral("TargetMode"), QStringLiteral("External"));
    xml.writeEndDocument();
    return out;
}

QByteArray styles()
{
    // The page's body font: Calibri at 11 points.
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:docDefaults><w:rPrDefault><w:rPr>"
        "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/>"
        "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
        "</w:rPr></w:rPrDefault>"
        "<w:pPrDefault><w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "</w:styles>");
}

struct ZipDeleter {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct SourceDeleter {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

[[noreturn]] void fail(const QString& what)
{
    throw Exporter::ExportError(QStringLiteral("The Word document could not be made: %1.").arg(what));
}

QByteArray zipParts(const std::vector<std::pair<const char*, QByteArray>>& parts)
{
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceDeleter> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        fail(QString::fromUtf8(zip_error_strerror(&error)));
    std::unique_ptr<zip_t, ZipDeleter> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive)
        fail(QString::fromUtf8(zip_error_strerror(&error)));
    // The archive took a reference to the buffer; this one keeps it for
    // reading the result after the archive is closed.
    zip_source_keep(buffer.get());
    for (const auto& [name, data] : parts) {
        zip_source_t* entry = zip_source_buffer(archive.get(), data.constData(), zip_uint64_t(data.size()), 0);
        if (!entry)
            fail(QString::fromUtf8(zip_strerror(archive.get())));
        if (zip_file_add(archive.get(), name, entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(entry);
            fail(QString::fromUtf8(zip_strerror(archive.get())));
        }
    }
    if (zip_close(archive.get()) < 0)
        fail(QString::fromUtf8(zip_strerror(archive.get())));
    archive.release(); // closed and freed by zip_close

    zip_source_t* source = buffer.get();
    if (zip_source_open(source) < 0)
        fail(QString::fromUtf8(zip_error_strerror(zip_source_error(source))));
    QByteArray out;
    if (zip_source_seek(source, 0, SEEK_END) == 0) {
        const zip_int64_t size = zip_source_tell(source);
        if (size > 0 && zip_source_seek(source, 0, SEEK_SET) == 0) {
            out.resize(qsizetype(size));
            if (zip_source_read(source, out.data(), zip_uint64_t(size)) != size)
                out.clear();
        }
    }
    zip_source_close(source);
    if (out.isEmpty())
        fail(QStringLiteral("the package could not be read back"));
    return out;
}

} // namespace

QByteArray Exporter::encodeDocxPackage(
    const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings)
{
    QByteArray document;
    DocumentWriter writer(&document);
    if (settings.showProjectName)
        writer.paragraph(projectName, {.bold = true, .halfPoints = 24});
    const bool speakers = writesSpeakers(segments, settings);
    ExportSupport::SpeakerRuns runs;
    for (const ExportableSegment& segment : segments) {
        if (speakers && runs.needsHeading(segment.tag))
            writer.paragraph(segment.tag + QLatin1Char(':'), {.bold = true});
        writer.startParagraph(segment.text.isRightToLeft());
        if (settings.showTimestamps)
            writer.run(timeText(segment, settings) + QStringLiteral(" \u2014 "), {.italic = true});
        writer.run(segment.text, {});
        writer.endParagraph();
    }
    writer.startParagraph();
    const RunStyle watermark{.halfPoints = 16, .colour = QStringLiteral("666666")};
    writer.run(QStringLiteral("Transcribed by "), watermark);
    writer.hyperlink(kLinkId, QStringLiteral("Orvanta"), {.halfPoints = 16, .colour = QStringLiteral("999999")});
    writer.endParagraph();
    if (!writer.finish())
        fail(QStringLiteral("its text could not be written"));

    return zipParts({
        {"[Content_Types].xml", contentTypes()},
        {"_rels/.rels", packageRelationships()},
        {"word/_rels/document.xml.rels", documentRelationships(watermarkAddress())},
        {"word/styles.xml", styles()},
        {"word/document.xml", document},
    });
}
