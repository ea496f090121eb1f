#include "PlayerHarness.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The whole suite shares one session bus, and every player of another test claims the
// application's own name: this process's name is its own.
const QString kName = MediaPlayer::kMediaKeysName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");

// Records PlaybackStatus changes announced on the bus.
class StatusWatcher : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void changed(const QString& interface, const QVariantMap& properties, const QStringList&)
    {
        if (interface == QStringLiteral("org.mpris.MediaPlayer2.Player") && properties.contains(QStringLiteral("PlaybackStatus")))
            statuses << properties.value(QStringLiteral("PlaybackStatus")).toString();
    }

public:
    QStringList statuses;
};

class MprisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
    }

    bool nameOnBus() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kName); }

    // Calls a method of the player interface the way a desktop would.
    void send(const QString& method)
    {
        QProcess process;
        process.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                       QStringLiteral("--dest=") + kName, kPath,
                                                       QStringLiteral("org.mpris.MediaPlayer2.Player.") + method});
        ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    QString status()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kName, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
        // Asked without blocking: the player answers on this very thread.
        QDBusConnection probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("probe"));
        QDBusPendingCall pending = probe.asyncCall(call);
        if (!waitUntil([&] { return pending.isFinished(); }))
            return {};
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant().toString();
    }
};

TEST_F(MprisTest, MediaKeysDrivePlaybackWhileAJobIsOpen)
{
    PlayerHarness h(kName);
    EXPECT_FALSE(nameOnBus());
    ASSERT_TRUE(h.open({h.media.tone(QStringLiteral("t.wav"), 440, 5)}));
    ASSERT_TRUE(waitUntil([&] { return nameOnBus(); }));

    StatusWatcher watcher;
    QDBusConnection probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("probe"));
    ASSERT_TRUE(probe.connect(kName, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), &watcher, SLOT(changed(QString, QVariantMap, QStringList))));

    send(QStringLiteral("PlayPause"));
    EXPECT_TRUE(h.player->isPlaying());
    EXPECT_EQ(status(), QStringLiteral("Playing"));
    send(QStringLiteral("PlayPause"));
    EXPECT_FALSE(h.player->isPlaying());
    send(QStringLiteral("Play"));
    EXPECT_TRUE(h.player->isPlaying());
    send(QStringLiteral("Stop")); // pauses; the job stays open
    EXPECT_FALSE(h.player->isPlaying());
    EXPECT_EQ(status(), QStringLiteral("Paused"));
    EXPECT_TRUE(waitUntil([&] { return watcher.statuses.size() >= 4; }));
    EXPECT_EQ(watcher.statuses,
        (QStringList{QStringLiteral("Playing"), QStringLiteral("Paused"), QStringLiteral("Playing"), QStringLiteral("Paused")}));

    h.player->stop();
    EXPECT_TRUE(waitUntil([&] { return !nameOnBus(); }));
    // The keys stay off until the next open.
    h.player->play();
    h.player->pause();
    EXPECT_FALSE(nameOnBus());
}

TEST_F(MprisTest, RaiseAsksForTheMainWindow)
{
    PlayerHarness h(kName);
    ASSERT_TRUE(h.open({}));
    ASSERT_TRUE(waitUntil([&] { return nameOnBus(); }));
    bool raised = false;
    QObject::connect(h.player.get(), &MediaPlayer::raiseRequested, [&] { raised = true; });
    QProcess process;
    process.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                   QStringLiteral("--dest=") + kName, kPath,
                                                   QStringLiteral("org.mpris.MediaPlayer2.Raise")});
    ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return raised; }));
    h.player->reset();
    EXPECT_TRUE(waitUntil([&] { return !nameOnBus(); }));
}

} // namespace

#include "MprisTest.moc"
