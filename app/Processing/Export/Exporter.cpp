/*
 * Holds the exporter's front end and the helpers its encoders share. An Exporter copies its
 * segments and options when built, is given a format and perhaps a project name through chained
 * calls, and exportDocument then picks the encoder, which receives everything as arguments and
 * touches no member. The format has to be set before exportDocument, or nothing is produced. The
 * rest is static: the tables that tie a format to its extension and content type, and the text
 * helpers for time codes, wrapping, escaping and speakers.
 */
#include "Processing/Export/Exporter.h"

#include "Processing/Export/Export.h"
#include "Processing/Export/ExportSupport.h"
#include "Utilities/Extensions/AppInfo.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

const QString kWordDocumentType = QStringLiteral("org.openxmlformats.wordprocessingml.document");

// Whole user-perceived characters of `text`, in order.
QStringList graphemes(const QString& text)
{
    QStringList result;
    // Cutting at grapheme boundaries keeps a letter with its combining marks and a surrogate pair
    // together; cutting by QChar could split either.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at position 0, so the first boundary it returns ends the first character;
    // -1 means that none is left.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

} // namespace

namespace ExportSupport {

// Goes over the text once, so the ampersands it writes are not escaped again. Three chained
// replacements would need the ampersand first, or a less-than sign would end up as &amp;lt;.
QString escapeHtml(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            result += QLatin1String("&amp;");
            break;
        case '<':
            result += QLatin1String("&lt;");
            break;
        case '>':
            result += QLatin1String("&gt;");
            break;
        default:
            result += c;
        }
    }
    return result;
}

QString escapeHtmlAttribute(const QString& text)
{
    // The quotes come after escapeHtml because their references contain an ampersand themselves;
    // the other way round, &#39; would turn into &amp;#39;.
    QString result = escapeHtml(text);
    result.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    result.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return result;
}

// Takes the text by value, so the removal works on a copy and the caller's string stays as it was.
QString withoutNul(QString text)
{
    return text.remove(QChar(0));
}

QString collapseDoubleLineFeeds(const QString& text)
{
    QString result = text;
    // A replaced pair is not looked at again: three line feeds become two, and four become two as
    // well.
    result.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    return result;
}

} // namespace ExportSupport

Exporter::Exporter(QList<ExportableSegment> segments, const SettingsSections::Export& settings)
    : m_segments(std::move(segments))
    , m_settings(toConfig(settings))
{
}

Exporter::Exporter(QList<ExportableSegment> segments)
    : m_segments(std::move(segments))
{
}

Exporter::Exporter(QList<ExportableSegment> segments, const Options& options)
    : m_segments(std::move(segments))
    , m_settings(options)
{
}

Exporter& Exporter::usingFormat(Format format)
{
    m_format = format;
    return *this;
}

Exporter& Exporter::withProjectName(const QString& projectName)
{
    m_projectName = projectName;
    return *this;
}

void Exporter::exportDocument(const ResultHandler& handler) const
{
    if (!m_format)
        return;
    // A name that was never set reaches the encoders as an empty string.
    const QString name = m_projectName.value_or(QString());
    const QString extension = ext(*m_format);
    // The encoder's return type decides what the handler's variant holds: QString for text,
    // QByteArray for pdf and docx. There is no default case, so a format added to the enum without
    // a case here would end without a call to the handler.
    switch (*m_format) {
    case Format::txt:
        handler(encodePlainText(m_segments, m_settings), extension);
        return;
    case Format::csv:
        handler(encodeCSV(m_segments, m_settings), extension);
        return;
    case Format::json:
        handler(encodeJSON(m_segments, m_settings), extension);
        return;
    case Format::srt:
        handler(encodeSRT(m_segments, m_settings), extension);
        return;
    case Format::sbv:
        handler(encodeSBV(m_segments, m_settings), extension);
        return;
    case Format::vtt:
        handler(encodeVTT(m_segments, m_settings), extension);
        return;
    case Format::pdf:
        // encodePDF returns Base64 text, which is plain ASCII, so toLatin1 loses nothing; the
        // handler gets the decoded bytes.
        handler(QByteArray::fromBase64(encodePDF(m_segments, name, m_settings).toLatin1()), extension);
        return;
    case Format::html:
        handler(encodeSegmentsHTML(m_segments, name, m_settings), extension);
        return;
    case Format::md:
        handler(encodeSegmentsMD(m_segments, name, m_settings), extension);
        return;
    case Format::docx:
        handler(encodeDocxPackage(m_segments, name, m_settings), extension);
        return;
    }
}

