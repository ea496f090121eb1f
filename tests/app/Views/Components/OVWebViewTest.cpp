#include "Views/Components/OVWebView.h"

#include "Views/Styles/StyledButton.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <chrono>

using TestSupport::waitUntil;

namespace {

constexpr auto loadTimeout = std::chrono::seconds(60);

LoopbackHttpServer::Route page(const QByteArray& html)
{
    return {200, "OK", html, true, -1, false, "Content-Type: text/html; charset=utf-8\r\n"};
}

class OVWebViewTest : public ::testing::Test {
protected:
    OVWebViewTest()
    {
        m_previousOpener = OVWebView::replaceBrowserOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        server.route(QStringLiteral("/titled"),
            page("<html><head><title>Page &lt;b&gt;</title></head><body>"
                 "<a id=same href='/second'>same</a></body></html>"));
        server.route(QStringLiteral("/untitled"), page("<html><body>no title</body></html>"));
        server.route(QStringLiteral("/second"),
            page(QByteArray("<html><head><title>Second</title></head><body>"
                            "<a id=other href='http://localhost:")
                + QByteArray::number(QUrl(server.url("/")).port())
                + "/x'>other</a><a id=file href='file:///etc/hostname'>file</a>"
                  "<a id=custom href='orvanta://open?shared=x'>custom</a></body></html>"));
        main.setObjectName(QStringLiteral("main"));
        main.resize(1000, 800);
        main.show();
    }
    ~OVWebViewTest() override { OVWebView::replaceBrowserOpener(std::move(m_previousOpener)); }

    // Presents `path` and waits until the row shows the finished page.
    OVWebView* presentAndLoad(const QString& path, const std::optional<QString>& title)
    {
        OVWebView* sheet = OVWebView::present(QUrl(server.url(path)), title);
        if (!sheet)
            return nullptr;
        waitForNavigation(sheet);
        return sheet;
    }

    void waitForNavigation(OVWebView* sheet)
    {
        bool finished = false;
        const auto connection
            = QObject::connect(sheet, &OVWebView::navigationFinished, sheet, [&] { finished = true; });
        EXPECT_TRUE(waitUntil([&] { return finished; }, loadTimeout));
        QObject::disconnect(connection);
    }

    QVariant runScript(OVWebView* sheet, const QString& script)
    {
        bool done = false;
        QVariant answer;
        sheet->webView()->page()->runJavaScript(script, [&](const QVariant& result) {
            answer = result;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, loadTimeout));
        return answer;
    }

    LoopbackHttpServer server;
    QMainWindow main;
    QList<QUrl> opened;

private:
    OVWebView::BrowserOpener m_previousOpener;
};

TEST_F(OVWebViewTest, TheRowShowsTheGivenTitleElseThePageTitleElseTheHost)
{
    const struct {
        const char* path;
        std::optional<QString> title;
        QString shown;
    } cases[] = {
        {"/titled", QStringLiteral("Keyboard Shortcuts"), QStringLiteral("Keyboard Shortcuts")},
        {"/titled", std::nullopt, QStringLiteral("Page <b>")},
        {"/untitled", std::nullopt, QStringLiteral("127.0.0.1")},
    };
    for (const auto& c : cases) {
        OVWebView* sheet = presentAndLoad(QString::fromLatin1(c.path), c.title);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->titleLabel()->text(), c.shown) << c.path;
        EXPECT_EQ(sheet->titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(sheet->size(), QSize(800, 600));
        sheet->reject();
    }
}

TEST_F(OVWebViewTest, StaysOnItsSiteAndSendsOtherSitesToTheBrowser)
{
    OVWebView* sheet = presentAndLoad(QStringLiteral("/titled"), QStringLiteral("Help"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->backButton()->isEnabled());
    EXPECT_EQ(sheet->backButton()->look().text, Styles::paint(Styles::PlatformColor::secondaryLabel));

    runScript(sheet, QStringLiteral("document.getElementById('same').click()"));
    waitForNavigation(sheet);
    EXPECT_EQ(sheet->webView()->url().path(), QStringLiteral("/second"));
    EXPECT_TRUE(sheet->backButton()->isEnabled());
    EXPECT_EQ(sheet->backButton()->look().text, Styles::paint(Styles::PlatformColor::label));
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Help")) << "a given title is kept";

    runScript(sheet, QStringLiteral("document.getElementById('file').click()"));
    runScript(sheet, QStringLiteral("document.getElementById('custom').click()"));
    EXPECT_EQ(runScript(sheet, QStringLiteral("window.open('/titled') === null")), QVariant(true))
        << "no new window is made";
    runScript(sheet, QStringLiteral("document.getElementById('other').click()"));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, loadTimeout));
    EXPECT_EQ(opened,
        (QList<QUrl>{QUrl(QStringLiteral("http://localhost:%1/x").arg(QUrl(server.url(QStringLiteral("/"))).port()))}))
        << "only the other web site reaches the browser";
    TestSupport::processPendingEvents();
    EXPECT_EQ(sheet->webView()->url().path(), QStringLiteral("/second")) << "nothing else loaded here";
    EXPECT_EQ(sheet->webView()->history()->count(), 2);
    sheet->reject();
}

TEST_F(OVWebViewTest, OpenInBrowserWaitsForTheLoadThenHandsOverAndCloses)
{
    QPointer<OVWebView> sheet = OVWebView::present(QUrl(server.url(QStringLiteral("/titled"))), std::nullopt);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isLoading());
    sheet->openInBrowserButton()->click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(sheet->isVisible());

    waitForNavigation(sheet);
    runScript(sheet, QStringLiteral("document.getElementById('same').click()"));
    waitForNavigation(sheet);

    QUrl shownAtTheEnd;
    QObject::connect(sheet->webView()->page(), &QWebEnginePage::loadFinished, sheet,
        [&] { shownAtTheEnd = sheet->webView()->url(); });
    sheet->openInBrowserButton()->click();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(server.url(QStringLiteral("/second")))})) << "the address shown now";
    EXPECT_TRUE(sheet->isHidden());
    ASSERT_TRUE(waitUntil([&] { return !sheet; }, loadTimeout)) << "the closed sheet is dropped";
    EXPECT_TRUE(shownAtTheEnd.scheme() == u"about" || shownAtTheEnd.scheme() == u"data")
        << "after closing the page is blank, not " << shownAtTheEnd.toString().toStdString();
}

TEST(OVWebPage, OnlyTheFirstAddressesSchemeAndHostBelongToTheSite)
{
    const QUrl first(QStringLiteral("https://help.example.com/shortcuts"));
    const struct {
        const char* url;
        bool belongs;
    } cases[] = {
        {"https://help.example.com/other?x=1", true},
        {"https://HELP.example.com/", true},
        {"http://help.example.com/", false},
        {"https://example.com/", false},
        {"https://help.example.com.evil.net/", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<b>x</b>", false},
        {"javascript:alert(1)", false},
        {"orvanta://open?shared=x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OVWebPage::belongsToSite(QUrl(QString::fromLatin1(c.url)), first), c.belongs) << c.url;
    EXPECT_FALSE(OVWebPage::belongsToSite(QUrl(QStringLiteral("file:///a")), QUrl(QStringLiteral("file:///a"))))
        << "a first address that is not on the web opens nothing";
}

TEST(OVWebViewWithoutMainWindow, ShowsNothing)
{
    EXPECT_EQ(OVWebView::present(QUrl(QStringLiteral("https://example.com/")), QStringLiteral("Help")), nullptr);
}

} // namespace
