#include "Features/Integrations/Services/Sender.h"
#include "Features/Integrations/Services/SenderSupport.h"
#include "Features/Integrations/Utilities/TimestampFormatter.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace Integrations {

namespace {

using Brelin::HttpExchange;

const QString kUnknownError = QStringLiteral("Unknown error");

// Page ids are 32 hexadecimal digits, hyphens allowed between them; anything
// else would change the path of the append request.
bool isPageId(const QString& id)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-fA-F-]+$"));
    if (!form.match(id).hasMatch())
        return false;
    return QString(id).remove(QLatin1Char('-')).size() == 32;
}

QJsonObject annotations(bool bold)
{
    return {{QStringLiteral("bold"), bold}, {QStringLiteral("italic"), false},
        {QStringLiteral("strikethrough"), false}, {QStringLiteral("underline"), false},
        {QStringLiteral("code"), false}, {QStringLiteral("color"), QStringLiteral("default")}};
}

QJsonObject textItem(const QString& content)
{
    return {{QStringLiteral("type"), QStringLiteral("text")},
        {QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), content}}}};
}

QJsonObject annotatedItem(const QString& content, bool bold)
{
    QJsonObject item = textItem(content);
    item.insert(QStringLiteral("annotations"), annotations(bold));
    return item;
}

QJsonObject paragraph(const QJsonArray& items)
{
    return {{QStringLiteral("object"), QStringLiteral("block")}, {QStringLiteral("type"), QStringLiteral("paragraph")},
        {QStringLiteral("paragraph"), QJsonObject{{QStringLiteral("rich_text"), items}}}};
}

qsizetype jsonSize(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

// The plain text of a title property: its first rich-text item's.
std::optional<QString> titleText(const QJsonValue& property)
{
    const QJsonArray items = property.toObject().value(QStringLiteral("title")).toArray();
    if (items.isEmpty())
        return std::nullopt;
    const QJsonValue text = items.first().toObject().value(QStringLiteral("plain_text"));
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

} // namespace

QStringList Sender::splitContentIntoChunks(const QString& text, qsizetype maxLength)
{
    if (text.isEmpty())
        return {QString()};
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype lastBoundary = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (next - start > maxLength) {
            // A single character longer than the limit is cut where it must.
            const qsizetype end = lastBoundary > start ? lastBoundary : start + maxLength;
            pieces.append(text.mid(start, end - start));
            start = end;
        }
        lastBoundary = next;
    }
    while (text.size() - start > maxLength) {
        pieces.append(text.mid(start, maxLength));
        start += maxLength;
    }
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

QJsonObject Sender::notionSearchBody()
{
    return {{QStringLiteral("filter"),
                QJsonObject{{QStringLiteral("property"), QStringLiteral("object")},
                    {QStringLiteral("value"), QStringLiteral("page")}}},
        {QStringLiteral("page_size"), 100}};
}

QJsonArray Sender::notionSegmentBlocks(const QList<Webhooks::DTO::Segment>& segments)
{
    QJsonArray blocks;
    for (const Webhooks::DTO::Segment& segment : segments) {
        const QString stamp = QStringLiteral("[%1 - %2]").arg(
            IntegrationsTimestampFormatter::format(segment.startTimeMillis),
            IntegrationsTimestampFormatter::format(segment.endTimeMillis));
        QJsonArray items{annotatedItem(stamp, true)};
        // A long text takes several items, each within Notion's limit, and
        // goes on in further paragraphs once one holds as many items as
        // Notion takes.
        for (const QString& piece : splitContentIntoChunks(u' ' + segment.text, notionMaxTextLength)) {
            if (items.size() == notionMaxTextItems) {
                blocks.append(paragraph(items));
                items = QJsonArray();
            }
            items.append(annotatedItem(piece, false));
        }
        blocks.append(paragraph(items));
    }
    return blocks;
}

QJsonArray Sender::notionTextBlocks(const QString& content)
{
    QJsonArray blocks;
    for (const QString& piece : splitContentIntoChunks(content, notionMaxTextLength))
        blocks.append(paragraph(QJsonArray{textItem(piece)}));
    return blocks;
}

HttpExchange::Answer Sender::notionRequest(const QByteArray& method, const QUrl& base, const QString& path,
    const QJsonObject& body, const QString& secret, std::stop_token stop) const
{
    const QUrl root = reachableAddress(base.toString());
    QUrl url = root;
    url.setPath(root.path().chopped(root.path().endsWith(u'/') ? 1 : 0) + path);
    if (secret.contains(u'\r') || secret.contains(u'\n') || secret.contains(QChar(u'\0')))
        throw IntegrationError::invalidHeader(QStringLiteral("Authorization"));
    const QList<HttpExchange::Header> headers{{"Content-Type", "application/json"},
        {"Authorization", "Bearer " + secret.toUtf8()}, {"Notion-Version", "2022-06-28"}};
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    for (int waits = 0;; ++waits) {
        HttpExchange::Answer answer;
        try {
            answer = exchange(url, method, headers, bytes, stop);
        } catch (const HttpExchange::Failure& failure) {
            throw IntegrationError::requestFailed(failure.userMessage());
        }
        if (answer.status != 429 || waits == notionMaxRateLimitWaits)
            return answer;
        bool known = false;
        const qint64 seconds = answer.header("Retry-After").trimmed().toLongLong(&known);
        const auto wait = std::min<std::chrono::milliseconds>(
            known && seconds >= 0 ? std::chrono::seconds(seconds) : std::chrono::seconds(1),
            notionLongestRateLimitWait);
        qCInfo(lcIntegrationsSender, "Notion asked to wait %lld ms", static_cast<long long>(wait.count()));
        pause(wait, stop);
    }
}

namespace {

// The error for a Notion answer outside 200 to 299.
IntegrationError notionFailure(const char* what, const HttpExchange::Answer& answer)
{
    qCCritical(lcIntegrationsSender, "%s: %d", what, answer.status);
    return IntegrationError::notionAPIError(answerText(answer.body, kUnknownError), answer.status);
}

bool succeeded(const HttpExchange::Answer& answer)
{
    return answer.status >= 200 && answer.status <= 299;
}

} // namespace

QList<NotionPage> Sender::fetchNotionPages(const QString& secret, const QUrl& base, std::stop_token stop) const
{
    const HttpExchange::Answer answer
        = notionRequest("POST", base, QStringLiteral("/v1/search"), notionSearchBody(), secret, stop);
    if (!succeeded(answer))
        throw notionFailure("Notion search API error", answer);
    QList<NotionPage> pages;
    const QJsonArray results = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("results")).toArray();
    for (const QJsonValue& value : results) {
        const QJsonObject result = value.toObject();
        const QJsonValue id = result.value(QStringLiteral("id"));
        const QJsonValue properties = result.value(QStringLiteral("properties"));
        if (!id.isString() || !properties.isObject())
            continue;
        const QJsonObject fields = properties.toObject();
        QString title = titleText(fields.value(QStringLiteral("title"))).value_or(QStringLiteral("Untitled"));
        if (title == u"Untitled")
            title = titleText(fields.value(QStringLiteral("Name"))).value_or(title);
        pages.append({id.toString(), title});
    }
    return pages;
}

