// Every format of one transcript, read back by the programs and libraries
// people open these files with.
#include "Processing/Export/Exporter.h"
#include "TestSupport/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <ostream>

using Segment = Exporter::ExportableSegment;

namespace {

// Debian's interpreter, where the reader modules are installed.
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kProject = QStringLiteral("Quarterly <review> & \"notes\"");

QString longText()
{
    QString text;
    while (text.size() < 3000)
        text += QStringLiteral("lorem ipsum dolor sit amet ");
    return text.left(2999) + QLatin1Char('z'); // no trailing space for readers to trim
}

QList<Segment> fixtureTranscript()
{
    return {
        {1000, 4500, QStringLiteral("Héllo wörld, café naïve — façade"), QStringLiteral("Alice"),
            QStringLiteral("Decision")},
        {5000, 9000, QStringLiteral("中文字幕测试 with emoji 😀🎉"), QStringLiteral("Bob"), {}},
        {9500, 12000, QStringLiteral("Back again: \"quoted\", with a comma"), QStringLiteral("Alice"),
            QStringLiteral("Question")},
        {3'700'000, 3'705'250, QStringLiteral("שלום עולם and مرحبا بالعالم"), QStringLiteral("Bob"), {}},
        {3'710'000, 3'712'000, QStringLiteral("<b>& --> not bold"), QStringLiteral("Alice"), {}},
        {3'720'000, 3'725'000, QStringLiteral("First line\n\nSecond line after a blank"), QStringLiteral("Carol"),
            QStringLiteral("Highlight")},
        {3'730'000, 3'800'000, longText(), QStringLiteral("Carol"), {}},
        {3'800'000, 3'801'000, QString(), QStringLiteral("Bob"), {}},
        {360'123'456, 360'125'000, QStringLiteral("=1+1 past one hundred hours"), QStringLiteral("Alice"), {}},
    };
}

Exporter::Options fullOptions()
{
    Exporter::Options options;
    options.showMilliseconds = true;
    return options;
}

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ProcessResult run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(30'000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    process.closeWriteChannel();
    process.waitForFinished(120'000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QJsonValue python(const char* script, const QStringList& arguments)
{
    const ProcessResult result = run(kPython, QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + result.out + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
    return document.array().at(0);
}

QString withoutWhitespace(QString text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.remove(space);
}

// A subtitle's cue text: blank lines inside a text collapse.
QString cueText(const Segment& segment, bool speakers)
{
    QString text = speakers ? QLatin1Char('[') + segment.tag + QLatin1String("]: ") + segment.text : segment.text;
    return text.replace(QLatin1String("\n\n"), QLatin1String("\n"));
}

QStringList headings(const QList<Segment>& segments)
{
    QStringList result;
    QString last;
    for (const Segment& segment : segments) {
        if (result.isEmpty() || segment.tag != last)
            result.append(segment.tag + QLatin1Char(':'));
        last = segment.tag;
    }
    return result;
}

class ExportReaders : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QByteArray exported(Exporter::Format format, const QList<Segment>& segments, const Exporter::Options& options)
    {
        Exporter exporter(segments, options);
        exporter.usingFormat(format).withProjectName(kProject);
        QByteArray bytes;
        exporter.exportDocument([&](const Exporter::ResultContent& content, const QString&) {
            bytes = std::holds_alternative<QString>(content) ? std::get<QString>(content).toUtf8()
                                                             : std::get<QByteArray>(content);
        });
        return bytes;
    }

    // The page cmark-gfm renders of `markdown` with GitHub's extensions.
    QString markdownAsHtml(const QByteArray& markdown)
    {
        const QString md = write(QStringLiteral("t.md"), markdown);
        const ProcessResult rendered = run(QStringLiteral("cmark-gfm"),
            {QStringLiteral("-e"), QStringLiteral("table"), QStringLiteral("-e"), QStringLiteral("strikethrough"),
                QStringLiteral("-e"), QStringLiteral("autolink"), QStringLiteral("-e"), QStringLiteral("tagfilter"),
                md});
        EXPECT_EQ(rendered.exitCode, 0) << rendered.err.toStdString();
        return write(QStringLiteral("md.html"), rendered.out);
    }

    QTemporaryDir m_dir;
    const QList<Segment> m_segments = fixtureTranscript();
};

// Turns the ASS events ffmpeg writes for a subtitle file into their texts.
QStringList assTexts(const QByteArray& ass)
{
    QStringList texts;
    for (const QString& line : QString::fromUtf8(ass).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("Dialogue:")))
            continue;
        texts.append(line.section(QLatin1Char(','), 9).trimmed().replace(QLatin1String("\\N"), QLatin1String("\n")));
    }
    return texts;
}

ProcessResult ffmpegToAss(const QString& path, const QStringList& inputOptions = {})
{
    return run(QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin")} + inputOptions
            + QStringList{QStringLiteral("-i"), QStringLiteral("file:") + path, QStringLiteral("-f"),
                QStringLiteral("ass"), QStringLiteral("-")});
}

} // namespace

TEST_F(ExportReaders, PlainTextIsStrictUtf8WithEveryText)
{
    const QString path = write(QStringLiteral("t.txt"), exported(Exporter::Format::txt, m_segments, fullOptions()));
    const QString text = python("import sys, json\n"
                                "print(json.dumps(open(sys.argv[1], 'rb').read().decode('utf-8', 'strict')))",
        {path})
                             .toString();
    for (const Segment& segment : m_segments)
        EXPECT_TRUE(text.contains(segment.text)) << segment.text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("100:02:03.456 - 100:02:05.000 — =1+1")));
}

TEST_F(ExportReaders, MarkdownRendersTheTextsWithSpeakersStrongAndTimesEmphasised)
{
    const QString html = markdownAsHtml(exported(Exporter::Format::md, m_segments, fullOptions()));
    const QJsonObject page
        = python("import sys, json, html5lib\n"
                 "root = html5lib.parse(open(sys.argv[1], 'rb').read(), namespaceHTMLElements=False)\n"
                 "body = root.find('body')\n"
                 "print(json.dumps({'tags': sorted({e.tag for e in body.iter()}),\n"
                 "  'strong': [''.join(e.itertext()) for e in body.iter('strong')],\n"
                 "  'em': [''.join(e.itertext()) for e in body.iter('em')],\n"
                 "  'text': ''.join(body.itertext())}))",
            {html})
              .toObject();
    EXPECT_THAT(page.value(QStringLiteral("tags")).toVariant().toStringList(),
        ::testing::IsSubsetOf(QStringList{QStringLiteral("body"), QStringLiteral("h1"), QStringLiteral("p"),
            QStringLiteral("strong"), QStringLiteral("em"), QStringLiteral("br")}));
    EXPECT_EQ(page.value(QStringLiteral("strong")).toVariant().toStringList(), headings(m_segments));

    QStringList times;
    QString expected = kProject;
    QString last;
    for (const Segment& segment : m_segments) {
        if (segment.tag != last)
            expected += segment.tag + QLatin1Char(':');
        last = segment.tag;
        times.append(Exporter::timeText(segment, fullOptions()));
        expected += times.last() + QStringLiteral(" — ") + segment.text;
    }
    EXPECT_EQ(page.value(QStringLiteral("em")).toVariant().toStringList(), times);
    EXPECT_EQ(withoutWhitespace(page.value(QStringLiteral("text")).toString()), withoutWhitespace(expected));
}