const std::array<Exporter::Format, 10>& Exporter::allFormats()
{
    // formatFromRawValue searches this list, so a new format stays unknown to it until it is added
    // here and the array size raised.
    static const std::array<Format, 10> formats{Format::txt, Format::csv, Format::json, Format::srt, Format::sbv,
        Format::vtt, Format::pdf, Format::html, Format::md, Format::docx};
    return formats;
}

QString Exporter::ext(Format format)
{
    switch (format) {
    case Format::txt:
        return QStringLiteral("txt");
    case Format::csv:
        return QStringLiteral("csv");
    case Format::json:
        return QStringLiteral("json");
    case Format::srt:
        return QStringLiteral("srt");
    case Format::sbv:
        return QStringLiteral("sbv");
    case Format::vtt:
        return QStringLiteral("vtt");
    case Format::pdf:
        return QStringLiteral("pdf");
    case Format::html:
        return QStringLiteral("html");
    case Format::md:
        return QStringLiteral("md");
    case Format::docx:
        return QStringLiteral("docx");
    }
    // Reached only with a value that is none of the enumerators.
    return {};
}

// Compares the whole string and its case: "srt" is found, while "SRT" and ".srt" give nullopt.
std::optional<Exporter::Format> Exporter::formatFromRawValue(const QString& rawValue)
{
    for (const Format format : allFormats()) {
        if (ext(format) == rawValue)
            return format;
    }
    return std::nullopt;
}

UTType Exporter::contentType(Format format)
{
    switch (format) {
    case Format::csv:
        return UTType::commaSeparatedText();
    case Format::json:
        return UTType::json();
    case Format::pdf:
        return UTType::pdf();
    case Format::html:
        return UTType::html();
    case Format::docx:
        // The Word type is looked up by identifier and may not be found; the html type stands in
        // then.
        return UTType::fromIdentifier(kWordDocumentType).value_or(UTType::html());
    case Format::txt:
    case Format::srt:
    case Format::sbv:
    case Format::vtt:
    case Format::md:
        break;
    }
    return UTType::plainText();
}

// Copies the values, so the result does not depend on how long `settings` lives.
Exporter::Options Exporter::toConfig(const SettingsSections::Export& settings)
{
    Options options;
    options.showProjectName = settings.showProjectName();
    options.showSpeakerNames = settings.showSpeakerNames();
    options.showLabels = settings.showLabels();
    options.showTimestamps = settings.showTimestamps();
    options.showFullTimestamps = settings.showFullTimestamps();
    options.showMilliseconds = settings.showMilliseconds();
    options.lineWrap = settings.lineWrap();
    options.maxCharactersPerLine = settings.maxCharactersPerLine();
    return options;
}

namespace {

// `value` (not negative) in decimal, padded with zeros to `width` digits.
void appendDigits(QString& out, qint64 value, int width)
{
    char digits[24];
    int count = 0;
    // Digits come out last one first and are written backwards below. Testing after the first
    // round gives zero its one digit. With width 2, 7 becomes "07" and 123 stays "123", since the
    // width only pads and never cuts. A qint64 has at most 19 digits, which fits the buffer.
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = count; i < width; ++i)
        out += QLatin1Char('0');
    while (count > 0)
        out += QLatin1Char(digits[--count]);
}

} // namespace

QString Exporter::formatTimeCode(qint64 timeMillis, bool showMilliseconds)
{
    // Written digit by digit: every segment of every format takes one or
    // two, and formatting through arguments costs more than the rest of a
    // line.
    const qint64 t = std::max<qint64>(timeMillis, 0);
    // For 3,725,042 ms this is 3725 seconds: 1 hour, 125 / 60 = 2 minutes and 5 seconds, with 42
    // ms left, so "01:02:05.042".
    const qint64 totalSeconds = t / 1000;
    QString code;
    code.reserve(16);
    appendDigits(code, t / 3'600'000, 2);
    code += QLatin1Char(':');
    appendDigits(code, (totalSeconds % 3600) / 60, 2);
    code += QLatin1Char(':');
    appendDigits(code, totalSeconds % 60, 2);
    if (showMilliseconds) {
        code += QLatin1Char('.');
        appendDigits(code, t % 1000, 3);
    }
    return code;
}

