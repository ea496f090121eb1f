/*
 * Builds complete HTML pages as strings, in two kinds: pages of segments, in a plain and a
 * Word-flavoured variant, and a page of running text. Each is put together in order from a fixed
 * head that stops inside the title element, the escaped project name, a fixed style block that
 * closes the title and opens the body, then the content and a closing line with a link. The fixed
 * pieces leave elements open for the code that follows, so a change to one has to keep the tags of
 * the others balanced. Names, speakers and text are escaped as they are inserted, and NUL
 * characters are taken out once, from the finished page.
 */
#include "Processing/Export/Export.h"
#include "Processing/Export/ExportSupport.h"
#include "Processing/Export/Exporter.h"

using ExportSupport::escapeHtml;

namespace {

// Stops inside the title element, so what follows has to be the escaped project name and then a
// style block that closes the title.
const QString kHtmlHead = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"UTF-8\">\n"
                                         "    <title>Transcript - ");

// Leaves body and a div open; segmentsPage closes both. The pre-wrap rule for the text keeps the
// line breaks and repeated spaces of a segment, which HTML would otherwise fold into single
// spaces.
const QString kHtmlStyle
    = QStringLiteral("</title>\n    <style>\n"
                     "        body { font-family: sans-serif; font-size: 11pt; background-color: #FFF; }\n"
                     "        a { color: #999; }\n"
                     "        .title {font-size: 12pt; font-weight: bold; margin-bottom: 12pt; }\n"
                     "        .timestamp { font-style: italic; }\n"
                     "        .speaker { margin-top: 12pt; margin-bottom: 6pt; font-weight: bold; }\n"
                     "        .label { color: #0066cc; }\n"
                     "        .segment { display: inline-block; width: 100%; margin-bottom: 6pt; }\n"
                     "        .text { white-space: pre-wrap; unicode-bidi: plaintext; }\n"
                     "        .watermark { color: #666666; font-size: 8pt; margin-top: 12pt }\n"
                     "    </style>\n</head>\n<body>\n<div>\n");

// Ends inside the quotes of the xmlns attribute. The namespace and then kWordHeadEnd have to
// follow directly, as encodeSegmentsDOCX joins them.
const QString kWordHeadStart
    = QStringLiteral("<!DOCTYPE html>\n<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" \n"
                     "      xmlns:w=\"urn:schemas-microsoft-com:office:word\"\n      xmlns=\"");
const QString kHtml40Namespace = QStringLiteral("http://www.w3.org/TR/REC-html40");
// Its first character closes the xmlns value opened in kWordHeadStart. Like kHtmlHead it ends
// inside the title element, which lets segmentsPage treat both heads alike.
const QString kWordHeadEnd = QStringLiteral("\">\n<head>\n    <meta charset=\"UTF-8\">\n"
                                            "    <meta name=\"ProgId\" content=\"Word.Document\">\n"
                                            "    <meta name=\"Generator\" content=\"Microsoft Word 15\">\n"
                                            "    <meta name=\"Originator\" content=\"Microsoft Word 15\">\n"
                                            "    <title>Transcript - ");

