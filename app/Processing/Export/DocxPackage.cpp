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
bool xmlCarries(const QChar* c, const QChar* end)
{
    const char16_t u = c->unicode();
    if (c->isHighSurrogate() && c + 1 < end && (c + 1)->isLowSurrogate())
        return true;
    if (c->isSurrogate() || u == 0xFFFE || u == 0xFFFF)
        return false;
    return u >= 0x20 || u == '\t' || u == '\n' || u == '\r';
}

QString xmlSafe(const QString& text)
{
    // Most text holds nothing to leave out: it is kept as it is, uncopied.
    const QChar* const begin = text.constData();
    const QChar* const end = begin + text.size();
    const QChar* c = begin;
    while (c < end && xmlCarries(c, end))
        c += c->isHighSurrogate() && c + 1 < end && (c + 1)->isLowSurrogate() ? 2 : 1;
    if (c == end)
        return text;
    QString out;
    out.reserve(text.size());
    out.append(begin, c - begin);
    while (c < end) {
        const bool pair = c->isHighSurrogate() && c + 1 < end && (c + 1)->isLowSurrogate();
        if (xmlCarries(c, end))
            out.append(c, pair ? 2 : 1);
        c += pair ? 2 : 1;
    }
    return out;
}

struct RunStyle {
    bool bold = false;
    bool italic = false;
    int halfPoints = 0; // 0: the document's default size
    QString colour; // RRGGBB, empty for the default
};

// The document part, written straight as UTF-8: a transcript's tens of
// thousands of runs go through no stream writer, in the very form one writes
// them (elements in the "w" and "r" prefixes declared on the root, text
// escaped as character data, no formatting).
class DocumentWriter {
public:
    explicit DocumentWriter(QByteArray* out)
        : m_out(*out)
    {
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
        m_out += "<w:document xmlns:w=\"" + kW.toUtf8() + "\" xmlns:r=\"" + kR.toUtf8() + "\">";
        m_out += "<w:body>";
    }

    // A right-to-left paragraph (its first strong character is) runs and
    // aligns from the right.
    void startParagraph(bool rightToLeft = false)
    {
        m_out += "<w:p>";
        if (rightToLeft)
            m_out += "<w:pPr><w:bidi/></w:pPr>";
    }
    void endParagraph() { m_out += "</w:p>"; }

    void paragraph(const QString& text, const RunStyle& style)
    {
        startParagraph(text.isRightToLeft());
        run(text, style);
        endParagraph();
    }

    // Line feeds become line breaks and tabs tabs, inside one run.
    void run(const QString& text, const RunStyle& style)
    {
        m_out += "<w:r>";
        if (style.bold || style.italic || style.halfPoints > 0 || !style.colour.isEmpty()) {
            // Each property in both its forms: readers style right-to-left
            // and other complex-script text by the second alone.
            m_out += "<w:rPr>";
            if (style.bold)
                m_out += "<w:b/><w:bCs/>";
            if (style.italic)
                m_out += "<w:i/><w:iCs/>";
            if (!style.colour.isEmpty()) {
                m_out += "<w:color w:val=\"";
                appendEscaped(style.colour);
                m_out += "\"/>";
            }
            if (style.halfPoints > 0) {
                const QByteArray size = QByteArray::number(style.halfPoints);
                m_out += "<w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size + "\"/>";
            }
            m_out += "</w:rPr>";
        }
        QString normalised = xmlSafe(text);
        if (normalised.contains(QLatin1Char('\r'))) {
            normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        }
        const auto writeText = [&](qsizetype from, qsizetype to) {
            if (from == to)
                return;
            m_out += "<w:t xml:space=\"preserve\">";
            appendEscaped(QStringView(normalised).sliced(from, to - from));
            m_out += "</w:t>";
        };
        qsizetype from = 0;
        for (qsizetype i = 0; i < normalised.size(); ++i) {
            const QChar c = normalised.at(i);
            if (c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
                writeText(from, i);
                m_out += c == QLatin1Char('\n') ? "<w:br/>" : "<w:tab/>";
                from = i + 1;
            }
        }
        writeText(from, normalised.size());
        m_out += "</w:r>";
    }

    void hyperlink(const QString& relationshipId, const QString& text, const RunStyle& style)
    {
        m_out += "<w:hyperlink r:id=\"";
        appendEscaped(relationshipId);
        m_out += "\" w:history=\"1\">";
        run(text, style);
        m_out += "</w:hyperlink>";
    }

    void finish()
    {
        // The page of the Word-flavoured page: US Letter with one-inch margins.
        m_out += "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
                 "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\""
                 " w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
        m_out += "</w:body></w:document>\n";
    }

private:
    // Text that `xmlSafe` let through, with the characters markup would
    // read escaped, as in both character data and attribute values.
    void appendEscaped(QStringView text)
    {
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char* replacement = nullptr;
            switch (text.at(i).unicode()) {
            case u'<':
                replacement = "&lt;";
                break;
            case u'>':
                replacement = "&gt;";
                break;
            case u'&':
                replacement = "&amp;";
                break;
            case u'"':
                replacement = "&quot;";
                break;
            default:
                continue;
            }
            m_out += text.sliced(from, i - from).toUtf8();
            m_out += replacement;
            from = i + 1;
        }
        m_out += text.sliced(from).toUtf8();
    }

    QByteArray& m_out;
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
    writer.finish();

    return zipParts({
        {"[Content_Types].xml", contentTypes()},
        {"_rels/.rels", packageRelationships()},
        {"word/_rels/document.xml.rels", documentRelationships(watermarkAddress())},
        {"word/styles.xml", styles()},
        {"word/document.xml", document},
    });
}