void Sender::createNotionPage(const QString& title, const QJsonArray& blocks, const NotionConfig& config,
    const QUrl& base, std::stop_token stop) const
{
    if (!isPageId(config.parentPageId))
        throw IntegrationError::notionAPIError(QStringLiteral("The parent page id is not a Notion page id."));
    const QJsonObject page{
        {QStringLiteral("parent"), QJsonObject{{QStringLiteral("page_id"), config.parentPageId}}},
        {QStringLiteral("properties"),
            QJsonObject{{QStringLiteral("title"),
                QJsonArray{textItem(splitContentIntoChunks(title, notionMaxTextLength).constFirst())}}}},
    };
    // Each request within Notion's count and size limits: the page takes the
    // first blocks, appends the rest in order.
    const qsizetype envelope = jsonSize(page) + 32;
    qsizetype next = 0;
    const auto takeBatch = [&](qsizetype overhead) {
        QJsonArray batch;
        qsizetype size = overhead;
        while (next < blocks.size() && batch.size() < notionBlocksPerRequest) {
            const qsizetype blockSize = jsonSize(blocks.at(next).toObject()) + 1;
            if (!batch.isEmpty() && size + blockSize >= notionMaxRequestBytes)
                break;
            batch.append(blocks.at(next++));
            size += blockSize;
        }
        return batch;
    };

    QJsonObject body = page;
    body.insert(QStringLiteral("children"), takeBatch(envelope));
    const HttpExchange::Answer created
        = notionRequest("POST", base, QStringLiteral("/v1/pages"), body, config.integrationSecret, stop);
    if (!succeeded(created))
        throw notionFailure("Notion API error", created);
    if (next == blocks.size()) {
        qCInfo(lcIntegrationsSender, "Created a Notion page of %lld blocks", static_cast<long long>(next));
        return;
    }

    const QJsonValue pageId = QJsonDocument::fromJson(created.body).object().value(QStringLiteral("id"));
    if (!pageId.isString() || !isPageId(pageId.toString()))
        throw IntegrationError::notionAPIError(QStringLiteral("Failed to extract page ID from response"));
    const QString path = QStringLiteral("/v1/blocks/%1/children").arg(pageId.toString());
    while (next < blocks.size()) {
        const QJsonObject append{{QStringLiteral("children"), takeBatch(32)}};
        const HttpExchange::Answer appended
            = notionRequest("PATCH", base, path, append, config.integrationSecret, stop);
        if (!succeeded(appended))
            throw notionFailure("Notion append blocks API error", appended);
    }
    qCInfo(lcIntegrationsSender, "Created a Notion page of %lld blocks (chunked)", static_cast<long long>(next));
}

void Sender::sendToNotion(const QString& title, const QString& content, const NotionConfig& config,
    const QUrl& base, std::stop_token stop) const
{
    createNotionPage(title, notionTextBlocks(content), config, base, stop);
}

void Sender::sendToNotionWithSegments(const QString& title, const QList<Webhooks::DTO::Segment>& segments,
    const NotionConfig& config, const QUrl& base, std::stop_token stop) const
{
    createNotionPage(title, notionSegmentBlocks(segments), config, base, stop);
}

} // namespace Integrations
