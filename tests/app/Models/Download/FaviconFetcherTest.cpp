/*
 * Drives a FaviconFetcher against a loopback HTTP server and checks the images it sends through
 * iconChanged. The tests feed it with addressEdited, let the event loop run until an icon arrives,
 * then read one pixel: the served icons have a single colour, so red or blue tells which answer
 * was used. A null image in the recorded list means that there is no icon to show.
 */
#include "Utilities/URL/FaviconFetcher.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QByteArray png(QColor colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct FetchedIcons {
    QList<QImage> shown;
    explicit FetchedIcons(FaviconFetcher& fetcher)
    {
        // The lambda keeps this object's address, so the recorder must stay where it was built and
        // live for as long as the fetcher can emit.
        QObject::connect(&fetcher, &FaviconFetcher::iconChanged, [this](const QImage& icon) { shown.append(icon); });
    }
};

} // namespace

TEST(FaviconFetcherTest, OnlyTheLastEditAsksAndSetsTheIcon)
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Route icon;
    icon.body = png(Qt::red);
    server.route(QStringLiteral("/s2/favicons"), icon);
    FaviconFetcher fetcher(QUrl(server.url(QStringLiteral("/"))));
    FetchedIcons icons(fetcher);

    // The three edits run without a turn of the event loop between them, so the fetcher has seen
    // the last one before a timer or a reply can be handled.
    for (const QString& text : {"https://a.example.com/x", "https://b.example.com/watch", "https://c.example.com/w"})
        fetcher.addressEdited(text);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !icons.shown.isEmpty(); }));
    ASSERT_EQ(server.requests().size(), 1) << "edits that follow each other ask once";
    EXPECT_EQ(server.requests()[0].target, "/s2/favicons?domain=c.example.com&sz=64");
    EXPECT_EQ(icons.shown.constLast().pixelColor(0, 0), QColor(Qt::red));

    // Nothing waits before the next check, so the null icon has to be emitted inside addressEdited
    // itself.
    fetcher.addressEdited(QStringLiteral("not an address"));
    EXPECT_TRUE(icons.shown.constLast().isNull()) << "no host clears the icon at once";
}

TEST(FaviconFetcherTest, ALateAnswerToAnOlderRequestSetsNothing)
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Route slow;
    slow.body = png(Qt::red);
    slow.delay = std::chrono::milliseconds(1500);
    server.answerNext(slow);
    LoopbackHttpServer::Route quick;
    quick.body = png(Qt::blue);
    server.answerNext(quick);
    FaviconFetcher fetcher(QUrl(server.url(QStringLiteral("/"))));
    FetchedIcons icons(fetcher);

    fetcher.addressEdited(QStringLiteral("https://slow.example.com/x"));
    // The first request must have reached the server before the next edit. Otherwise the two edits
    // could merge into one request, as in the test above, and there would be no older answer to
    // ignore.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    fetcher.addressEdited(QStringLiteral("https://quick.example.com/x"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !icons.shown.isEmpty(); }));
    // Leaves the delayed red answer up to three seconds to end before the icons are counted;
    // counting right after the blue one would pass too early.
    TestSupport::waitUntil([&] { return server.closedConnections() >= 2; }, std::chrono::seconds(3));
    ASSERT_EQ(icons.shown.size(), 1);
    EXPECT_EQ(icons.shown[0].pixelColor(0, 0), QColor(Qt::blue));
}

TEST(FaviconFetcherTest, AsksNothingWithoutASecureService)
{
    for (const QString& service : {QString(), QStringLiteral("http://icons.example.com/")}) {
        SCOPED_TRACE(service.toStdString());
        FaviconFetcher fetcher{QUrl(service)};
        FetchedIcons icons(fetcher);
        fetcher.addressEdited(QStringLiteral("https://example.com/watch"));
        ASSERT_EQ(icons.shown.size(), 1);
        EXPECT_TRUE(icons.shown[0].isNull());
    }
}

TEST(FaviconFetcherTest, ReadsNoMoreThanAnIconsWorth)
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Route huge;
    // The body starts with a complete red PNG, so a null icon comes from the size limit and not
    // from a broken image.
    huge.body = png(Qt::red) + QByteArray(FaviconFetcher::maxBytes * 2, 'x');
    server.route(QStringLiteral("/s2/favicons"), huge);
    FaviconFetcher fetcher(QUrl(server.url(QStringLiteral("/"))));
    FetchedIcons icons(fetcher);
    fetcher.addressEdited(QStringLiteral("https://example.com/watch"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !icons.shown.isEmpty(); }));
    EXPECT_TRUE(icons.shown.constLast().isNull());
}
