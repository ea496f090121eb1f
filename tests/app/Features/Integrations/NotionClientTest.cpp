#include "Features/Integrations/Services/Sender.h"

#include "IntegrationsTesting.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Integrations;
using namespace IntegrationsTesting;
using Route = LoopbackHttpServer::Route;
using Webhooks::DTO::Segment;

namespace {

const QString kPageId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kParentId = QStringLiteral("fedcba98-7654-3210-fedc-ba9876543210");

Route json(int status, const QByteArray& body, QByteArray extraHeaders = {})
{
    Route route;
    route.status = status;
    route.reason = "Status";
    route.body = body;
    route.extraHeaders = "Content-Type: application/json\r\n" + extraHeaders;
    return route;
}

Route created(const QString& id = kPageId)
{
    return json(200, QStringLiteral(R"({"object": "page", "id": "%1"})").arg(id).toUtf8());
}

QList<Segment> segments(int count)
{
    QList<Segment> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("s%1").arg(i), i * 1000, i * 1000 + 900, QStringLiteral("text %1").arg(i),
            QStringLiteral("Unknown"), std::nullopt, std::nullopt});
    return list;
}

// The text of every paragraph the requests carried, in order.
QStringList paragraphs(const QList<LoopbackHttpServer::Capture>& requests)
{
    QStringList texts;
    for (const LoopbackHttpServer::Capture& request : requests) {
        for (const QJsonValue block : jsonOf(request.body).value(QStringLiteral("children")).toArray()) {
            QString text;
            for (const QJsonValue item : block[QStringLiteral("paragraph")][QStringLiteral("rich_text")].toArray())
                text += item[QStringLiteral("text")][QStringLiteral("content")].toString();
            texts.append(text);
        }
    }
    return texts;
}

class NotionClientTest : public ::testing::Test {
protected:
    QUrl base() const { return QUrl(server.url(QString())); }
    NotionConfig config() const { return {QStringLiteral("secret_abc"), kParentId, std::nullopt}; }

    // "METHOD target children" per request.
    QStringList requestLines() const
    {
        QStringList lines;
        for (const LoopbackHttpServer::Capture& request : server.requests()) {
            lines.append(QStringLiteral("%1 %2 %3")
                             .arg(QString::fromLatin1(request.method), QString::fromLatin1(request.target))
                             .arg(jsonOf(request.body).value(QStringLiteral("children")).toArray().size()));
        }
        return lines;
    }

    LoopbackHttpServer server;
    RecordedWaits waits;
    Sender sender{{std::chrono::seconds(60), waits.waiter()}};
};

TEST_F(NotionClientTest, SearchAsksForPagesAndReadsTheirTitles)
{
    server.answerNext(json(200, R"({"results": [
        {"id": "a", "properties": {"title": {"title": [{"plain_text": "Untitled"}]},
                                   "Name": {"title": [{"plain_text": "Roadmap"}]}}},
        {"id": "b"},
        {"id": "c", "properties": {"title": {"title": [{"plain_text": "Inbox"}, {"plain_text": "more"}]}}},
        {"properties": {}},
        {"id": "d", "properties": {}}]})"));
    const QList<NotionPage> pages = onWorker([&] { return sender.fetchNotionPages(QStringLiteral("secret_abc"), base()); });
    EXPECT_EQ(pages,
        (QList<NotionPage>{{QStringLiteral("a"), QStringLiteral("Roadmap")}, {QStringLiteral("c"), QStringLiteral("Inbox")},
            {QStringLiteral("d"), QStringLiteral("Untitled")}}));

    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Capture& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/search");
    EXPECT_EQ(request.header("Authorization"), "Bearer secret_abc");
    EXPECT_EQ(request.header("Notion-Version"), "2022-06-28");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(jsonOf(request.body),
        QJsonDocument::fromJson(R"({"filter": {"property": "object", "value": "page"}, "page_size": 100})").object());

    server.answerNext(json(200, "{}"));
    EXPECT_TRUE(onWorker([&] { return sender.fetchNotionPages(QStringLiteral("secret_abc"), base()); }).isEmpty());
}

struct ChunkCase {
    int segments;
    QStringList requests;
};

class NotionSegmentChunksTest : public NotionClientTest, public ::testing::WithParamInterface<ChunkCase> { };

