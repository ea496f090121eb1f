#include "Processing/Export/Export.h"
#include "Processing/Export/ExportSupport.h"
#include "Processing/Export/Exporter.h"

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

bool isLineSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isEmailLocalCharacter(QChar c)
{
    return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('.') || c == QLatin1Char('+')
        || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// Backslash escapes for CommonMark (with the table, strikethrough and
// autolink extensions), so a transcript's text renders as that very text:
// no emphasis, links, code, raw HTML, entities or tables come from it, and
// no line of it opens a heading, list, quote or code block. Characters that
// only matter at the start of a line are escaped there alone, which keeps
// ordinary punctuation readable.
//
// Bare addresses ("www.", "scheme://") become links unless their "." or ":"
// is escaped. Addresses with "@" are found in the rendered text, where no
// escape is left, so an empty comment stands between the name and the "@".
QString escapeMarkdownLine(const QString& line)
{
    QString result;
    result.reserve(line.size() + 8);
    qsizetype i = 0;
    // Leading spaces would open a code block; rendered text ignores them.
    while (i < line.size() && isLineSpace(line.at(i)))
        ++i;
    const qsizetype first = i;
    // An ordered-list marker: digits followed by "." or ")".
    qsizetype digitsEnd = first;
    while (digitsEnd < line.size() && line.at(digitsEnd).isDigit() && line.at(digitsEnd).unicode() < 128)
        ++digitsEnd;
    const QStringView view(line);
    for (; i < line.size(); ++i) {
        const QChar c = line.at(i);
        const char16_t u = c.unicode();
        bool escape = false;
        switch (u) {
        case '\\':
        case '`':
        case '*':
        case '_':
        case '[':
        case ']':
        case '<':
        case '>':
        case '&':
        case '|':
        case '~':
        case '#':
            escape = true;
            break;
        case '+':
        case '-':
        case '=':
            escape = i == first;
            break;
        case '.':
            escape = (i == digitsEnd && digitsEnd > first)
                || (i >= 3 && view.sliced(i - 3, 3).compare(QLatin1String("www"), Qt::CaseInsensitive) == 0);
            break;
        case ')':
            escape = i == digitsEnd && digitsEnd > first;
            break;
        case ':':
            escape = view.sliced(i + 1).startsWith(QLatin1String("//"));
            break;
        case '@':
            if (i > first && isEmailLocalCharacter(line.at(i - 1)))
                result += QLatin1String("<!-- -->");
            break;
        default:
            break;
        }
        if (escape)
            result += QLatin1Char('\\');
        result += c;
    }
    return result;
}

// CommonMark ends a line at a carriage return too. Each line break of the
// text stays a (hard) line break inside its paragraph, and a blank line of
// the text cannot end the paragraph.
QString escapeMarkdown(const QString& text)
{
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalised.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = escapeMarkdownLine(line);
    // A break at the end of a paragraph would show as a backslash.
    while (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1String("\\\n"));
}

// Titles and speaker names sit inside one line of markup.
QString escapeMarkdownInline(const QString& text)
{
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return escapeMarkdownLine(flat);
}

} // namespace

QString ExportSupport::escapeMarkdownText(const QString& text)
{
    return escapeMarkdown(text);
}

QString Exporter::encodePlainText(const QList<ExportableSegment>& segments, const Options& settings)
{
    QStringList blocks;
    if (isUntimed(segments)) {
        for (const ExportableSegment& segment : segments)
            blocks.append(wrapText(segment.text, settings));
        return ExportSupport::withoutNul(blocks.join(QLatin1String("\n\n")));
    }
    const bool speakers = writesSpeakers(segments, settings);
    ExportSupport::SpeakerRuns runs;
    for (const ExportableSegment& segment : segments) {
        QString block;
        if (speakers && runs.needsHeading(segment.tag))
            block += segment.tag + QLatin1String(":\n\n");
        if (settings.showTimestamps)
            block += timeText(segment, settings) + kDash;
        block += wrapText(segment.text, settings);
        blocks.append(block);
    }
    return ExportSupport::withoutNul(blocks.join(QLatin1String("\n\n")));
}

QString Exporter::encodeStaticPlainText(
    const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings)
{
    QString result;
    if (settings.showProjectName && !projectName.isEmpty())
        result += projectName + QLatin1String("\n\n");
    QStringList rows;
    if (isUntimed(segments)) {
        for (const ExportableSegment& segment : segments)
            rows.append(wrapText(segment.text, settings));
        return ExportSupport::withoutNul(result + rows.join(QLatin1Char('\n')));
    }
    const bool speakers = writesSpeakers(segments, settings);
    ExportSupport::SpeakerRuns runs;
    for (qsizetype position = 0; position < segments.size(); ++position) {
        const ExportableSegment& segment = segments.at(position);
        QString row;
        if (speakers && runs.needsHeading(segment.tag)) {
            if (position != 0)
                row += QLatin1Char('\n');
            row += segment.tag + QLatin1String(":\n");
        }
        if (settings.showTimestamps)
            row += timeText(segment, settings) + kDash;
        row += wrapText(segment.text, settings);
        rows.append(row);
    }
    return ExportSupport::withoutNul(result + rows.join(QLatin1Char('\n')));
}

QString Exporter::encodeSegmentsTXT(
    const QList<ExportableSegment>& segments, const QString& projectName, const SettingsSections::Export& settings)
{
    return encodeStaticPlainText(segments, projectName, toConfig(settings));
}

QString Exporter::encodeSegmentsMD(
    const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings)
{
    QString result;
    if (settings.showProjectName)
        result += QLatin1String("# ") + escapeMarkdownInline(projectName) + QLatin1String("\n\n");
    // Headings and segments are paragraphs of their own: lines that only a
    // line feed separates would run together into one paragraph.
    const bool speakers = writesSpeakers(segments, settings);
    ExportSupport::SpeakerRuns runs;
    for (const ExportableSegment& segment : segments) {
        if (speakers && runs.needsHeading(segment.tag))
            result += QLatin1String("**") + escapeMarkdownInline(segment.tag) + QLatin1String(":**\n\n");
        if (settings.showTimestamps)
            result += QLatin1Char('*') + timeText(segment, settings) + QLatin1Char('*') + kDash;
        result += escapeMarkdown(wrapText(segment.text, settings)) + QLatin1String("\n\n");
    }
    return ExportSupport::withoutNul(result).trimmed();
}