TEST_F(ExportReaders, HtmlPagesGiveBackTitleAndTextsAsText)
{
    const char* reader = "import sys, json, html5lib\n"
                         "root = html5lib.parse(open(sys.argv[1], 'rb').read(), namespaceHTMLElements=False)\n"
                         "texts = [e for e in root.iter() if e.get('class') == 'text']\n"
                         "print(json.dumps({'title': root.find('head/title').text or '',\n"
                         "  'texts': [''.join(e.itertext()) for e in texts],\n"
                         "  'children': sum(len(list(e)) for e in texts),\n"
                         "  'speakers': [''.join(e.itertext()) for e in root.iter('p') if e.get('class') == "
                         "'speaker'],\n"
                         "  'h3': [''.join(e.itertext()) for e in root.iter('h3')]}))";
    const QString html = write(QStringLiteral("t.html"), exported(Exporter::Format::html, m_segments, fullOptions()));
    const QJsonObject page = python(reader, {html}).toObject();
    EXPECT_EQ(page.value(QStringLiteral("title")).toString(), QStringLiteral("Transcript - ") + kProject);
    QStringList texts;
    for (const Segment& segment : m_segments)
        texts.append(segment.text);
    EXPECT_EQ(page.value(QStringLiteral("texts")).toVariant().toStringList(), texts);
    EXPECT_EQ(page.value(QStringLiteral("children")).toInt(), 0);
    EXPECT_EQ(page.value(QStringLiteral("speakers")).toVariant().toStringList(), headings(m_segments));

    const QString fullText = texts.join(QLatin1String("\n\n"));
    const QString full
        = write(QStringLiteral("full.html"), Exporter::encodeFullTextHTML(fullText, kProject, true).toUtf8());
    const QJsonObject fullPage = python(reader, {full}).toObject();
    EXPECT_EQ(fullPage.value(QStringLiteral("title")).toString(), QStringLiteral("Transcript -") + kProject);
    EXPECT_EQ(fullPage.value(QStringLiteral("h3")).toVariant().toStringList(), QStringList{kProject});
    EXPECT_EQ(fullPage.value(QStringLiteral("texts")).toVariant().toStringList(),
        QStringList{QString(fullText).replace(QLatin1String("\n\n"), QLatin1String("\n"))});
    EXPECT_EQ(fullPage.value(QStringLiteral("children")).toInt(), 0);
}

TEST_F(ExportReaders, CsvAndJsonGiveBackValuesInOrder)
{
    const QString csv = write(QStringLiteral("t.csv"), exported(Exporter::Format::csv, m_segments, fullOptions()));
    const QJsonArray rows
        = python("import sys, json, csv\n"
                 "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))",
            {csv})
              .toArray();
    ASSERT_EQ(rows.size(), m_segments.size() + 1);
    EXPECT_EQ(rows.at(0).toVariant().toStringList(),
        (QStringList{QStringLiteral("Start Time"), QStringLiteral("End Time"), QStringLiteral("Speaker"),
            QStringLiteral("Text")}));
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const Segment& segment = m_segments.at(i);
        const QString text
            = segment.text.startsWith(QLatin1Char('=')) ? QLatin1Char('\'') + segment.text : segment.text;
        EXPECT_EQ(rows.at(i + 1).toVariant().toStringList(),
            (QStringList{Exporter::formatTimeCode(segment.startTimeMillis, true),
                Exporter::formatTimeCode(segment.endTimeMillis, true), segment.tag, text}));
    }

    const QString json = write(QStringLiteral("t.json"), exported(Exporter::Format::json, m_segments, fullOptions()));
    const QJsonArray objects
        = python("import sys, json\n"
                 "doc = json.loads(open(sys.argv[1], encoding='utf-8').read())\n"
                 "print(json.dumps([list(doc.keys())] + [list(s.items()) for s in doc['segments']]))",
            {json})
              .toArray();
    ASSERT_EQ(objects.size(), m_segments.size() + 1);
    EXPECT_EQ(objects.at(0).toVariant().toStringList(), QStringList{QStringLiteral("segments")});
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const Segment& segment = m_segments.at(i);
        QJsonArray expected{
            QJsonArray{QStringLiteral("end_time"), Exporter::formatTimeCode(segment.endTimeMillis, true)}};
        if (segment.label)
            expected.append(QJsonArray{QStringLiteral("label"), *segment.label});
        expected.append(QJsonArray{QStringLiteral("speaker"), segment.tag});
        expected.append(
            QJsonArray{QStringLiteral("start_time"), Exporter::formatTimeCode(segment.startTimeMillis, true)});
        expected.append(QJsonArray{QStringLiteral("text"), segment.text});
        EXPECT_EQ(objects.at(i + 1).toArray(), expected) << i;
    }
}

TEST_F(ExportReaders, SubRipReadersKeepCuesAndShowTagsAsText)
{
    const QString path = write(QStringLiteral("t.srt"), exported(Exporter::Format::srt, m_segments, fullOptions()));
    const QJsonArray cues = python("import sys, json, srt\n"
                                   "subs = list(srt.parse(open(sys.argv[1], encoding='utf-8').read()))\n"
                                   "ms = lambda d: d.days * 86400000 + d.seconds * 1000 + d.microseconds // 1000\n"
                                   "print(json.dumps([[s.index, ms(s.start), ms(s.end), s.content] for s in subs]))",
        {path})
                                .toArray();
    ASSERT_EQ(cues.size(), m_segments.size());
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const Segment& segment = m_segments.at(i);
        const QJsonArray cue = cues.at(i).toArray();
        EXPECT_EQ(cue.at(0).toInt(), i + 1);
        EXPECT_EQ(cue.at(1).toInteger(), segment.startTimeMillis);
        EXPECT_EQ(cue.at(2).toInteger(), segment.endTimeMillis);
        EXPECT_EQ(cue.at(3).toString().remove(QChar(0x200B)), cueText(segment, true)) << i;
    }

    const ProcessResult ass = ffmpegToAss(path);
    ASSERT_EQ(ass.exitCode, 0) << ass.err.toStdString();
    const QStringList texts = assTexts(ass.out);
    ASSERT_EQ(texts.size(), m_segments.size()) << ass.out.toStdString();
    EXPECT_EQ(QString(texts.at(4)).remove(QChar(0x200B)), QStringLiteral("[Alice]: <b>& --> not bold"));
    EXPECT_FALSE(ass.out.contains("{\\b1}"));
}

