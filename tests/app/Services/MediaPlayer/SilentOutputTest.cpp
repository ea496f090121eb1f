#include "MediaFixtures.h"

#include "Services/MediaPlayer/MediaPlayer.h"

#include "TestSupport/WaitUntil.h"

#include <QElapsedTimer>
#include <QUrl>

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

TEST(SilentOutputTest, WithoutASoundServerTimeMovesOnTheSilentClock)
{
    // Before anything looks for a sound device in this process.
    qputenv("PULSE_SERVER", "unix:/nonexistent/orvanta-no-sound");
    MediaFixtures::Folder media;
    MediaPlayer player(nullptr, QString());
    player.open({QUrl::fromLocalFile(media.tone(QStringLiteral("tone.wav"), 440, 5))}, false);
    ASSERT_TRUE(waitUntil([&] { return player.isReady(); }));
    player.play();
    EXPECT_EQ(player.outputNotice(), QStringLiteral("No audio output device: playing without sound"));
    QElapsedTimer wall;
    wall.start();
    ASSERT_TRUE(waitUntil([&] { return wall.elapsed() >= 1000; }));
    EXPECT_NEAR(player.position(), 1.0, 0.15);
    ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 0.4; }));
}

} // namespace