TEST_P(NotionSegmentChunksTest, SendsAHundredBlocksARequestInOrder)
{
    server.answerNext(created());
    for (int i = 1; i < GetParam().requests.size(); ++i)
        server.answerNext(json(200, "{}"));
    onWorker([&] {
        sender.sendToNotionWithSegments(QStringLiteral("Title"), segments(GetParam().segments), config(), base());
        return 0;
    });
    EXPECT_EQ(requestLines(), GetParam().requests);
    const QStringList sent = paragraphs(server.requests());
    ASSERT_EQ(sent.size(), GetParam().segments);
    for (int i = 0; i < sent.size(); ++i)
        EXPECT_TRUE(sent[i].endsWith(QStringLiteral("] text %1").arg(i))) << sent[i].toStdString();
}

const QString kPatch = QStringLiteral("PATCH /v1/blocks/%1/children ").arg(kPageId);

INSTANTIATE_TEST_SUITE_P(Counts, NotionSegmentChunksTest,
    ::testing::Values(ChunkCase{0, {QStringLiteral("POST /v1/pages 0")}},
        ChunkCase{100, {QStringLiteral("POST /v1/pages 100")}},
        ChunkCase{101, {QStringLiteral("POST /v1/pages 100"), kPatch + u"1"}},
        ChunkCase{250, {QStringLiteral("POST /v1/pages 100"), kPatch + u"100", kPatch + u"50"}}));

TEST_F(NotionClientTest, ASegmentBecomesABoldStampAndItsText)
{
    server.answerNext(created());
    const Segment segment{QStringLiteral("s"), 3'725'000, 3'730'500, QStringLiteral("Hello"), QStringLiteral("Anna"),
        QStringLiteral("label"), QStringLiteral("comment")};
    onWorker([&] {
        sender.sendToNotionWithSegments(QStringLiteral("Weekly"), {segment}, config(), base());
        return 0;
    });
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(jsonOf(server.requests().first().body), QJsonDocument::fromJson(R"({
        "parent": {"page_id": "fedcba98-7654-3210-fedc-ba9876543210"},
        "properties": {"title": [{"type": "text", "text": {"content": "Weekly"}}]},
        "children": [{"object": "block", "type": "paragraph", "paragraph": {"rich_text": [
            {"type": "text", "text": {"content": "[1:02:05 - 1:02:10]"},
             "annotations": {"bold": true, "italic": false, "strikethrough": false, "underline": false,
                             "code": false, "color": "default"}},
            {"type": "text", "text": {"content": " Hello"},
             "annotations": {"bold": false, "italic": false, "strikethrough": false, "underline": false,
                             "code": false, "color": "default"}}]}}]})")
                                                          .object());
}

struct LongSegmentCase {
    const char* name;
    QString text;
    int paragraphs; // the long segment's
};