TEST_F(ExportReaders, WebVttReadersDecodeTheEscapedTexts)
{
    const QString path = write(QStringLiteral("t.vtt"), exported(Exporter::Format::vtt, m_segments, fullOptions()));
    const QJsonArray cues = python("import sys, json, html, webvtt\n"
                                   "print(json.dumps([[c.start, c.end, html.unescape(c.text)] for c in "
                                   "webvtt.read(sys.argv[1])]))",
        {path})
                                .toArray();
    ASSERT_EQ(cues.size(), m_segments.size());
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const Segment& segment = m_segments.at(i);
        const QJsonArray cue = cues.at(i).toArray();
        EXPECT_EQ(cue.at(0).toString(), Exporter::formatTimeCode(segment.startTimeMillis, true));
        EXPECT_EQ(cue.at(1).toString(), Exporter::formatTimeCode(segment.endTimeMillis, true));
        EXPECT_EQ(cue.at(2).toString(), cueText(segment, true)) << i;
    }

    const ProcessResult ass = ffmpegToAss(path);
    ASSERT_EQ(ass.exitCode, 0) << ass.err.toStdString();
    const QStringList texts = assTexts(ass.out);
    ASSERT_EQ(texts.size(), m_segments.size()) << ass.out.toStdString();
    EXPECT_EQ(texts.at(4), QStringLiteral("[Alice]: <b>& --> not bold"));
    EXPECT_EQ(texts.at(3), cueText(m_segments.at(3), true));
}

TEST_F(ExportReaders, SbvReadsBackThroughSubViewerAndKeepsItsLayoutWithSpeakers)
{
    Exporter::Options noSpeakers = fullOptions();
    noSpeakers.showSpeakerNames = false;
    const QString plain = write(QStringLiteral("plain.sbv"), exported(Exporter::Format::sbv, m_segments, noSpeakers));
    const ProcessResult ass = ffmpegToAss(plain, {QStringLiteral("-f"), QStringLiteral("subviewer")});
    ASSERT_EQ(ass.exitCode, 0) << ass.err.toStdString();
    QStringList expected;
    for (const Segment& segment : m_segments) {
        if (!segment.text.isEmpty())
            expected.append(cueText(segment, false));
    }
    QStringList texts = assTexts(ass.out);
    texts.removeAll(QString());
    ASSERT_EQ(texts.size(), expected.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // ffmpeg's SubViewer reader keeps only the start of a very long line.
        if (expected.at(i).size() > 1000)
            EXPECT_TRUE(expected.at(i).startsWith(texts.at(i).left(1000))) << i;
        else
            EXPECT_EQ(texts.at(i), expected.at(i));
    }

    const QString withSpeakers
        = write(QStringLiteral("speakers.sbv"), exported(Exporter::Format::sbv, m_segments, fullOptions()));
    const QJsonArray cues
        = python("import sys, json, webvtt\n"
                 "print(json.dumps([[c.start, c.end, c.raw_text] for c in webvtt.from_sbv(sys.argv[1])]))",
            {withSpeakers})
              .toArray();
    ASSERT_EQ(cues.size(), m_segments.size());
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const Segment& segment = m_segments.at(i);
        EXPECT_EQ(cues.at(i).toArray().at(0).toString(), Exporter::formatTimeCode(segment.startTimeMillis, true));
        EXPECT_EQ(cues.at(i).toArray().at(2).toString(), cueText(segment, true)) << i;
    }
}

namespace {

struct PdfFacts {
    int pages = 0;
    QString pageSize;
    QStringList missing;
};

PdfFacts readPdf(const QString& path, const QStringList& texts)
{
    PdfFacts facts;
    const ProcessResult info = run(QStringLiteral("pdfinfo"), {path});
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    for (const QString& line : QString::fromUtf8(info.out).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Pages:")))
            facts.pages = line.section(QLatin1Char(':'), 1).trimmed().toInt();
        if (line.startsWith(QLatin1String("Page size:")))
            facts.pageSize = line.section(QLatin1Char(':'), 1).trimmed();
    }
    const QJsonArray missing
        = python("import sys, json, subprocess, unicodedata, re\n"
                 "raw = subprocess.run(['pdftotext', '-enc', 'UTF-8', sys.argv[1], '-'], check=True,\n"
                 "  capture_output=True).stdout.decode('utf-8')\n"
                 "def norm(t):\n"
                 "  t = unicodedata.normalize('NFKC', t)\n"
                 "  t = re.sub('[\\u200e\\u200f\\u202a-\\u202e\\u2066-\\u2069\\s]', '', t)\n"
                 "  return ''.join(c for c in t if ord(c) < 0x10000)\n"
                 "text = norm(raw)\n"
                 "print(json.dumps([t for t in json.loads(sys.argv[2]) if norm(t) not in text]))",
            {path, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact))})
              .toArray();
    facts.missing = QJsonValue(missing).toVariant().toStringList();
    return facts;
}

} // namespace

TEST_F(ExportReaders, PdfIsA4AndHoldsEveryText)
{
    const QString path = write(QStringLiteral("t.pdf"), exported(Exporter::Format::pdf, m_segments, fullOptions()));
    // Text extraction lists a right-to-left line's runs in its own order (its
    // layout is checked on its own): their words are looked for one by one.
    QStringList texts{kProject, QStringLiteral("Transcribed by Orvanta")};
    for (const Segment& segment : m_segments) {
        if (segment.text.isRightToLeft())
            texts.append(segment.text.split(QLatin1Char(' ')));
        else
            texts.append(segment.text);
    }
    const PdfFacts facts = readPdf(path, texts);
    EXPECT_THAT(facts.pageSize.toStdString(), ::testing::StartsWith("595 x 842 pts"));
    EXPECT_GE(facts.pages, 1);
    EXPECT_EQ(facts.missing, QStringList());

    QList<Segment> many;
    for (int i = 0; i < 2000; ++i)
        many.append(
            {i * 1000, i * 1000 + 900, QStringLiteral("Segment number %1").arg(i), QStringLiteral("Speaker"), {}});
    const PdfFacts long_
        = readPdf(write(QStringLiteral("long.pdf"), exported(Exporter::Format::pdf, many, fullOptions())),
            {QStringLiteral("Segment number 0"), QStringLiteral("Segment number 1999"),
                QStringLiteral("Transcribed by Orvanta")});
    EXPECT_GT(long_.pages, 10);
    EXPECT_EQ(long_.missing, QStringList());

    const PdfFacts empty
        = readPdf(write(QStringLiteral("empty.pdf"), exported(Exporter::Format::pdf, {}, fullOptions())),
            {kProject, QStringLiteral("Transcribed by Orvanta")});
    EXPECT_EQ(empty.pages, 1);
    EXPECT_EQ(empty.missing, QStringList());

    const QByteArray full = QByteArray::fromBase64(
        Exporter::encodeFullTextPDF(QStringLiteral("First paragraph\n\nשלום 中文"), kProject).toLatin1());
    const PdfFacts fullFacts = readPdf(write(QStringLiteral("full.pdf"), full),
        {kProject, QStringLiteral("First paragraph"), QStringLiteral("שלום"), QStringLiteral("中文"),
            QStringLiteral("Transcribed by Orvanta")});
    EXPECT_EQ(fullFacts.pages, 1);
    EXPECT_EQ(fullFacts.missing, QStringList());
}

