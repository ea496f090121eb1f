// Every format of one transcript, read back by the programs and libraries
// people open these files with.
#include "Processing/Export/Exporter.h"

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

// Failures print texts, not code units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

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
    const QString md = write(QStringLiteral("t.md"), exported(Exporter::Format::md, m_segments, fullOptions()));
    const ProcessResult rendered = run(QStringLiteral("cmark-gfm"),
        {QStringLiteral("-e"), QStringLiteral("table"), QStringLiteral("-e"), QStringLiteral("strikethrough"),
            QStringLiteral("-e"), QStringLiteral("autolink"), QStringLiteral("-e"), QStringLiteral("tagfilter"), md});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err.toStdString();
    const QString html = write(QStringLiteral("md.html"), rendered.out);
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
            QStringLiteral("strong"), QStringLiteral("em")}));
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
    QStringList texts{kProject, QStringLiteral("Transcribed by Orvanta")};
    for (const Segment& segment : m_segments)
        texts.append(segment.text);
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
        {kProject, QStringLiteral("First paragraph"), QStringLiteral("שלום 中文"),
            QStringLiteral("Transcribed by Orvanta")});
    EXPECT_EQ(fullFacts.pages, 1);
    EXPECT_EQ(fullFacts.missing, QStringList());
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