// Ends with the same open body and div as kHtmlStyle, so segmentsPage can close either page with
// the same text. The class names are those that segmentsBody writes; renaming one means changing
// it there and in both styles.
const QString kWordStyle = QStringLiteral("</title>\n    <style>\n"
                                          "        /* Word-specific styles */\n"
                                          "        @page WordSection1 {\n"
                                          "            size: 8.5in 11.0in;\n"
                                          "            margin: 1.0in 1.0in 1.0in 1.0in;\n"
                                          "            mso-header-margin: .5in;\n"
                                          "            mso-footer-margin: .5in;\n"
                                          "            mso-paper-source: 0;\n"
                                          "        }\n"
                                          "        div.WordSection1 {\n"
                                          "            page: WordSection1;\n"
                                          "        }\n"
                                          "        /* Document styles */\n"
                                          "        body { \n"
                                          "            font-family: 'Calibri', sans-serif; \n"
                                          "            font-size: 11pt;\n"
                                          "            background-color: #FFF;\n"
                                          "        }\n"
                                          "        a { color: #999; }\n"
                                          "        .title {\n"
                                          "            font-size: 12pt;\n"
                                          "            font-weight: bold;\n"
                                          "            margin-bottom: 12pt;\n"
                                          "        }\n"
                                          "        .timestamp { \n"
                                          "            font-style: italic;\n"
                                          "        }\n"
                                          "        .speaker { \n"
                                          "            font-weight: bold;\n"
                                          "            margin-top: 12pt;\n"
                                          "            margin-bottom: 6pt;\n"
                                          "        }\n"
                                          "        .segment { \n"
                                          "            display: inline-block;\n"
                                          "            width: 100%;\n"
                                          "            margin-bottom: 6pt;\n"
                                          "        }\n"
                                          "        .text { \n"
                                          "            white-space: pre-wrap;\n"
                                          "        }\n"
                                          "        .watermark { \n"
                                          "            color: #666666;\n"
                                          "            font-size: 8pt;\n"
                                          "            margin-top: 12pt;\n"
                                          "        }\n"
                                          "    </style>\n</head>\n<body>\n<div>\n");

const QString kFullTextHead = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"UTF-8\">\n"
                                             "    <title>Transcript -");

// Opens the body but no div, unlike the two styles for segments: encodeFullTextHTML opens and
// closes its own.
const QString kFullTextStyle = QStringLiteral(
    "</title>\n    <style>\n"
    "        body { font-family: -apple-system, BlinkMacSystemFont, sans-serif; max-width: 800px; font-size: 14px; "
    "margin: 0 auto; padding: 20px; background-color: #FFF; }\n"
    "        a { color: #999; }        \n"
    "        .timestamp { color: #666; }\n"
    "        .speaker { padding-top: 20px; padding-bottom: 10px; font-weight: bold; }\n"
    "        .label { color: #0066cc; }\n"
    "        .segment { padding-bottom: 10px; }\n"
    "        .text { white-space: pre-wrap; unicode-bidi: plaintext; }\n"
    "        .watermark { color: #666; font-size: 10px; }\n"
    "    </style>\n</head>\n<body>\n    ");

// Continues the href that watermark() begins and closes its quote, the link and the div. It is
// added without escaping, so its ampersand is already written as a reference. The address before
// it must not bring a query of its own, since this part starts with the question mark.
const QString kLinkQuery = QStringLiteral("?utm_source=export&amp;utm_medium=html-page'>Orvanta</a></div>");

// The address stands in a single-quoted attribute, which is why it goes through
// escapeHtmlAttribute: escapeHtml leaves quotes alone, and an apostrophe would end the href early.
QString watermark()
{
    return QLatin1String("<div class='watermark'>Transcribed by <a href='")
        + ExportSupport::escapeHtmlAttribute(Exporter::watermarkAddress()) + kLinkQuery;
}

// Writes the segments in list order, without sorting or merging them. The line wrap options are
// not consulted, so lines break where the reader's page ends.
QString segmentsBody(const QList<Exporter::ExportableSegment>& segments, const Exporter::Options& settings)
{
    QString body;
    // Decided once for the whole list, because it depends on all segments and not on the current
    // one.
    const bool speakers = Exporter::writesSpeakers(segments, settings);
    // Lives for one call, so the first segment of each page gets a heading when speakers are
    // written.
    ExportSupport::SpeakerRuns runs;
    for (const Exporter::ExportableSegment& segment : segments) {
        // needsHeading also remembers the tag, so it has to be called once per segment, in order.
        // Tags A, A, B, A give headings before the first, third and fourth segment.
        if (speakers && runs.needsHeading(segment.tag))
            body += QLatin1String("<p class='speaker' dir='auto'>") + escapeHtml(segment.tag) + QLatin1String(":</p>");
        // Each segment takes the direction of its first strong character and
        // starts at that side.
        body += QLatin1String("<span class='segment' dir='auto'>");
        // Both branches leave the segment span and a text span open, which the two closing tags
        // after the text rely on. The time needs no escaping: timeText yields only digits, colons,
        // dots, spaces and a hyphen.
        if (settings.showTimestamps) {
            body += QLatin1String("<span class='timestamp'>") + Exporter::timeText(segment, settings)
                + QLatin1String(" &mdash; </span><span class='text'>");
        } else {
            body += QLatin1String("<span class='text'>");
        }
        body += escapeHtml(segment.text) + QLatin1String("</span></span><br>");
    }
    return body;
}