void PrintTo(const LongSegmentCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotionLongSegmentTest : public NotionClientTest, public ::testing::WithParamInterface<LongSegmentCase> { };

TEST_P(NotionLongSegmentTest, GoesOnInFurtherParagraphsWithinNotionsItemLimit)
{
    const LongSegmentCase& c = GetParam();
    server.answerNext(created());
    for (int i = 0; i < 3; ++i)
        server.answerNext(json(200, "{}"));
    QList<Segment> sent = segments(2);
    sent[0].text = c.text;
    onWorker([&] {
        sender.sendToNotionWithSegments(QStringLiteral("Lecture"), sent, config(), base());
        return 0;
    });

    QList<QJsonArray> items;
    for (const LoopbackHttpServer::Capture& request : server.requests()) {
        EXPECT_LT(request.bodyLength, Sender::notionMaxRequestBytes);
        for (const QJsonValue block : jsonOf(request.body).value(QStringLiteral("children")).toArray())
            items.append(block[QStringLiteral("paragraph")][QStringLiteral("rich_text")].toArray());
    }
    for (const QJsonArray& paragraph : items) {
        EXPECT_LE(paragraph.size(), Sender::notionMaxTextItems);
        for (const QJsonValue item : paragraph)
            EXPECT_LE(item[QStringLiteral("text")][QStringLiteral("content")].toString().size(), Sender::notionMaxTextLength);
    }
    const QStringList texts = paragraphs(server.requests());
    ASSERT_EQ(texts.size(), c.paragraphs + 1);
    EXPECT_EQ(texts.mid(0, c.paragraphs).join(QString()), QStringLiteral("[0:00 - 0:00] ") + c.text);
    EXPECT_EQ(texts.last(), QStringLiteral("[0:01 - 0:01] text 1"));
}

INSTANTIATE_TEST_SUITE_P(Texts, NotionLongSegmentTest,
    ::testing::Values(LongSegmentCase{"withinOneParagraph", QString(197'999, u'x'), 1},
        LongSegmentCase{"oneItemTooMany", QString(198'000, u'x'), 2},
        LongSegmentCase{"threeParagraphs", QString(450'000, u'x'), 3},
        LongSegmentCase{"emoji", QString(250'000, u'a') + QStringLiteral("\U0001F600"), 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    QString text;
    int paragraphs;
    int requests;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotionTextTest : public NotionClientTest, public ::testing::WithParamInterface<TextCase> { };

TEST_P(NotionTextTest, CutsTheTextIntoParagraphsWithinEveryLimit)
{
    server.answerNext(created());
    for (int i = 1; i < GetParam().requests; ++i)
        server.answerNext(json(200, "{}"));
    onWorker([&] {
        sender.sendToNotion(QStringLiteral("Notes"), GetParam().text, config(), base());
        return 0;
    });
    EXPECT_EQ(server.requests().size(), GetParam().requests);
    for (const LoopbackHttpServer::Capture& request : server.requests()) {
        EXPECT_LE(jsonOf(request.body).value(QStringLiteral("children")).toArray().size(), 100);
        EXPECT_LT(request.bodyLength, Sender::notionMaxRequestBytes);
    }
    const QStringList pieces = paragraphs(server.requests());
    EXPECT_EQ(pieces.size(), GetParam().paragraphs);
    EXPECT_EQ(pieces.join(QString()), GetParam().text);
    for (const QString& piece : pieces) {
        EXPECT_LE(piece.size(), Sender::notionMaxTextLength);
        // No character cut in two.
        EXPECT_FALSE(!piece.isEmpty() && piece.back().isHighSurrogate());
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, NotionTextTest,
    ::testing::Values(TextCase{"an empty text", QString(), 1, 1}, TextCase{"4500 characters", QString(4500, u'x'), 3, 1},
        TextCase{"300000 characters", QString(300'000, u'x'), 150, 2},
        TextCase{"an emoji at a cut", QString(1999, u'a') + QStringLiteral("\U0001F600") + QString(10, u'b'), 2, 1},
        TextCase{"CJK beyond the request size", QString(200'000, QChar(0x4E2D)), 100, 2}));

TEST_F(NotionClientTest, AnAnsweredPageIdThatIsNoIdEndsTheSendBeforeAnyAppend)
{
    server.answerNext(created(QStringLiteral("../x")));
    const IntegrationError error = errorOf([&] {
        sender.sendToNotionWithSegments(QStringLiteral("T"), segments(101), config(), base());
    });
    EXPECT_EQ(error.userMessage(), QStringLiteral("Notion API error: Failed to extract page ID from response"));
    EXPECT_EQ(server.requestCount(), 1);

    NotionConfig wrongParent = config();
    wrongParent.parentPageId = QStringLiteral("../../v1/users");
    const IntegrationError refused = errorOf([&] {
        sender.sendToNotion(QStringLiteral("T"), QStringLiteral("x"), wrongParent, base());
    });
    EXPECT_EQ(refused.kind(), IntegrationError::Kind::notionAPIError);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(NotionClientTest, ARateLimitIsWaitedOutAndNothingElseIsRetried)
{
    server.answerNext(json(429, R"({"code": "rate_limited"})", "Retry-After: 2\r\n"));
    server.answerNext(created());
    onWorker([&] {
        sender.sendToNotion(QStringLiteral("T"), QStringLiteral("x"), config(), base());
        return 0;
    });
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(waits.waits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});

    server.answerNext(json(502, QByteArray("\xff\xfe", 2)));
    const IntegrationError error
        = errorOf([&] { sender.sendToNotion(QStringLiteral("T"), QStringLiteral("x"), config(), base()); });
    EXPECT_EQ(error.userMessage(), QStringLiteral("Notion API error: Unknown error"));
    EXPECT_EQ(error.status(), 502);
    EXPECT_EQ(server.requestCount(), 3);
}

} // namespace
