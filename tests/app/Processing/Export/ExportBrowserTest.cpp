// The HTML pages as a browser engine lays them out.
#include "Processing/Export/Exporter.h"

#include "TestSupport/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <chrono>

using Segment = Exporter::ExportableSegment;

namespace {

constexpr auto kLoadTimeout = std::chrono::seconds(60);

// Every ".text" element's text as the page shows it, and for every segment
// its direction and how far its text stands from the segment's two sides.
const QString kLayoutScript
    = QStringLiteral("JSON.stringify({"
                     "  texts: [...document.querySelectorAll('.text')].map(e => e.innerText),"
                     "  segments: [...document.querySelectorAll('.segment')].map(s => {"
                     "    const range = document.createRange();"
                     "    range.selectNodeContents(s.querySelector('.text'));"
                     "    const text = range.getBoundingClientRect();"
                     "    const box = s.getBoundingClientRect();"
                     "    return {direction: getComputedStyle(s).direction, left: text.left - box.left,"
                     "      right: box.right - text.right};"
                     "  })"
                     "})");

class ExportBrowser : public ::testing::Test {
protected:
    ExportBrowser()
    {
        m_view.resize(900, 700);
        m_view.show();
    }

    QJsonObject layoutOf(const QString& html)
    {
        bool loaded = false;
        const auto connection = QObject::connect(&m_view, &QWebEngineView::loadFinished, [&] { loaded = true; });
        m_view.setHtml(html);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return loaded; }, kLoadTimeout));
        QObject::disconnect(connection);
        bool done = false;
        QString answer;
        m_view.page()->runJavaScript(kLayoutScript, [&](const QVariant& result) {
            answer = result.toString();
            done = true;
        });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done; }, kLoadTimeout));
        return QJsonDocument::fromJson(answer.toUtf8()).object();
    }

    QWebEngineView m_view;
};

} // namespace

TEST_F(ExportBrowser, SegmentTextsKeepTheirLineBreaksAndRightToLeftSegmentsStartAtTheRight)
{
    const struct {
        QString text;
        bool rightToLeft;
    } cases[] = {
        {QStringLiteral("First line\nSecond line\n\nafter a blank"), false},
        {QStringLiteral("مرحبا بالعالم and more"), true},
        {QStringLiteral("שלום\nעולם"), true},
        {QStringLiteral("Hello مرحبا"), false},
    };
    QList<Segment> segments;
    QStringList texts;
    for (const auto& c : cases) {
        segments.append({0, 1000, c.text, QStringLiteral("Alice"), {}});
        texts.append(c.text);
    }
    Exporter::Options options;
    options.showTimestamps = false;
    for (const bool word : {false, true}) {
        SCOPED_TRACE(word ? "word-flavoured" : "html");
        const QString page = word ? Exporter::encodeSegmentsDOCX(segments, QStringLiteral("Title"), options)
                                  : Exporter::encodeSegmentsHTML(segments, QStringLiteral("Title"), options);
        const QJsonObject layout = layoutOf(page);
        EXPECT_EQ(layout.value(QStringLiteral("texts")).toVariant().toStringList(), texts);
        const QJsonArray shown = layout.value(QStringLiteral("segments")).toArray();
        ASSERT_EQ(shown.size(), qsizetype(std::size(cases)));
        for (qsizetype i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(cases[i].text.toStdString());
            const QJsonObject segment = shown.at(i).toObject();
            EXPECT_EQ(segment.value(QStringLiteral("direction")).toString(),
                cases[i].rightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"));
            const double start
                = segment.value(cases[i].rightToLeft ? QStringLiteral("right") : QStringLiteral("left")).toDouble();
            const double end
                = segment.value(cases[i].rightToLeft ? QStringLiteral("left") : QStringLiteral("right")).toDouble();
            EXPECT_LT(start, 2);
            EXPECT_GT(end, 200);
        }
    }

    const QJsonObject full
        = layoutOf(Exporter::encodeFullTextHTML(QStringLiteral("one\ntwo\n\n\nthree"), QStringLiteral("T"), true));
    EXPECT_EQ(full.value(QStringLiteral("texts")).toVariant().toStringList(), QStringList{"one\ntwo\n\nthree"});
}
