#include "Processing/Export/ExportSupport.h"
#include "Processing/Export/Exporter.h"

#include <utility>
#include <vector>

namespace {

// A spreadsheet runs a cell that starts like a formula; the apostrophe makes
// it text.
QString csvCell(const QString& value)
{
    QString cell = value;
    if (!cell.isEmpty()) {
        const char16_t first = cell.front().unicode();
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r')
            cell.prepend(QLatin1Char('\''));
    }
    cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

// A JSON string with the layout the format keeps: the slash escaped,
// characters outside ASCII as they are, control characters escaped but NUL
// left out (as in every format), and lone surrogates (which UTF-8 cannot
// carry) as U+FFFD.
QString jsonString(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    const qsizetype size = value.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = value.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < size && value.at(i + 1).isLowSurrogate()) {
            out += c;
            out += value.at(++i);
            continue;
        }
        if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        switch (u) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '/':
            out += QLatin1String("\\/");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case 0:
            break;
        default:
            if (u < 0x20)
                out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

QString Exporter::encodeCSV(const QList<ExportableSegment>& segments, const Options& settings)
{
    const bool speakers = writesSpeakers(segments, settings);
    QStringList header;
    if (settings.showTimestamps) {
        header.append(QStringLiteral("Start Time"));
        if (settings.showFullTimestamps)
            header.append(QStringLiteral("End Time"));
    }
    if (speakers)
        header.append(QStringLiteral("Speaker"));
    header.append(QStringLiteral("Text"));

    QStringList rows;
    rows.reserve(segments.size());
    for (const ExportableSegment& segment : segments) {
        QStringList fields;
        if (settings.showTimestamps) {
            fields.append(formatTimeCode(segment.startTimeMillis, settings.showMilliseconds));
            if (settings.showFullTimestamps)
                fields.append(formatTimeCode(segment.endTimeMillis, settings.showMilliseconds));
        }
        if (speakers)
            fields.append(csvCell(segment.tag));
        fields.append(csvCell(segment.text));
        rows.append(fields.join(QLatin1Char(',')));
    }
    return ExportSupport::withoutNul(header.join(QLatin1Char(',')) + QLatin1Char('\n') + rows.join(QLatin1Char('\n')));
}

QString Exporter::encodeJSON(const QList<ExportableSegment>& segments, const Options& settings)
{
    const bool speakers = writesSpeakers(segments, settings);
    QString out = QStringLiteral("{\n  \"segments\" : [\n");
    if (segments.isEmpty())
        out += QLatin1Char('\n');
    for (qsizetype index = 0; index < segments.size(); ++index) {
        const ExportableSegment& segment = segments.at(index);
        // Keys in ascending order, as readers of the earlier files expect.
        std::vector<std::pair<QLatin1String, QString>> fields;
        if (settings.showTimestamps && settings.showFullTimestamps)
            fields.emplace_back(
                QLatin1String("end_time"), formatTimeCode(segment.endTimeMillis, settings.showMilliseconds));
        if (settings.showLabels && segment.label)
            fields.emplace_back(QLatin1String("label"), *segment.label);
        if (speakers)
            fields.emplace_back(QLatin1String("speaker"), segment.tag);
        if (settings.showTimestamps)
            fields.emplace_back(
                QLatin1String("start_time"), formatTimeCode(segment.startTimeMillis, settings.showMilliseconds));
        fields.emplace_back(QLatin1String("text"), segment.text);

        out += QLatin1String("    {\n");
        for (std::size_t f = 0; f < fields.size(); ++f) {
            out += QLatin1String("      \"") + fields[f].first + QLatin1String("\" : ") + jsonString(fields[f].second);
            out += f + 1 < fields.size() ? QLatin1String(",\n") : QLatin1String("\n");
        }
        out += index + 1 < segments.size() ? QLatin1String("    },\n") : QLatin1String("    }\n");
    }
    out += QLatin1String("  ]\n}");
    return out;
}