// A transcript without speakers reads, in a PDF reader and a Word reader,
// without any speaker heading.
TEST_F(ExportReaders, PdfAndDocxOfASpeakerlessTranscriptHaveNoSpeakerHeading)
{
    const QList<Segment> segments{{1000, 2000, QStringLiteral("first words"), QStringLiteral("Unknown"), {}},
        {2000, 3000, QStringLiteral("more words"), QStringLiteral("Unknown"), {}}};
    const ProcessResult pdf = run(QStringLiteral("pdftotext"),
        {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
            write(QStringLiteral("none.pdf"), exported(Exporter::Format::pdf, segments, fullOptions())),
            QStringLiteral("-")});
    ASSERT_EQ(pdf.exitCode, 0) << pdf.err.toStdString();
    EXPECT_THAT(pdf.out.toStdString(), ::testing::HasSubstr("first words"));
    EXPECT_THAT(pdf.out.toStdString(), ::testing::Not(::testing::HasSubstr("Unknown")));

    const QString docx = python("import sys, json, docx\n"
                                "print(json.dumps('\\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs)))",
        {write(QStringLiteral("none.docx"), exported(Exporter::Format::docx, segments, fullOptions()))})
                             .toString();
    EXPECT_THAT(docx.toStdString(), ::testing::HasSubstr("first words"));
    EXPECT_THAT(docx.toStdString(), ::testing::Not(::testing::HasSubstr("Unknown")));
}

TEST_F(ExportReaders, DocxOpensWithParagraphsInOrderAndItsLink)
{
    QList<Segment> segments = m_segments;
    // Characters XML cannot carry are left out rather than breaking the package.
    segments.append({360'200'000, 360'201'000, QStringLiteral("bell\x07 and ") + QChar(0xDC00) + QStringLiteral("end"),
        QStringLiteral("Bob"), {}});
    const QString path = write(QStringLiteral("t.docx"), exported(Exporter::Format::docx, segments, fullOptions()));
    const QJsonObject document
        = python("import sys, json, docx\n"
                 "d = docx.Document(sys.argv[1])\n"
                 "links = [r.target_ref for r in d.part.rels.values() if r.is_external]\n"
                 "paras = [[[r.text, bool(r.bold), bool(r.italic)] for r in p.runs] for p in d.paragraphs]\n"
                 "print(json.dumps({'paragraphs': paras, 'links': links,\n"
                 "  'linkText': [''.join(t.text or '' for t in h.iter() if t.tag.endswith('}t'))\n"
                 "    for h in d.element.body.iter() if h.tag.endswith('}hyperlink')]}))",
            {path})
              .toObject();
    const QJsonArray paragraphs = document.value(QStringLiteral("paragraphs")).toArray();

    QJsonArray expected{QJsonArray{QJsonArray{kProject, true, false}}};
    QString last;
    for (const Segment& segment : segments) {
        if (segment.tag != last)
            expected.append(QJsonArray{QJsonArray{QString(segment.tag + QLatin1Char(':')), true, false}});
        last = segment.tag;
        QString text = segment.text;
        text.remove(QChar(0x07)).remove(QChar(0xDC00));
        expected.append(QJsonArray{
            QJsonArray{QString(Exporter::timeText(segment, fullOptions()) + QStringLiteral(" — ")), false, true},
            QJsonArray{text, false, false}});
    }
    expected.append(QJsonArray{QJsonArray{QStringLiteral("Transcribed by "), false, false}});
    ASSERT_EQ(paragraphs.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(paragraphs.at(i).toArray(), expected.at(i).toArray()) << i;
    EXPECT_EQ(
        document.value(QStringLiteral("links")).toVariant().toStringList(), QStringList{Exporter::watermarkAddress()});
    EXPECT_EQ(
        document.value(QStringLiteral("linkText")).toVariant().toStringList(), QStringList{QStringLiteral("Orvanta")});
}

namespace {

QList<Segment> untimedSpeakerless(const QStringList& texts)
{
    QList<Segment> segments;
    qint64 start = 1000;
    for (const QString& text : texts) {
        segments.append({start, start + 900, text, QStringLiteral("Alice"), {}});
        start += 1000;
    }
    return segments;
}

Exporter::Options textOnly()
{
    Exporter::Options options = fullOptions();
    options.showProjectName = false;
    options.showSpeakerNames = false;
    options.showTimestamps = false;
    return options;
}

// The cues ffmpeg reads from a subtitle file of `format`.
QStringList ffmpegCues(const QString& path, Exporter::Format format)
{
    const QStringList input = format == Exporter::Format::sbv
        ? QStringList{QStringLiteral("-f"), QStringLiteral("subviewer")}
        : QStringList{};
    const ProcessResult ass = ffmpegToAss(path, input);
    EXPECT_EQ(ass.exitCode, 0) << ass.err.toStdString();
    QStringList texts = assTexts(ass.out);
    for (QString& text : texts)
        text.remove(QChar(0x200B));
    return texts;
}

} // namespace

TEST_F(ExportReaders, ControlCharactersLeaveEveryCueReadable)
{
    // A segment of control characters alone, or of them and blank lines,
    // has no cue: an empty one would show nothing.
    const QList<Segment> segments = untimedSpeakerless(
        {QStringLiteral("a"), QStringLiteral("b") + QChar(0) + QStringLiteral("c\x01\x08\x0b\x0c\x1b\x1f"),
            QString(QChar(0)), QStringLiteral("tab\there"), QStringLiteral("\x01\r\n \x1b\n"), QStringLiteral("d")});
    const QStringList expected{
        QStringLiteral("a"), QStringLiteral("bc"), QStringLiteral("tab\there"), QStringLiteral("d")};
    for (const Exporter::Format format : {Exporter::Format::srt, Exporter::Format::vtt, Exporter::Format::sbv}) {
        SCOPED_TRACE(Exporter::ext(format).toStdString());
        const QString path
            = write(QStringLiteral("controls.") + Exporter::ext(format), exported(format, segments, textOnly()));
        EXPECT_EQ(ffmpegCues(path, format), expected);
    }

    // The cues that are left keep their numbers in a row.
    const QJsonArray cues = python("import sys, json, srt\n"
                                   "print(json.dumps([[s.index, s.content] for s in srt.parse(open(sys.argv[1], "
                                   "encoding='utf-8').read())]))",
        {write(QStringLiteral("numbers.srt"), exported(Exporter::Format::srt, segments, textOnly()))})
                                .toArray();
    QJsonArray numbered;
    for (qsizetype i = 0; i < expected.size(); ++i)
        numbered.append(QJsonArray{i + 1, expected.at(i)});
    EXPECT_EQ(cues, numbered);
}

TEST_F(ExportReaders, SubRipBraceTagsStayText)
{
    const QStringList texts{QStringLiteral("{\\an8}on top"), QStringLiteral("{\\i1}slanted{\\i0} words"),
        QStringLiteral("{\\b1}{\\c&H0000FF&}bold red"), QStringLiteral("{y:i}a MicroDVD style"),
        QStringLiteral("{Y:b}{c:$0000FF}more of them"), QStringLiteral("plain {braces}, {x} and a \\ alone")};
    QList<Segment> segments = untimedSpeakerless(texts);
    const QString path = write(QStringLiteral("braces.srt"), exported(Exporter::Format::srt, segments, textOnly()));

    QStringList contents = python("import sys, json, srt\n"
                                  "print(json.dumps([s.content for s in srt.parse(open(sys.argv[1], "
                                  "encoding='utf-8').read())]))",
        {path})
                               .toVariant()
                               .toStringList();
    // A plain reader finds each brace written as the escape the players on
    // libass read as a brace.
    for (QString& content : contents)
        content.remove(QChar(0x200B)).replace(QStringLiteral("\\{"), QStringLiteral("{"));
    EXPECT_EQ(contents, texts);

    const ProcessResult ass = ffmpegToAss(path);
    ASSERT_EQ(ass.exitCode, 0) << ass.err.toStdString();
    const QStringList events = assTexts(ass.out);
    ASSERT_EQ(events.size(), texts.size()) << ass.out.toStdString();
    // A brace libass would open a block of override tags with, hiding what
    // follows up to the next "}", is one without a backslash before it.
    static const QRegularExpression blockStart(QStringLiteral("(?<!\\\\)\\{"));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts.at(i).toStdString());
        EXPECT_EQ(QString(events.at(i)).remove(QChar(0x200B)).replace(QStringLiteral("\\{"), QStringLiteral("{")),
            texts.at(i));
        EXPECT_FALSE(blockStart.match(events.at(i)).hasMatch()) << events.at(i).toStdString();
    }
}

