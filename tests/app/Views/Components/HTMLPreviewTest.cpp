#include "Views/Components/HTMLPreview.h"

#include "TestSupport/WaitUntil.h"

#include <QColor>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using TestSupport::waitUntil;

namespace {

// The web engine starts a helper process on first use; give it time, but
// never wait forever.
constexpr auto loadTimeout = std::chrono::seconds(60);

class HTMLPreviewTest : public ::testing::Test {
protected:
    HTMLPreviewTest()
    {
        QObject::connect(&m_preview, &QWebEngineView::loadFinished, [this](bool ok) {
            ++m_loads;
            m_lastLoadOk = ok;
        });
        m_preview.resize(320, 240);
        m_preview.show();
    }

    HTMLPreview m_preview;
    int m_loads = 0;
    std::optional<bool> m_lastLoadOk;
};

TEST_F(HTMLPreviewTest, ShowsOnlyWhatTheStringCarries)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++connections;
            socket->close();
        }
    });
    const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    const QString html = QStringLiteral("<html><head><title>static</title>"
                                        "<link rel=\"stylesheet\" href=\"%1/style.css\">"
                                        "<script>document.title = 'script ran';</script></head>"
                                        "<body><img src=\"%1/remote.png\"><img src=\"relative.png\">"
                                        "<p>Transcript</p></body></html>")
                             .arg(remote);

    m_preview.setHtmlContent(html);

    ASSERT_TRUE(waitUntil([&] { return m_loads == 1; }, loadTimeout));
    EXPECT_EQ(m_lastLoadOk, true);
    EXPECT_EQ(m_preview.htmlContent(), html);
    EXPECT_EQ(m_preview.title().toStdString(), "static") << "scripts do not run";
    TestSupport::processPendingEvents();
    EXPECT_EQ(connections, 0) << "nothing outside the string is fetched";
    EXPECT_EQ(m_preview.page()->backgroundColor(), m_preview.palette().color(QPalette::Base));
}

TEST_F(HTMLPreviewTest, EveryUpdateLoadsAgainAndEmptyContentShowsNothing)
{
    m_preview.setHtmlContent(QString());
    ASSERT_TRUE(waitUntil([&] { return m_loads == 1; }, loadTimeout));
    m_preview.setHtmlContent(QString());
    ASSERT_TRUE(waitUntil([&] { return m_loads == 2; }, loadTimeout)) << "the same text is loaded again";
    EXPECT_EQ(m_lastLoadOk, true);

    std::optional<QString> text;
    m_preview.page()->toPlainText([&](const QString& plain) { text = plain; });
    ASSERT_TRUE(waitUntil([&] { return text.has_value(); }, loadTimeout));
    EXPECT_EQ(text->trimmed().toStdString(), "");
}

} // namespace