// Fills lines greedily, word by word. When it wraps, a run of white space, including line breaks
// already in the text, only separates words and becomes one space or one new line break.
QString Exporter::wrapText(const QString& text, const Options& settings)
{
    if (!settings.lineWrap)
        return text;
    const double limit = settings.maxCharactersPerLine;
    // A maximum that is not a finite number of at least one character could
    // not hold any character; wrapping is off then.
    if (!std::isfinite(limit) || limit < 1)
        return text;
    // The cap comes before the conversion because a double too large for qsizetype has no defined
    // result.
    const qsizetype max = limit >= 1e9 ? qsizetype(1e9) : qsizetype(limit);

    QString result;
    // Puts the line break before each line but the first, so the result has none at its end.
    const auto flush = [&result](const QString& line) {
        if (!result.isEmpty())
            result += QLatin1Char('\n');
        result += line;
    };

    QString current;
    qsizetype currentLength = 0;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        while (start < size && text.at(start).isSpace())
            ++start;
        qsizetype end = start;
        while (end < size && !text.at(end).isSpace())
            ++end;
        // Only white space was left, so there is no further word.
        if (end == start)
            break;
        const QString word = text.mid(start, end - start);
        start = end;
        const QStringList characters = graphemes(word);
        const qsizetype length = characters.size();
        // The extra 1 is the space before the word, which an empty line does not need. "hello
        // world" needs 5 + 1 + 5 = 11: it stays on one line at a maximum of 11 and breaks at 10.
        if (max >= currentLength + (currentLength > 0 ? 1 : 0) + length) {
            if (currentLength > 0) {
                current += QLatin1Char(' ');
                ++currentLength;
            }
            current += word;
            currentLength += length;
        } else if (length > max) {
            // A word longer than a whole line starts on a line of its own and is cut: at a maximum
            // of 4, "abcdefghij" gives "abcd", "efgh" and "ij". The next word does not join the
            // last piece.
            if (currentLength > 0)
                flush(current);
            current.clear();
            currentLength = 0;
            for (qsizetype i = 0; i < length; i += max)
                flush(characters.mid(i, max).join(QString()));
        } else {
            if (currentLength > 0)
                flush(current);
            current = word;
            currentLength = length;
        }
    }
    // The last line is still pending here. A text of white space alone has none and gives an empty
    // result.
    if (currentLength > 0)
        flush(current);
    return result;
}

QString Exporter::timeText(const ExportableSegment& segment, const Options& settings)
{
    QString text = formatTimeCode(segment.startTimeMillis, settings.showMilliseconds);
    if (settings.showFullTimestamps)
        text += QLatin1String(" - ") + formatTimeCode(segment.endTimeMillis, settings.showMilliseconds);
    return text;
}

bool Exporter::writesSpeakers(const QList<ExportableSegment>& segments, const Options& settings)
{
    // Once one segment has a speaker the answer holds for the whole list, so segments tagged
    // "Unknown" are then written with that name.
    return settings.showSpeakerNames
        && std::any_of(segments.cbegin(), segments.cend(), [](const ExportableSegment& segment) {
               return !segment.tag.isEmpty() && segment.tag != unknownSpeaker();
           });
}

QString Exporter::unknownSpeaker()
{
    return QStringLiteral("Unknown");
}

bool Exporter::isUntimed(const QList<ExportableSegment>& segments)
{
    // first() needs a non-empty list, so emptiness is tested before it; an empty transcript does
    // not count as untimed.
    if (segments.isEmpty() || segments.first().startTimeMillis != 0)
        return false;
    // Only the length of the later segments counts, not where they start: 0-0 followed by
    // 5000-5000 is still untimed.
    return std::all_of(segments.begin(), segments.end(),
        [](const ExportableSegment& segment) { return segment.endTimeMillis == segment.startTimeMillis; });
}

QString Exporter::watermarkAddress()
{
    return AppInfo::main().websiteUrl().toString();
}