TEST_F(ExportReaders, TextShapedLikeATimingLineStaysInsideItsCue)
{
    const QStringList shaped{QStringLiteral("00:00:01,000 --> 00:00:02,000"),
        QStringLiteral("before\n00:00:05,000 --> 00:00:06,000\nafter"), QStringLiteral("1:2:3,4 --> 5:6:7,8"),
        QStringLiteral("x -->y")};
    for (const QString& text : shaped) {
        SCOPED_TRACE(text.toStdString());
        const QList<Segment> segments = untimedSpeakerless({QStringLiteral("first"), text, QStringLiteral("last")});
        const QString path = write(QStringLiteral("shaped.srt"), exported(Exporter::Format::srt, segments, textOnly()));
        EXPECT_EQ(ffmpegCues(path, Exporter::Format::srt),
            (QStringList{QStringLiteral("first"), text, QStringLiteral("last")}));
        const QJsonArray cues = python("import sys, json, srt\n"
                                       "print(json.dumps([s.content for s in srt.parse(open(sys.argv[1], "
                                       "encoding='utf-8').read())]))",
            {path})
                                    .toArray();
        QStringList contents = QJsonValue(cues).toVariant().toStringList();
        for (QString& content : contents)
            content.remove(QChar(0x200B));
        EXPECT_EQ(contents, (QStringList{QStringLiteral("first"), text, QStringLiteral("last")}));
    }
}

