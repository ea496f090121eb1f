#include "Features/Summarization/Utilities/MarkdownHtml.h"
#include "Features/Summarization/Utilities/SummaryHTML.h"
#include "Features/Summarization/Utilities/SummaryLinks.h"
#include "Features/Summarization/Utilities/SummaryMessageHandler.h"
#include "Features/Summarization/Utilities/SummaryNavigationPolicy.h"
#include "Features/Summarization/Utilities/UserGestureGate.h"

#include "TestSupport/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Summarization;

namespace {

constexpr const char* webViewCategory = "orvanta.Summarization.SummaryWebView";

void writePage(const QString& root, const QString& folder)
{
    const QString dir = folder.isEmpty() ? root : root + u'/' + folder;
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile file(dir + QStringLiteral("/summary.html"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html>");
}

// The page is looked for in the root, then in three sub-folders, in order.
struct LookupCase {
    const char* name;
    std::vector<QString> installedIn;
    std::optional<QString> expectedFolder;
};

class SummaryPageLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(SummaryPageLookupTest, FindsThePageInTheFirstFolderThatHoldsIt)
{
    const LookupCase& c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const QString& folder : c.installedIn)
        writePage(root.path(), folder);

    TestSupport::LogCapture log(webViewCategory);
    const SummaryHTML::PageSource source = SummaryHTML::pageSource(root.path());

    if (c.expectedFolder) {
        const QString dir = c.expectedFolder->isEmpty() ? root.path() : root.path() + u'/' + *c.expectedFolder;
        ASSERT_TRUE(source.url.has_value());
        EXPECT_EQ(*source.url, QUrl::fromLocalFile(QDir(dir).absoluteFilePath(QStringLiteral("summary.html"))));
        EXPECT_TRUE(log.messages().isEmpty());
    } else {
        EXPECT_FALSE(source.url.has_value());
        EXPECT_TRUE(source.fallbackHtml.contains(u"<h1>Summary Preview Unavailable</h1>"));
        EXPECT_EQ(log.messages(),
            QStringList{QStringLiteral("SummaryWebView - bundled summary template missing; using fallback HTML")});
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, SummaryPageLookupTest,
    ::testing::Values(LookupCase{"TopLevelBeforeWebResources", {QStringLiteral("WebResources"), QString()}, QString()},
        LookupCase{"OnlyTheFeatureFolder", {QStringLiteral("Features/Summarization/WebResources")},
            QStringLiteral("Features/Summarization/WebResources")},
        LookupCase{"SummarizationFolderBeforeWebResources",
            {QStringLiteral("WebResources"), QStringLiteral("Summarization/WebResources")},
            QStringLiteral("Summarization/WebResources")},
        LookupCase{"Nowhere", {QStringLiteral("Other")}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A link's text to the address it opens, or none.
struct RawLinkCase {
    const char* name;
    QString text;
    std::optional<QString> expected;
};

class SummaryLinkTextTest : public ::testing::TestWithParam<RawLinkCase> {};

TEST_P(SummaryLinkTextTest, ResolvesOnlyWebMailAndTelephoneAddresses)
{
    const RawLinkCase& c = GetParam();
    const std::optional<QUrl> url = SummaryLinks::resolveExternalUrl(c.text);
    if (c.expected) {
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(), *c.expected);
    } else {
        EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SummaryLinkTextTest,
    ::testing::Values(RawLinkCase{"BareHostTrimmed", QStringLiteral(" example.com "), QStringLiteral("https://example.com")},
        RawLinkCase{"BareHostWithPath", QStringLiteral("example.org/a?b=1"), QStringLiteral("https://example.org/a?b=1")},
        RawLinkCase{"EmailAddress", QStringLiteral("a@b.co"), QStringLiteral("mailto:a@b.co")},
        RawLinkCase{"SchemeRelative", QStringLiteral("//x.org/p"), QStringLiteral("https://x.org/p")},
        RawLinkCase{"Telephone", QStringLiteral("tel:+15551234"), QStringLiteral("tel:+15551234")},
        RawLinkCase{"UpperCaseHttps", QStringLiteral("HTTPS://example.com/x"), QStringLiteral("https://example.com/x")},
        RawLinkCase{"Fragment", QStringLiteral("#top"), std::nullopt},
        RawLinkCase{"Script", QStringLiteral("JavaScript:alert(1)"), std::nullopt},
        RawLinkCase{"Data", QStringLiteral("data:x"), std::nullopt},
        RawLinkCase{"OneLetterDomain", QStringLiteral("foo.c"), std::nullopt},
        RawLinkCase{"Blanks", QStringLiteral(" \n\t "), std::nullopt},
        RawLinkCase{"Empty", QString(), std::nullopt},
        RawLinkCase{"FileAddress", QStringLiteral("file:///etc/passwd"), std::nullopt},
        RawLinkCase{"OtherScheme", QStringLiteral("ftp://example.com"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinkPayloadCase {
    const char* name;
    QJsonValue payload;
    std::optional<QString> expected;
};

class SummaryLinkPayloadTest : public ::testing::TestWithParam<LinkPayloadCase> {};

TEST_P(SummaryLinkPayloadTest, OpensWhatTheMessageNamesOrLogsWhyNot)
{
    const LinkPayloadCase& c = GetParam();
    std::vector<QUrl> opened;
    const SummaryMessageHandler handler({
        .pageReady = {},
        .openExternally = [&](const QUrl& url) { opened.push_back(url); },
    });

    TestSupport::LogCapture log(webViewCategory);
    handler.handle(QStringLiteral("summaryLinkTapped"), c.payload);

    if (c.expected) {
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened.front().toString(), *c.expected);
        EXPECT_TRUE(log.messages().isEmpty());
    } else {
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(log.messages(),
            QStringList{QStringLiteral("SummaryWebView.Coordinator - link message missing or invalid URL payload: ")
                + SummaryLinks::describe(c.payload)});
    }
}

INSTANTIATE_TEST_SUITE_P(Payloads, SummaryLinkPayloadTest,
    ::testing::Values(
        LinkPayloadCase{"AbsoluteWins",
            QJsonObject{{"absolute", "https://example.com/a"}, {"href", "javascript:alert(1)"}},
            QStringLiteral("https://example.com/a")},
        LinkPayloadCase{"FileAbsoluteFallsBackToHref",
            QJsonObject{{"absolute", "file:///home/user/example.org"}, {"href", "example.org"}},
            QStringLiteral("https://example.org")},
        LinkPayloadCase{"Text", QJsonValue(QStringLiteral("mailto:x@y.org")), QStringLiteral("mailto:x@y.org")},
        LinkPayloadCase{"Number", QJsonValue(3), std::nullopt}, LinkPayloadCase{"EmptyObject", QJsonObject{}, std::nullopt},
        LinkPayloadCase{"OtherKeys", QJsonObject{{"url", "https://example.com"}}, std::nullopt},
        LinkPayloadCase{"ScriptHref", QJsonObject{{"href", "javascript:x"}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SummaryMessageTest, LogsPageLinesAndIgnoresUnknownMessages)
{
    int ready = 0;
    int opened = 0;
    const SummaryMessageHandler handler({
        .pageReady = [&] { ++ready; },
        .openExternally = [&](const QUrl&) { ++opened; },
    });
    TestSupport::LogCapture log(webViewCategory, QtDebugMsg);

    handler.handle(QStringLiteral("summaryLog"), QJsonValue(QStringLiteral("x")));
    handler.handle(QStringLiteral("summaryLog"), QJsonValue(3));
    handler.handle(QStringLiteral("summaryLog"), QJsonValue(QString(500, u'y')));
    handler.handle(QStringLiteral("summaryOther"), QJsonValue(QStringLiteral("https://example.com")));
    handler.handle(QStringLiteral("summaryReady"), QJsonValue(true));
    handler.handle(QStringLiteral("summaryReady"), QJsonValue());

    EXPECT_EQ(log.messages(),
        (QStringList{QStringLiteral("x"), QStringLiteral("Non-string payload: \n3"), QString(200, u'y')}));
    EXPECT_EQ(ready, 2);
    EXPECT_EQ(opened, 0);
}

// Each load the page asks for: allowed in place, cancelled, and what leaves
// for the desktop's handler.
struct NavigationCase {
    const char* name;
    QString url;
    SummaryNavigationPolicy::Cause cause;
    SummaryNavigationPolicy::Target target;
    bool allow;
    std::optional<QString> opened;
};

class SummaryNavigationTest : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(SummaryNavigationTest, KeepsThePageAndSendsLinksOut)
{
    const NavigationCase& c = GetParam();
    const SummaryNavigationPolicy policy(QUrl::fromLocalFile(QStringLiteral("/tmp/a@b.c/summary.html")));
    const SummaryNavigationPolicy::Decision decision = policy.decide(QUrl(c.url), c.cause, c.target);
    EXPECT_EQ(decision.allow, c.allow);
    ASSERT_EQ(decision.open.has_value(), c.opened.has_value());
    if (c.opened) {
        EXPECT_EQ(decision.open->toString(), *c.opened);
    }
}

using Cause = SummaryNavigationPolicy::Cause;
using Target = SummaryNavigationPolicy::Target;

INSTANTIATE_TEST_SUITE_P(Navigations, SummaryNavigationTest,
    ::testing::Values(
        NavigationCase{"LinkToTelephone", "tel:+15551234", Cause::linkActivated, Target::mainFrame, false,
            QStringLiteral("tel:+15551234")},
        NavigationCase{"LinkToWeb", "https://example.com/x", Cause::linkActivated, Target::mainFrame, false,
            QStringLiteral("https://example.com/x")},
        NavigationCase{"ScriptedWebInMainFrame", "https://example.com/x", Cause::other, Target::mainFrame, false,
            std::nullopt},
        NavigationCase{"SubFrameWeb", "http://example.com/", Cause::other, Target::subFrame, false,
            QStringLiteral("http://example.com/")},
        NavigationCase{"NewWindow", "https://example.com/n", Cause::linkActivated, Target::newWindow, false,
            QStringLiteral("https://example.com/n")},
        NavigationCase{"ThePage", "file:///tmp/a@b.c/summary.html", Cause::other, Target::mainFrame, true,
            std::nullopt},
        NavigationCase{"ThePageWithFragment", "file:///tmp/a@b.c/summary.html#x", Cause::linkActivated,
            Target::mainFrame, true, std::nullopt},
        NavigationCase{"OtherFileWithAt", "file:///tmp/a@b.c/other.html", Cause::linkActivated, Target::mainFrame,
            false, std::nullopt},
        NavigationCase{"ResourceElsewhere", "qrc:/other/summary.html", Cause::other, Target::mainFrame, false,
            std::nullopt},
        NavigationCase{"EmptyPage", "about:blank", Cause::other, Target::mainFrame, true, std::nullopt},
        NavigationCase{"ScriptAddress", "javascript:alert(1)", Cause::linkActivated, Target::mainFrame, false,
            std::nullopt},
        NavigationCase{"DataPage", "data:text/html,<p>x</p>", Cause::other, Target::mainFrame, false,
            std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserGestureGateTest, OpensOncePerGestureWithinASecond)
{
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    UserGestureGate gate([&] { return now; });

    EXPECT_FALSE(gate.consume()) << "no gesture yet";
    gate.noteGesture();
    now += std::chrono::milliseconds(900);
    EXPECT_TRUE(gate.consume());
    EXPECT_FALSE(gate.consume()) << "one address per gesture";
    gate.noteGesture();
    now += std::chrono::milliseconds(1100);
    EXPECT_FALSE(gate.consume()) << "too long after the gesture";
}

// Markdown to the page's HTML blocks; what must and must not come through.
struct MarkdownCase {
    const char* name;
    QString markdown;
    std::vector<QString> present;
    std::vector<QString> absent;
};

class MarkdownHtmlTest : public ::testing::TestWithParam<MarkdownCase> {};

TEST_P(MarkdownHtmlTest, RendersSafely)
{
    const MarkdownCase& c = GetParam();
    const QString html = MarkdownHtml::renderBlocks(c.markdown).join(QString());
    for (const QString& part : c.present)
        EXPECT_TRUE(html.contains(part)) << html.toStdString() << "\nlacks " << part.toStdString();
    for (const QString& part : c.absent)
        EXPECT_FALSE(html.contains(part, Qt::CaseInsensitive)) << html.toStdString() << "\nholds " << part.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Blocks, MarkdownHtmlTest,
    ::testing::Values(MarkdownCase{"Heading", QStringLiteral("# Title"), {QStringLiteral("<h1>Title</h1>")}, {}},
        MarkdownCase{"Table", QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |"),
            {QStringLiteral("<table>"), QStringLiteral("<th>a</th>"), QStringLiteral("<td>2</td>")}, {}},
        MarkdownCase{"TaskList", QStringLiteral("- [x] done\n- [ ] open"),
            {QStringLiteral("type=\"checkbox\""), QStringLiteral("checked")}, {}},
        MarkdownCase{"Strikethrough", QStringLiteral("~~gone~~"), {QStringLiteral("<del>gone</del>")}, {}},
        MarkdownCase{"FencedCode", QStringLiteral("```\n<b>x</b>\n```"),
            {QStringLiteral("&lt;b&gt;x&lt;/b&gt;")}, {QStringLiteral("<b>")}},
        MarkdownCase{"ScriptBlock", QStringLiteral("<script>window.__pwned=1</script>"),
            {QStringLiteral("&lt;script&gt;window.__pwned=1&lt;/script&gt;")}, {QStringLiteral("<script")}},
        MarkdownCase{"ImageHandler", QStringLiteral("Look <img src=x onerror=\"window.__pwned=2\"> here"),
            {QStringLiteral("&lt;img src=x onerror=")}, {QStringLiteral("<img")}},
        MarkdownCase{"SpanHandler", QStringLiteral("<span onclick=\"x()\">hi</span>"),
            {QStringLiteral("&lt;span onclick=")}, {QStringLiteral("<span")}},
        MarkdownCase{"ScriptLink", QStringLiteral("[a](javascript:x)"), {QStringLiteral("a")},
            {QStringLiteral("href"), QStringLiteral("<a")}},
        MarkdownCase{"UpperScriptLink", QStringLiteral("[a](JAVASCRIPT:x)"), {}, {QStringLiteral("href")}},
        MarkdownCase{"DataLink", QStringLiteral("[a](data:text/html,<b>x</b>)"), {}, {QStringLiteral("href")}},
        MarkdownCase{"FileLink", QStringLiteral("[a](file:///etc/passwd)"), {}, {QStringLiteral("href")}},
        MarkdownCase{"RelativeLink", QStringLiteral("[a](notes/x.md)"), {}, {QStringLiteral("href")}},
        MarkdownCase{"RawScriptAnchor", QStringLiteral("<a href=\"javascript:alert(1)\">x</a>"),
            {QStringLiteral("&lt;a href=")}, {QStringLiteral("<a ")}},
        MarkdownCase{"RemoteImage", QStringLiteral("![t](http://127.0.0.1:9/p.png)"), {QStringLiteral("t")},
            {QStringLiteral("<img"), QStringLiteral("127.0.0.1")}},
        MarkdownCase{"WebLink", QStringLiteral("[a](https://example.com/x)"),
            {QStringLiteral("<a href=\"https://example.com/x\">a</a>")}, {}},
        MarkdownCase{"MailLink", QStringLiteral("[m](mailto:a@b.co)"), {QStringLiteral("href=\"mailto:a@b.co\"")}, {}},
        MarkdownCase{"TelephoneLink", QStringLiteral("[t](tel:+1555)"), {QStringLiteral("href=\"tel:+1555\"")}, {}},
        MarkdownCase{"Autolink", QStringLiteral("see www.example.com"),
            {QStringLiteral("href=\"http://www.example.com\"")}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownHtmlBlocksTest, OneStringPerTopLevelBlock)
{
    const QStringList blocks = MarkdownHtml::renderBlocks(
        QStringLiteral("# Title\n\nA paragraph.\n\n- one\n- two\n\n| a |\n|---|\n| 1 |\n\n```\ncode\n```\n"));
    ASSERT_EQ(blocks.size(), 5);
    EXPECT_TRUE(blocks[0].startsWith(u"<h1>"));
    EXPECT_TRUE(blocks[1].startsWith(u"<p>"));
    EXPECT_TRUE(blocks[2].startsWith(u"<ul>"));
    EXPECT_TRUE(blocks[3].startsWith(u"<table>"));
    EXPECT_TRUE(blocks[4].startsWith(u"<pre>"));
    EXPECT_TRUE(MarkdownHtml::renderBlocks(QString()).isEmpty());
}

} // namespace
