#include "Processing/Export/Exporter.h"

namespace {

struct Cue {
    int sequence = 0;
    qint64 startMillis = 0;
    qint64 endMillis = 0;
    QString text;
};

enum class Layout { srt, sbv, vtt };

// A zero-length or reversed segment becomes a 10 ms cue; times before the
// start of the media read as zero.
Cue cueFor(const Exporter::ExportableSegment& segment, qsizetype position)
{
    Cue cue;
    cue.sequence = int(position + 1);
    cue.startMillis = std::max<qint64>(segment.startTimeMillis, 0);
    cue.endMillis = segment.endTimeMillis > cue.startMillis ? segment.endTimeMillis : cue.startMillis + 10;
    cue.text = segment.text;
    return cue;
}

// In every layout a blank line ends a cue, so a text keeps its line breaks
// but never a blank line (nor a carriage return a reader would take as one).
// Other control characters are left out: players stop reading the file at a
// NUL, and none of them shows the rest.
QString cueText(const QString& text)
{
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normalised.removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'); });
    QStringList lines;
    for (const QString& line : normalised.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// SubRip readers take "<b>", "<i>", "<font …>" and their closings as markup
// and the format has no escape; a zero-width space after "<" keeps them text.
// Braces are markup too: players built on libass hide whatever stands
// between "{" and "}" as a block of override tags, whether it holds tags
// ("{\an8}") or not, and take "\{" for a brace as typed; so every brace is
// written so. ffmpeg, which hands SubRip to them, drops "{\i1}" and styles
// such as "{y:i}" on reading; a zero-width space after the brace keeps
// either from forming there.
// A line shaped like a timing line would open a cue of its own; a zero-width
// space before its arrow breaks the shape.
QString escapeSubRip(const QString& text)
{
    const QChar zeroWidthSpace(0x200B);
    const QLatin1String arrow("-->");
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (QStringView(text).sliced(i).startsWith(arrow))
            out += zeroWidthSpace;
        const QChar c = text.at(i);
        if (c == QLatin1Char('{'))
            out += QLatin1Char('\\');
        out += c;
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == QLatin1Char('<') && (next.isLetter() || next == QLatin1Char('/')))
            out += zeroWidthSpace;
        if (c == QLatin1Char('{')
            && (next == QLatin1Char('\\')
                || (isAsciiLetter(next) && i + 2 < text.size() && text.at(i + 2) == QLatin1Char(':'))))
            out += zeroWidthSpace;
    }
    return out;
}

QString escapeWebVtt(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString timeOf(qint64 millis, QChar separator)
{
    const qint64 hours = millis / 3'600'000;
    const qint64 totalSeconds = millis / 1000;
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg((totalSeconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(separator)
        .arg(millis % 1000, 3, 10, QLatin1Char('0'));
}

QString write(const QList<Cue>& cues, Layout layout)
{
    QString out;
    switch (layout) {
    case Layout::srt:
        for (const Cue& cue : cues) {
            if (!out.isEmpty())
                out += QLatin1Char('\n');
            out += QString::number(cue.sequence) + QLatin1Char('\n');
            out += timeOf(cue.startMillis, QLatin1Char(',')) + QLatin1String(" --> ")
                + timeOf(cue.endMillis, QLatin1Char(',')) + QLatin1Char('\n');
            out += escapeSubRip(cue.text) + QLatin1Char('\n');
        }
        break;
    case Layout::vtt:
        out = QStringLiteral("WEBVTT\n\n");
        for (const Cue& cue : cues) {
            out += QLatin1Char('\n');
            out += timeOf(cue.startMillis, QLatin1Char('.')) + QLatin1String(" --> ")
                + timeOf(cue.endMillis, QLatin1Char('.')) + QLatin1Char('\n');
            out += escapeWebVtt(cue.text) + QLatin1String("\n\n");
        }
        break;
    case Layout::sbv:
        for (const Cue& cue : cues) {
            out += timeOf(cue.startMillis, QLatin1Char('.')) + QLatin1Char(',')
                + timeOf(cue.endMillis, QLatin1Char('.')) + QLatin1Char('\n');
            out += cue.text + QLatin1String("\n\n");
        }
        break;
    }
    return out;
}

QString encodeSubtitles(
    const QList<Exporter::ExportableSegment>& segments, const Exporter::Options& settings, Layout layout)
{
    const bool speakers = Exporter::writesSpeakers(segments, settings);
    QList<Cue> cues;
    cues.reserve(segments.size());
    for (const Exporter::ExportableSegment& segment : segments) {
        Cue cue = cueFor(segment, cues.size());
        QString text = cue.text;
        if (speakers)
            text = QLatin1Char('[') + segment.tag + QLatin1String("]: ") + text;
        cue.text = cueText(Exporter::wrapText(text, settings));
        // A segment with no text left gives no cue: an empty one shows
        // nothing and leaves its timing line alone before a blank line. The
        // cues after it keep their numbers in a row.
        if (!cue.text.isEmpty())
            cues.append(cue);
    }
    return write(cues, layout);
}

} // namespace

QString Exporter::encodeSRT(const QList<ExportableSegment>& segments, const Options& settings)
{
    return encodeSubtitles(segments, settings, Layout::srt);
}

QString Exporter::encodeSBV(const QList<ExportableSegment>& segments, const Options& settings)
{
    return encodeSubtitles(segments, settings, Layout::sbv);
}

QString Exporter::encodeVTT(const QList<ExportableSegment>& segments, const Options& settings)
{
    return encodeSubtitles(segments, settings, Layout::vtt);
}