TEST_F(ExportReaders, MarkdownGivesOneParagraphPerSegmentAndNoBlockOrLinkFromText)
{
    const struct {
        const char* name;
        QString text;
        QStringList lines; // the lines a reader sees in the segment's paragraph
    } cases[] = {
        {"carriage returns", QStringLiteral("one\r- two\r3. three\r\n# four\r> five"),
            {QStringLiteral("one"), QStringLiteral("- two"), QStringLiteral("3. three"), QStringLiteral("# four"),
                QStringLiteral("> five")}},
        {"line feeds and a blank line", QStringLiteral("first\n\nsecond\n    code?\n"),
            {QStringLiteral("first"), QString(), QStringLiteral("second"), QStringLiteral("code?")}},
        {"bare web address", QStringLiteral("see www.example.com and WWW.Example.org/x"),
            {QStringLiteral("see www.example.com and WWW.Example.org/x")}},
        {"formula with a link", QStringLiteral("=HYPERLINK(\"http://evil.example\",\"click\")"),
            {QStringLiteral("=HYPERLINK(\"http://evil.example\",\"click\")")}},
        {"schemes", QStringLiteral("https://a.example/p?q=1 ftp://b.example"),
            {QStringLiteral("https://a.example/p?q=1 ftp://b.example")}},
        {"mail addresses", QStringLiteral("ana.b+c@example.com, mailto:x@example.org xmpp:y@example.net"),
            {QStringLiteral("ana.b+c@example.com, mailto:x@example.org xmpp:y@example.net")}},
        {"at signs that are not addresses", QStringLiteral("@home @ 5 a@b"), {QStringLiteral("@home @ 5 a@b")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Segment> segments{{1000, 2000, QStringLiteral("before"), QStringLiteral("Alice"), {}},
            {2000, 3000, c.text, QStringLiteral("Alice"), {}},
            {3000, 4000, QStringLiteral("after"), QStringLiteral("Bob"), {}}};
        Exporter::Options options = fullOptions();
        options.showProjectName = false;
        const QString html = markdownAsHtml(exported(Exporter::Format::md, segments, options));
        const QJsonObject page
            = python("import sys, json, html5lib\n"
                     "root = html5lib.parse(open(sys.argv[1], 'rb').read(), namespaceHTMLElements=False)\n"
                     "body = root.find('body')\n"
                     "def lines(p):\n"
                     "  out, cur = [], (p.text or '')\n"
                     "  for e in p:\n"
                     "    if e.tag == 'br':\n"
                     "      out.append(cur.strip()); cur = e.tail or ''\n"
                     "    else:\n"
                     "      cur += (''.join(e.itertext()) if isinstance(e.tag, str) else '') + (e.tail or '')\n"
                     "  return out + [cur.strip()]\n"
                     "print(json.dumps({'paragraphs': [lines(p) for p in body.findall('p')],\n"
                     "  'other': sorted({e.tag for e in body.iter() if isinstance(e.tag, str)}\n"
                     "    - {'body', 'p', 'strong', 'em', 'br'})}))",
                {html})
                  .toObject();
        EXPECT_EQ(page.value(QStringLiteral("other")).toVariant().toStringList(), QStringList());
        const QJsonArray paragraphs = page.value(QStringLiteral("paragraphs")).toArray();
        const QString dash = QStringLiteral(" \u2014 ");
        const auto timed = [&](const Segment& segment, const QString& line) -> QString {
            return Exporter::timeText(segment, options) + dash + line;
        };
        QStringList segmentLines = c.lines;
        segmentLines.first() = timed(segments.at(1), segmentLines.first()).trimmed();
        const QJsonArray expected{QJsonArray{QStringLiteral("Alice:")},
            QJsonArray{timed(segments.at(0), QStringLiteral("before"))}, QJsonArray::fromStringList(segmentLines),
            QJsonArray{QStringLiteral("Bob:")}, QJsonArray{timed(segments.at(2), QStringLiteral("after"))}};
        EXPECT_EQ(paragraphs, expected);
    }
}

namespace {

// What pdftotext finds on the pages, as it finds it (no normalisation).
QString pdfText(const QString& path)
{
    const ProcessResult text = run(
        QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    return QString::fromUtf8(text.out);
}

// Every word pdftotext places: its text, left and right edge, and the line
// it belongs to.
QJsonArray pdfWords(const QString& path)
{
    return python("import sys, json, subprocess, re\n"
                  "import xml.etree.ElementTree as ET\n"
                  "out = subprocess.run(['pdftotext', '-bbox-layout', sys.argv[1], '-'], check=True,\n"
                  "  capture_output=True).stdout.decode('utf-8')\n"
                  "out = re.sub(r'<!DOCTYPE[^>]*>', '', out)\n"
                  "root = ET.fromstring(out)\n"
                  "words = []\n"
                  "for n, line in enumerate(e for e in root.iter() if e.tag.endswith('}line')):\n"
                  "  for w in line:\n"
                  "    words.append([w.text or '', float(w.get('xMin')), float(w.get('xMax')), n])\n"
                  "print(json.dumps(words))",
        {path})
        .toArray();
}

bool hasScript(const QString& text, char16_t from, char16_t to)
{
    return std::any_of(text.begin(), text.end(), [&](QChar c) { return c.unicode() >= from && c.unicode() <= to; });
}

} // namespace

TEST_F(ExportReaders, PdfTextLayerSpellsLettersThatFontsJoin)
{
    const QStringList words{QStringLiteral("first"), QStringLiteral("flow"), QStringLiteral("offer"),
        QStringLiteral("affluent"), QStringLiteral("efficient"), QStringLiteral("waffle"), QStringLiteral("fjord")};
    for (const bool bold : {false, true}) {
        SCOPED_TRACE(bold ? "speaker heading" : "segment text");
        QList<Segment> segments;
        for (const QString& word : words)
            segments.append({0, 1000, word, bold ? word : QStringLiteral("Alice"), {}});
        Exporter::Options options = textOnly();
        options.showSpeakerNames = bold;
        const QString text
            = pdfText(write(QStringLiteral("ligatures.pdf"), exported(Exporter::Format::pdf, segments, options)));
        for (const QString& word : words)
            EXPECT_TRUE(text.contains(word)) << word.toStdString() << " in " << text.toStdString();
    }
}

TEST_F(ExportReaders, RightToLeftParagraphsAreMarkedAndLaidOutFromTheRight)
{
    const struct {
        QString text;
        bool rightToLeft;
    } cases[] = {
        {QStringLiteral("مرحبا بالعالم P1"), true},
        {QStringLiteral("שלום עולם and مرحبا بالعالم P2"), true},
        {QStringLiteral("Hello مرحبا P3"), false},
        {QStringLiteral("123 שלום P4"), true},
        {QStringLiteral("42 is the answer P5"), false},
    };
    QList<Segment> segments;
    for (const auto& c : cases)
        segments.append({0, 1000, c.text, QStringLiteral("Alice"), {}});

    // PDF: a right-to-left line ends at the right margin and its phrases
    // run from the right.
    const QJsonArray words
        = pdfWords(write(QStringLiteral("rtl.pdf"), exported(Exporter::Format::pdf, segments, textOnly())));
    const auto lineOf = [&](const QString& marker) {
        QJsonArray line;
        for (const QJsonValue& word : words) {
            if (word.toArray().at(0).toString() == marker) {
                for (const QJsonValue& other : words) {
                    if (other.toArray().at(3) == word.toArray().at(3))
                        line.append(other);
                }
            }
        }
        return line;
    };
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const QString marker = QStringLiteral("P%1").arg(i + 1);
        SCOPED_TRACE(marker.toStdString());
        const QJsonArray line = lineOf(marker);
        ASSERT_FALSE(line.isEmpty());
        double left = 1e9;
        double right = 0;
        for (const QJsonValue& word : line) {
            left = std::min(left, word.toArray().at(1).toDouble());
            right = std::max(right, word.toArray().at(2).toDouble());
        }
        if (cases[i].rightToLeft) {
            EXPECT_NEAR(right, 535, 3);
            EXPECT_GT(left, 100);
        } else {
            EXPECT_NEAR(left, 60, 3);
        }
    }
    const QJsonArray mixed = lineOf(QStringLiteral("P2"));
    double andLeft = 0;
    double andRight = 0;
    for (const QJsonValue& word : mixed) {
        if (word.toArray().at(0).toString() == QLatin1String("and")) {
            andLeft = word.toArray().at(1).toDouble();
            andRight = word.toArray().at(2).toDouble();
        }
    }
    ASSERT_GT(andRight, 0);
    for (const QJsonValue& word : mixed) {
        const QString text = word.toArray().at(0).toString();
        if (hasScript(text, 0x0590, 0x05FF)) {
            EXPECT_GT(word.toArray().at(1).toDouble(), andRight) << "the Hebrew phrase comes first, at the right";
        }
        if (hasScript(text, 0x0600, 0x06FF)) {
            EXPECT_LT(word.toArray().at(2).toDouble(), andLeft) << "the Arabic phrase follows, at the left";
        }
    }

    // HTML: every segment takes the direction of its text.
    const QString html = write(QStringLiteral("rtl.html"), exported(Exporter::Format::html, segments, fullOptions()));
    const QJsonArray segmentDirs
        = python("import sys, json, html5lib\n"
                 "root = html5lib.parse(open(sys.argv[1], 'rb').read(), namespaceHTMLElements=False)\n"
                 "print(json.dumps([e.get('dir') for e in root.iter() if e.get('class') == 'segment']))",
            {html})
              .toArray();
    ASSERT_EQ(segmentDirs.size(), qsizetype(std::size(cases)));
    for (const QJsonValue& dir : segmentDirs)
        EXPECT_EQ(dir.toString(), QStringLiteral("auto"));

    // DOCX: right-to-left paragraphs carry the bidirectional mark.
    const QString docx = write(QStringLiteral("rtl.docx"), exported(Exporter::Format::docx, segments, textOnly()));
    const QJsonArray paragraphs
        = python("import sys, json, docx\n"
                 "from docx.oxml.ns import qn\n"
                 "d = docx.Document(sys.argv[1])\n"
                 "def bidi(p):\n"
                 "  ppr = p._p.pPr\n"
                 "  return ppr is not None and ppr.find(qn('w:bidi')) is not None\n"
                 "print(json.dumps([[p.text, bidi(p)] for p in d.paragraphs if p.text.endswith(tuple('P%d' % i "
                 "for i in range(1, 10)))]))",
            {docx})
              .toArray();
    ASSERT_EQ(paragraphs.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        EXPECT_EQ(paragraphs.at(i).toArray().at(0).toString(), cases[i].text);
        EXPECT_EQ(paragraphs.at(i).toArray().at(1).toBool(), cases[i].rightToLeft) << cases[i].text.toStdString();
    }
}

TEST_F(ExportReaders, HtmlPagesParseWithoutErrors)
{
    const char* reader = "import sys, json, html5lib\n"
                         "parser = html5lib.HTMLParser()\n"
                         "parser.parse(open(sys.argv[1], 'rb').read())\n"
                         "print(json.dumps([e[1] for e in parser.errors]))";
    const QList<std::pair<const char*, QString>> pages{
        {"segments", QString::fromUtf8(exported(Exporter::Format::html, m_segments, fullOptions()))},
        {"word-flavoured", Exporter::encodeSegmentsDOCX(m_segments, kProject, fullOptions())},
        {"full text", Exporter::encodeFullTextHTML(QStringLiteral("one\n\ntwo"), kProject, true)},
        {"a NUL in a text",
            QString::fromUtf8(exported(Exporter::Format::html,
                {{0, 1000, QStringLiteral("be") + QChar(0) + QStringLiteral("fore"), QStringLiteral("Alice"), {}}},
                fullOptions()))},
        {"a NUL in the full text",
            Exporter::encodeFullTextHTML(QStringLiteral("one") + QChar(0) + QStringLiteral("two"), kProject, true)},
    };
    for (const auto& [name, page] : pages) {
        SCOPED_TRACE(name);
        EXPECT_EQ(python(reader, {write(QStringLiteral("page.html"), page.toUtf8())}).toVariant().toStringList(),
            QStringList());
    }
}

// Word readers style right-to-left (and other complex-script) text by the
// complex-script form of each property alone: every styled run carries both.
TEST_F(ExportReaders, DocxRunsCarryEveryStyleInItsComplexScriptFormToo)
{
    const QList<Segment> segments{
        {1000, 2000, QStringLiteral("مرحبا بالعالم"), QStringLiteral("سارة"), {}},
        {2000, 3000, QStringLiteral("שלום עולם"), QStringLiteral("דוד"), {}},
        {3000, 4000, QStringLiteral("left to right"), QStringLiteral("Alice"), {}},
    };
    const QString path
        = write(QStringLiteral("styles.docx"), exported(Exporter::Format::docx, segments, fullOptions()));
    const QJsonArray runs
        = python("import sys, json, docx\n"
                 "from docx.oxml.ns import qn\n"
                 "d = docx.Document(sys.argv[1])\n"
                 "def val(rpr, name):\n"
                 "  e = None if rpr is None else rpr.find(qn('w:' + name))\n"
                 "  return None if e is None else (e.get(qn('w:val')) or 'on')\n"
                 "out = []\n"
                 "for p in d.paragraphs:\n"
                 "  for r in p.runs:\n"
                 "    rpr = r._r.rPr\n"
                 "    out.append([r.text] + [val(rpr, n) for n in ('b', 'bCs', 'i', 'iCs', 'sz', 'szCs')])\n"
                 "print(json.dumps(out))",
            {path})
              .toArray();
    const struct {
        const char* name;
        QString text; // the run's text
        QString bold; // of the run's bold, italic and size properties
        QString italic;
        QString size;
    } cases[] = {
        {"title", kProject, QStringLiteral("on"), QString(), QStringLiteral("24")},
        {"right-to-left speaker", QStringLiteral("سارة:"), QStringLiteral("on"), QString(), QString()},
        {"right-to-left time", Exporter::timeText(segments.at(0), fullOptions()) + QStringLiteral(" \u2014 "),
            QString(), QStringLiteral("on"), QString()},
        {"Hebrew speaker", QStringLiteral("דוד:"), QStringLiteral("on"), QString(), QString()},
        {"left-to-right speaker", QStringLiteral("Alice:"), QStringLiteral("on"), QString(), QString()},
        {"closing line", QStringLiteral("Transcribed by "), QString(), QString(), QStringLiteral("16")},
    };
    const auto property = [](const QJsonValue& value) { return value.isNull() ? QString() : value.toString(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = std::find_if(runs.begin(), runs.end(),
            [&](const QJsonValue& value) { return value.toArray().at(0).toString() == c.text; });
        ASSERT_NE(run, runs.end());
        const QJsonArray found = run->toArray();
        EXPECT_EQ(property(found.at(1)), c.bold);
        EXPECT_EQ(property(found.at(2)), c.bold) << "bold for complex scripts";
        EXPECT_EQ(property(found.at(3)), c.italic);
        EXPECT_EQ(property(found.at(4)), c.italic) << "italic for complex scripts";
        EXPECT_EQ(property(found.at(5)), c.size);
        EXPECT_EQ(property(found.at(6)), c.size) << "size for complex scripts";
    }
}

TEST_F(ExportReaders, PdfBreaksALineAtEveryLineOrParagraphSeparator)
{
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"line feed", QStringLiteral("alpha\nbravo")},
        {"carriage return", QStringLiteral("alpha\rbravo")},
        {"line separator", QStringLiteral("alpha\u2028bravo")},
        {"paragraph separator", QStringLiteral("alpha\u2029bravo")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = pdfText(write(QStringLiteral("separators.pdf"),
            exported(Exporter::Format::pdf, untimedSpeakerless({c.text}), textOnly())));
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = line.trimmed();
        EXPECT_THAT(lines, ::testing::IsSupersetOf({QStringLiteral("alpha"), QStringLiteral("bravo")}))
            << text.toStdString();
    }
}

// Each script of the recogniser's languages is drawn with a font that holds
// it, so its letters reach the page and its text layer. Qt 6.4's PDF writer
// maps only the glyphs a font's character map reaches back to text: the
// joined letters that shaping makes in the Indic and Khmer scripts are drawn
// but have no text, so those words are only found whole where no letters
// join.
TEST_F(ExportReaders, PdfDrawsTheScriptsOfTheRecognisersLanguages)
{
    const struct {
        const char* script;
        QString words;
        char16_t first; // the script's block
        char16_t last;
        bool wholeWords; // every word found as it is
    } cases[] = {
        {"Devanagari", QStringLiteral("नमस्ते दुनिया"), 0x0900, 0x097F, false},
        {"Bengali", QStringLiteral("নমস্কার বিশ্ব"), 0x0980, 0x09FF, false},
        {"Gurmukhi", QStringLiteral("ਸਤ ਸ੍ਰੀ ਅਕਾਲ"), 0x0A00, 0x0A7F, false},
        {"Gujarati", QStringLiteral("નમસ્તે દુનિયા"), 0x0A80, 0x0AFF, false},
        {"Tamil", QStringLiteral("வணக்கம் உலகம்"), 0x0B80, 0x0BFF, false},
        {"Telugu", QStringLiteral("నమస్కారం ప్రపంచం"), 0x0C00, 0x0C7F, false},
        {"Kannada", QStringLiteral("ನಮಸ್ಕಾರ ಪ್ರಪಂಚ"), 0x0C80, 0x0CFF, false},
        {"Malayalam", QStringLiteral("നമസ്കാരം ലോകം"), 0x0D00, 0x0D7F, false},
        {"Sinhala", QStringLiteral("ආයුබෝවන් ලෝකය"), 0x0D80, 0x0DFF, false},
        {"Khmer", QStringLiteral("សួស្តី ពិភពលោក"), 0x1780, 0x17FF, false},
        {"Thai", QStringLiteral("สวัสดีชาวโลก"), 0x0E00, 0x0E7F, true},
        {"Lao", QStringLiteral("ສະບາຍດີ ໂລກ"), 0x0E80, 0x0EFF, true},
        {"Tibetan", QStringLiteral("བཀྲ་ཤིས་བདེ་ལེགས"), 0x0F00, 0x0FFF, true},
        {"Myanmar", QStringLiteral("မင်္ဂလာပါ ကမ္ဘာ"), 0x1000, 0x109F, true},
        {"Georgian", QStringLiteral("გამარჯობა მსოფლიო"), 0x10A0, 0x10FF, true},
        {"Armenian", QStringLiteral("Բարեւ աշխարհ"), 0x0530, 0x058F, true},
        {"Ethiopic", QStringLiteral("ሰላም ልዑል"), 0x1200, 0x137F, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const QString path = write(
            QStringLiteral("script.pdf"), exported(Exporter::Format::pdf, untimedSpeakerless({c.words}), textOnly()));
        const QString text = pdfText(path);
        EXPECT_TRUE(hasScript(text, c.first, c.last)) << "drawn with a font that holds it: " << text.toStdString();
        if (c.wholeWords) {
            EXPECT_EQ(readPdf(path, c.words.split(QLatin1Char(' '))).missing, QStringList());
        }
    }
}

namespace {

// Everything the usual reader of `format` finds in the file, as one text.
const char* const kFullTextReader
    = "import sys, json, subprocess\n"
      "fmt, path = sys.argv[1], sys.argv[2]\n"
      "def page(data):\n"
      "  import html5lib\n"
      "  return ''.join(html5lib.parse(data, namespaceHTMLElements=False).find('body').itertext())\n"
      "if fmt == 'txt':\n"
      "  text = open(path, 'rb').read().decode('utf-8', 'strict')\n"
      "elif fmt == 'csv':\n"
      "  import csv\n"
      "  text = '\\n'.join(','.join(row) for row in csv.reader(open(path, newline='', encoding='utf-8')))\n"
      "elif fmt == 'json':\n"
      "  text = '\\n'.join(s['text'] for s in json.load(open(path, encoding='utf-8'))['segments'])\n"
      "elif fmt == 'srt':\n"
      "  import srt\n"
      "  text = '\\n'.join(s.content for s in srt.parse(open(path, encoding='utf-8').read()))\n"
      "elif fmt == 'vtt':\n"
      "  import webvtt\n"
      "  text = '\\n'.join(c.text for c in webvtt.read(path))\n"
      "elif fmt == 'sbv':\n"
      "  import webvtt\n"
      "  text = '\\n'.join(c.raw_text for c in webvtt.from_sbv(path))\n"
      "elif fmt == 'html':\n"
      "  text = page(open(path, 'rb').read())\n"
      "elif fmt == 'md':\n"
      "  text = page(subprocess.run(['cmark-gfm', path], check=True, capture_output=True).stdout)\n"
      "elif fmt == 'docx':\n"
      "  import docx\n"
      "  text = '\\n'.join(p.text for p in docx.Document(path).paragraphs)\n"
      "elif fmt == 'pdf':\n"
      "  text = subprocess.run(['pdftotext', '-enc', 'UTF-8', path, '-'], check=True,\n"
      "    capture_output=True).stdout.decode('utf-8')\n"
      "print(json.dumps(text))";

class ExportReadersEveryFormat : public ExportReaders, public ::testing::WithParamInterface<Exporter::Format> { };

} // namespace

// A NUL in a segment, a speaker's name or the title is left out of every
// format alike: no reader shows it, nor U+FFFD in its place.
TEST_P(ExportReadersEveryFormat, LeaveANulOut)
{
    const Exporter::Format format = GetParam();
    const QChar nul(0);
    const QList<Segment> segments{{1000, 2000, QStringLiteral("be") + nul + QStringLiteral("fore"),
                                      QStringLiteral("Al") + nul + QStringLiteral("ice"), {}},
        {2000, 3000, QStringLiteral("after") + nul, QStringLiteral("Bob"), {}}};
    Exporter exporter(segments, fullOptions());
    exporter.usingFormat(format).withProjectName(QStringLiteral("Pro") + nul + QStringLiteral("ject"));
    QByteArray bytes;
    exporter.exportDocument([&](const Exporter::ResultContent& content, const QString&) {
        bytes = std::holds_alternative<QString>(content) ? std::get<QString>(content).toUtf8()
                                                         : std::get<QByteArray>(content);
    });
    const QString path = write(QStringLiteral("nul.") + Exporter::ext(format), bytes);
    const QString text = python(kFullTextReader, {Exporter::ext(format), path}).toString();
    EXPECT_FALSE(text.contains(nul));
    EXPECT_FALSE(text.contains(QChar(QChar::ReplacementCharacter))) << text.toStdString();
    QStringList expected{QStringLiteral("before"), QStringLiteral("after")};
    if (format != Exporter::Format::json)
        expected.append(QStringLiteral("Alice"));
    for (const QString& word : expected)
        EXPECT_TRUE(text.contains(word)) << word.toStdString() << " in " << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportReadersEveryFormat, ::testing::ValuesIn(Exporter::allFormats()),
    [](const ::testing::TestParamInfo<Exporter::Format>& info) { return Exporter::ext(info.param).toStdString(); });