QString segmentsPage(const QString& head, const QString& style, const QList<Exporter::ExportableSegment>& segments,
    const QString& projectName, const Exporter::Options& settings)
{
    // The name goes into the page title whatever the options say; showProjectName only governs the
    // visible heading below.
    QString page = head + escapeHtml(projectName) + style;
    if (settings.showProjectName)
        page += QLatin1String("<p class='title' dir='auto'>") + escapeHtml(projectName) + QLatin1String("</p>");
    page += segmentsBody(segments, settings);
    // The first closing tag ends the div that the style block left open, so the closing line
    // stands outside it.
    page += QLatin1String("</div>") + watermark() + QLatin1String("</body></html>");
    // Done on the whole page, this covers the project name, the speakers and the text in one step.
    return ExportSupport::withoutNul(page);
}

} // namespace

// The overload exportDocument uses for html files; the one taking stored settings ends up here
// too.
QString Exporter::encodeSegmentsHTML(
    const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings)
{
    return segmentsPage(kHtmlHead, kHtmlStyle, segments, projectName, settings);
}

// Differs from the plain page only in head and style; the body is built by the same code, so a
// change in segmentsBody shows in both.
QString Exporter::encodeSegmentsDOCX(
    const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings)
{
    return segmentsPage(kWordHeadStart + kHtml40Namespace + kWordHeadEnd, kWordStyle, segments, projectName, settings);
}

QString Exporter::encodeSegmentsHTML(
    const QList<ExportableSegment>& segments, const QString& projectName, const SettingsSections::Export& settings)
{
    // toConfig returns Options, and that type selects the other overload, so this does not call
    // itself.
    return encodeSegmentsHTML(segments, projectName, toConfig(settings));
}

QString Exporter::encodeSegmentsDOCX(
    const QList<ExportableSegment>& segments, const QString& projectName, const SettingsSections::Export& settings)
{
    return encodeSegmentsDOCX(segments, projectName, toConfig(settings));
}

// Knows neither segments nor times, only one running text. Double line feeds are collapsed first:
// under pre-wrap "a\n\nb" would show an empty line between the two, and after collapsing b follows
// directly below a.
QString Exporter::encodeFullTextHTML(const QString& text, const QString& projectName, bool showProjectName)
{
    QString page = kFullTextHead + escapeHtml(projectName) + kFullTextStyle;
    if (showProjectName)
        page += QLatin1String("<h3 dir=\"auto\">") + escapeHtml(projectName) + QLatin1String("</h3>");
    // Every line of the text takes the direction of its own first strong
    // character (the style's plaintext bidi).
    page += QLatin1String("\n    <div class=\"text\" dir=\"auto\">")
        + escapeHtml(ExportSupport::collapseDoubleLineFeeds(text));
    // Closes the text div and writes the closing line out in full instead of calling watermark().
    // It repeats the query held in kLinkQuery, so a change there does not reach this page.
    page += QLatin1String("</div>\n    <div class='watermark'>Transcribed by <a href='")
        + ExportSupport::escapeHtmlAttribute(watermarkAddress())
        + QLatin1String("?utm_source=export&amp;utm_medium=html-page'>Orvanta</a></div>\n</body>\n</html>");
    return ExportSupport::withoutNul(page);
}

QString Exporter::encodeFullTextHTML(
    const QString& text, const QString& projectName, const SettingsSections::Export& settings)
{
    // The project name switch is the only setting this page uses; the others have no effect on it.
    return encodeFullTextHTML(text, projectName, settings.showProjectName());
}
