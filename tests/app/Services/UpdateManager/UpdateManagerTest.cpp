/*
 * Tests the update check against a feed on a loopback HTTP server, and the version comparison on
 * its own. A check begins with checkForUpdates() and ends with the userCheckFinished signal, and
 * whether an update is available is kept in the settings store, where a second UpdateManager finds
 * it again. Feeds that must not be fetched are refused at once, with a message for the user.
 */
#include "Services/UpdateManager/UpdateManager.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

struct FeedCase {
    const char* name;
    QByteArray body;
    int status;
    // Sets the stored flag before the check, so a case can tell a result that clears it from one
    // that leaves it alone.
    bool storedBefore;
    // Expected.
    UpdateManager::Outcome::Kind outcome;
    bool availableAfter;
};

class UpdateFeedTest : public ::testing::TestWithParam<FeedCase> { };

TEST_P(UpdateFeedTest, TheFeedDecidesWhetherAnUpdateIsAvailable)
{
    const FeedCase& c = GetParam();
    LoopbackHttpServer server;
    server.route("/feed.json", {c.status, c.status == 200 ? "OK" : "Not Found", c.body});
    auto store = SettingsStore::inMemory();
    if (c.storedBefore)
        store->setBool("updateAvailable", true);
    UpdateManager updates(*store, QUrl(server.url("/feed.json")), QStringLiteral("1.2.0"));
    ASSERT_TRUE(updates.canCheckForUpdates());

    std::optional<UpdateManager::Outcome> outcome;
    QObject::connect(&updates, &UpdateManager::userCheckFinished, [&](const auto& o) { outcome = o; });
    updates.checkForUpdates();
    EXPECT_FALSE(updates.canCheckForUpdates()) << "one check at a time";
    // Stops the test on a timeout, since the lines below read through the optional.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->kind, c.outcome);
    EXPECT_EQ(updates.updateAvailable(), c.availableAfter);
    EXPECT_TRUE(updates.canCheckForUpdates());
    // It survives a restart.
    EXPECT_EQ(UpdateManager(*store, QUrl(server.url("/feed.json")), QStringLiteral("1.2.0")).updateAvailable(),
        c.availableAfter);
}

// The installed version is 1.2.0. An equal or older version clears a stored flag, while a failed
// check leaves it as it was: "malformed" and "missing" start and end with true. A feed whose
// download address is not a web address fails even though its version is newer.
INSTANTIATE_TEST_SUITE_P(Feeds, UpdateFeedTest,
    ::testing::Values(FeedCase{"newer", R"({"version": "1.10.0", "url": "https://example.com/o.deb"})", 200, false,
                          UpdateManager::Outcome::updateFound, true},
        FeedCase{"same", R"({"version": "1.2", "url": "https://example.com/o.deb"})", 200, true,
            UpdateManager::Outcome::upToDate, false},
        FeedCase{"older", R"({"version": "1.1.9", "url": "https://example.com/o.deb"})", 200, true,
            UpdateManager::Outcome::upToDate, false},
        FeedCase{"malformed", R"({"version": "next", "url": "https://example.com/o.deb"})", 200, true,
            UpdateManager::Outcome::failed, true},
        FeedCase{"not_a_web_address", R"({"version": "2.0", "url": "file:///etc/passwd"})", 200, false,
            UpdateManager::Outcome::failed, false},
        FeedCase{"missing", "", 404, true, UpdateManager::Outcome::failed, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateManager, WithoutAFeedNothingIsChecked)
{
    LoopbackHttpServer server;
    auto store = SettingsStore::inMemory();
    // No address, plain http to another host, and ftp even to the loopback address. Plain http to
    // the loopback server is accepted in the test above.
    for (const QUrl& feed : {QUrl(), QUrl("http://example.com/feed.json"), QUrl("ftp://127.0.0.1/feed.json")}) {
        UpdateManager updates(*store, feed, QStringLiteral("1.0.0"));
        EXPECT_FALSE(updates.canCheckForUpdates()) << feed.toString().toStdString();
        int ended = 0;
        QObject::connect(&updates, &UpdateManager::checkEnded, [&] { ++ended; });
        updates.checkForUpdatesInBackground();
        std::optional<UpdateManager::Outcome> outcome;
        QObject::connect(&updates, &UpdateManager::userCheckFinished, [&](const auto& o) { outcome = o; });
        updates.checkForUpdates();
        // Nothing waits here, so the signal has to arrive before checkForUpdates() returns.
        ASSERT_TRUE(outcome.has_value()) << "the user hears why";
        EXPECT_EQ(outcome->kind, UpdateManager::Outcome::unavailable);
        EXPECT_FALSE(outcome->message.isEmpty());
        // Neither the background check nor the user's may report an end, as no check began.
        EXPECT_EQ(ended, 0);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(UpdateManager, VersionsCompareNumberByNumber)
{
    // As text "1.10" would sort before "1.9"; by number 10 is greater than 9. Missing parts count
    // as zero, so "1.2" equals "1.2.0", and anything but dotted numbers gives no result.
    EXPECT_GT(*UpdateFeed::compareVersions("1.10", "1.9"), 0);
    EXPECT_EQ(*UpdateFeed::compareVersions("1.2", "1.2.0"), 0);
    EXPECT_LT(*UpdateFeed::compareVersions("0.9.9", "1"), 0);
    EXPECT_FALSE(UpdateFeed::compareVersions("1.2-beta", "1.2").has_value());
    EXPECT_FALSE(UpdateFeed::compareVersions("", "1").has_value());
}

} // namespace
