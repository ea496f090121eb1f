#include "FakePluginManager.h"
#include "PluginFixtures.h"

#include "../../Models/Settings/UsageRecorder.h"

#include "Processing/Downloading/MediaDownloader.h"
#include "Processing/Downloading/ReleaseSignature.h"
#include "Processing/Downloading/YtDlpPluginManager.h"

#include "Core/Error.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using Downloading::YtDlpPluginManager;
using PluginFixtures::Release;

namespace {

const QString base = QStringLiteral("VideoDownloadPlugin");

LoopbackHttpServer::Route redirectTo(const QByteArray& location)
{
    LoopbackHttpServer::Route route;
    route.status = 302;
    route.reason = "Found";
    route.extraHeaders = "Location: " + location + "\r\n";
    return route;
}
const QString firstVersion = QStringLiteral("2024.01.02");
const QString secondVersion = QStringLiteral("2024.03.10");

class PluginManagerTest : public ::testing::Test {
protected:
    // Making a key costs gpg a moment, so the suite shares two.
    static void SetUpTestSuite()
    {
        s_key = std::make_unique<PluginFixtures::SigningKey>();
        s_otherKey = std::make_unique<PluginFixtures::SigningKey>();
    }
    static void TearDownTestSuite()
    {
        s_key.reset();
        s_otherKey.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(s_key->isValid());
        ASSERT_TRUE(s_otherKey->isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
    }

    QString path(const QString& name) const { return m_root.filePath(name); }
    QString folder() const { return path(QStringLiteral("PlugIns")); }
    QStringList pluginFiles() const
    {
        return QDir(folder()).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    static bool writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    static QByteArray readFile(const QString& name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    YtDlpPluginManager::Config config(const QString& systemProgram = {}) const
    {
        YtDlpPluginManager::Config c;
        c.releasesURL = QUrl(m_server.url(QStringLiteral("/releases")));
        c.latestURL = QUrl(m_server.url(QStringLiteral("/releases/latest/download/SHA2-256SUMS")));
        c.folder = folder();
        c.baseName = base;
        c.signingKey = s_key->publicKey();
        c.verifier = QStringLiteral("/usr/bin/gpgv");
        c.systemProgram = systemProgram.isEmpty() ? path(QStringLiteral("no-system-program")) : systemProgram;
        c.interpreter = QStringLiteral("/usr/bin/python3");
        c.downloadsRoot = path(QStringLiteral("Downloads"));
        return c;
    }

    static Release release(const QString& version, const QByteArray& body = "print('ran')\n")
    {
        return PluginFixtures::releaseOf(version, PluginFixtures::programOf(version, body), *s_key);
    }

    // Makes `latest` the current release, served as the project's release
    // address serves it: "latest" redirects to the versioned files.
    void publish(const Release& latest)
    {
        LoopbackHttpServer::Route redirect;
        redirect.status = 302;
        redirect.reason = "Found";
        redirect.extraHeaders = "Location: "
            + m_server.url(QStringLiteral("/releases/download/%1/SHA2-256SUMS").arg(latest.version)).toUtf8() + "\r\n";
        m_server.route(QStringLiteral("/releases/latest/download/SHA2-256SUMS"), redirect);
        const auto file = [&](const QString& name, const QByteArray& body) {
            LoopbackHttpServer::Route route;
            route.body = body;
            m_server.route(QStringLiteral("/releases/download/%1/%2").arg(latest.version, name), route);
        };
        file(QStringLiteral("yt-dlp"), latest.program);
        file(QStringLiteral("SHA2-256SUMS"), latest.checksums);
        file(QStringLiteral("SHA2-256SUMS.sig"), latest.signature);
    }

    // Runs an install (or upgrade) to its end; null on success.
    std::exception_ptr run(YtDlpPluginManager& manager, bool upgrade = false)
    {
        bool ended = false;
        std::exception_ptr failure;
        const auto done = [&](std::exception_ptr error) {
            ended = true;
            failure = error;
        };
        if (upgrade)
            manager.upgradePlugin(&m_activity, done);
        else
            manager.installPlugin(&m_activity, done);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return ended; }, std::chrono::seconds(120)));
        return failure;
    }

    std::optional<bool> check(YtDlpPluginManager& manager)
    {
        std::optional<bool> answer;
        manager.checkIsUpdateAvailable(&m_activity, [&](bool available) { answer = available; });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(120)));
        return answer;
    }

    static inline std::unique_ptr<PluginFixtures::SigningKey> s_key;
    static inline std::unique_ptr<PluginFixtures::SigningKey> s_otherKey;
    QTemporaryDir m_root;
    LoopbackHttpServer m_server;
    Quillon::Activity m_activity;
    UsageRecorder m_usage;
};

} // namespace

TEST_F(PluginManagerTest, InstallsTheSignedReleaseFromItsVersionedAddresses)
{
    publish(release(firstVersion));
    YtDlpPluginManager manager(config());
    EXPECT_FALSE(manager.isPluginPresent());

    ASSERT_EQ(run(manager), nullptr);
    EXPECT_EQ(pluginFiles(), (QStringList{base + ".bundle", base + ".timestamp"})) << "no staging left";
    EXPECT_EQ(QDir(manager.bundlePath()).entryList(QDir::Files, QDir::Name),
        (QStringList{"SHA2-256SUMS", "SHA2-256SUMS.sig", "yt-dlp"}));
    const qint64 stamp = YtDlpPluginManager::stampOfVersion(firstVersion);
    EXPECT_EQ(readFile(manager.markerPath()), QByteArray::number(stamp) + "\n");
    EXPECT_TRUE(manager.isPluginPresent());
    EXPECT_FALSE(manager.isSystemPlugin());
    EXPECT_EQ(manager.currentPluginVersion(), stamp);
    EXPECT_EQ(manager.programVersion(), firstVersion);
    EXPECT_EQ(manager.installedSizeBytes(),
        release(firstVersion).program.size() + release(firstVersion).checksums.size()
            + QFileInfo(manager.bundlePath() + "/SHA2-256SUMS.sig").size());
    EXPECT_TRUE(m_activity.status().is(Quillon::Status::done()));
    EXPECT_TRUE(m_usage.names().contains("App_Plugin_install_success"));
    EXPECT_NE(manager.newPlugIn(QUrl(QStringLiteral("https://example.com/watch")), QStringLiteral("best")), nullptr);

    QStringList fetched;
    for (const auto& request : m_server.requests())
        fetched.append(QString::fromUtf8(request.target));
    EXPECT_TRUE(fetched.contains("/releases/download/" + firstVersion + "/yt-dlp")) << fetched.join(", ").toStdString();
    EXPECT_TRUE(fetched.contains("/releases/download/" + firstVersion + "/SHA2-256SUMS.sig"));
}

// The release host may move its files about and hand them to its file
// storage on another host; both are followed.
TEST_F(PluginManagerTest, FollowsTheReleaseHostsRedirectsAndTheOneToItsFileStorage)
{
    const Release latest = release(firstVersion);
    struct Case {
        const char* name;
        QString host; // of the address the program is moved to
    };
    const Case cases[] = {
        {"on the release host", QStringLiteral("127.0.0.1")},
        {"to the file storage", QStringLiteral("localhost")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YtDlpPluginManager manager(config());
        manager.maybeCleanup();
        publish(latest);
        const QString moved = QStringLiteral("http://%1:%2/assets/yt-dlp").arg(c.host).arg(m_server.port());
        m_server.route(
            QStringLiteral("/releases/download/%1/yt-dlp").arg(firstVersion), redirectTo(moved.toUtf8()));
        LoopbackHttpServer::Route program;
        program.body = latest.program;
        m_server.route(QStringLiteral("/assets/yt-dlp"), program);

        const std::exception_ptr error = run(manager);
        EXPECT_EQ(error, nullptr) << Core::messageOf(error).toStdString();
        EXPECT_EQ(readFile(manager.bundlePath() + "/yt-dlp"), latest.program);
    }
}

TEST_F(PluginManagerTest, ComparesThePublishedVersionWithTheInstalledOne)
{
    const qint64 installed = YtDlpPluginManager::stampOfVersion(firstVersion);
    struct Case {
        const char* name;
        QByteArray marker; // empty: nothing installed
        QByteArray location; // where "latest" points
        int status;
        bool available;
    };
    const QByteArray installedMarker = " " + QByteArray::number(installed) + "\n";
    const Case cases[] = {
        {"a newer release", installedMarker, "/releases/download/2024.01.03/SHA2-256SUMS", 302, true},
        {"the same release", installedMarker, "/releases/download/2024.01.02/SHA2-256SUMS", 302, false},
        {"an older release", installedMarker, "/releases/download/2024.01.01/SHA2-256SUMS", 302, false},
        {"a revision of the same day", installedMarker, "/releases/download/2024.01.02.1/SHA2-256SUMS", 302, true},
        {"nothing installed", "", "/releases/download/2024.01.02/SHA2-256SUMS", 302, true},
        {"no redirect", "", "", 200, false},
        {"a redirect naming no version", "", "/releases/download/latest-and-greatest/SHA2-256SUMS", 302, false},
        {"a redirect elsewhere", "", "/releases/tag/2024.01.03", 302, false},
        {"not found", "", "", 404, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder() + u'/' + base + QStringLiteral(".timestamp"));
        if (!c.marker.isEmpty())
            ASSERT_TRUE(writeFile(folder() + u'/' + base + QStringLiteral(".timestamp"), c.marker));
        LoopbackHttpServer::Route latest;
        latest.status = c.status;
        if (!c.location.isEmpty())
            latest.extraHeaders = "Location: " + c.location + "\r\n";
        m_server.route(QStringLiteral("/releases/latest/download/SHA2-256SUMS"), latest);
        YtDlpPluginManager manager(config());
        EXPECT_EQ(manager.currentPluginVersion(), YtDlpPluginManager::parseStamp(c.marker));
        EXPECT_EQ(check(manager), c.available);
    }
}

TEST_F(PluginManagerTest, ReadsVersionsAndStamps)
{
    struct Case {
        QString version;
        qint64 stamp; // 0: no version
    };
    const qint64 day = QDateTime(QDate(2024, 12, 13), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const Case cases[] = {
        {"2024.12.13", day},
        {"2024.12.13.7", day + 7},
        {"2024.12.13.86399", day + 86399},
        {"2024.12.13.86400", 0},
        {"2024.2.13", 0},
        {"2024.02.30", 0},
        {" 2024.12.13", 0},
        {"2024-12-13", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        EXPECT_EQ(YtDlpPluginManager::stampOfVersion(c.version), c.stamp);
        if (c.stamp)
            EXPECT_EQ(YtDlpPluginManager::versionOfStamp(c.stamp), c.version);
    }
    EXPECT_EQ(YtDlpPluginManager::versionOfStamp(0), QString());
    EXPECT_EQ(YtDlpPluginManager::versionOfStamp(-5), QString());
    EXPECT_EQ(YtDlpPluginManager::parseStamp(" 42\n"), 42);
    EXPECT_EQ(YtDlpPluginManager::parseStamp("+7"), 7);
    EXPECT_EQ(YtDlpPluginManager::parseStamp("4 2"), 0);
    EXPECT_EQ(YtDlpPluginManager::parseStamp("99999999999999999999"), 0);
}

// Each refused download, on a fresh install and over an installed version,
// which must stay in place and keep working.
TEST_F(PluginManagerTest, RefusesAReleaseThatFailsItsChecks)
{
    const Release good = release(secondVersion, "print('second')\n");
    Release badChecksum = good;
    badChecksum.program = PluginFixtures::programOf(secondVersion, "print('changed')\n");
    Release badSignature = good;
    badSignature.signature = s_otherKey->sign(good.checksums);
    Release signatureOfOther = good;
    signatureOfOther.signature = s_key->sign(good.checksums + "\n");
    Release noProgramListed = good;
    noProgramListed.checksums = QByteArray(64, 'c') + "  yt-dlp.exe\n";
    noProgramListed.signature = s_key->sign(noProgramListed.checksums);
    // An older, signed release served as the newer one.
    Release rolledBack = release(firstVersion);
    rolledBack.version = secondVersion;

    struct Case {
        const char* name;
        Release served;
        std::function<void(LoopbackHttpServer&)> alter;
        QString message;
    };
    const auto cut = [](LoopbackHttpServer& server) {
        LoopbackHttpServer::Route route;
        route.body = PluginFixtures::programOf(secondVersion, QByteArray(64 * 1024, '#'));
        route.stopAfter = 1000;
        route.closeAfterStop = true;
        server.route(QStringLiteral("/releases/download/2024.03.10/yt-dlp"), route);
    };
    // The program is handed to the file storage, which sends it on to yet
    // another host.
    const auto onwardFromStorage = [good](LoopbackHttpServer& server) {
        const QString storage = QStringLiteral("http://localhost:%1").arg(server.port());
        server.route(QStringLiteral("/releases/download/2024.03.10/yt-dlp"),
            redirectTo((storage + QStringLiteral("/storage/yt-dlp")).toUtf8()));
        server.route(QStringLiteral("/storage/yt-dlp"), redirectTo(server.url(QStringLiteral("/elsewhere/yt-dlp")).toUtf8()));
        LoopbackHttpServer::Route program;
        program.body = good.program;
        server.route(QStringLiteral("/elsewhere/yt-dlp"), program);
    };
    // Far past any release file, without a length, as one without end.
    const auto endless = [](LoopbackHttpServer& server) {
        LoopbackHttpServer::Route route;
        route.body = QByteArray(64 * 1024, '#');
        route.announceLength = false;
        route.repeatUntil = qint64(256) << 20;
        server.route(QStringLiteral("/releases/download/2024.03.10/yt-dlp"), route);
    };
    const auto noSignature = [](LoopbackHttpServer& server) {
        LoopbackHttpServer::Route route;
        route.status = 404;
        route.reason = "Not Found";
        server.route(QStringLiteral("/releases/download/2024.03.10/SHA2-256SUMS.sig"), route);
    };
    const Case cases[] = {
        {"a bad checksum", badChecksum, {}, "does not match the release's checksum"},
        {"a signature by another key", badSignature, {}, "signature does not match"},
        {"a signature of other bytes", signatureOfOther, {}, "signature does not match"},
        {"a list without the program", noProgramListed, {}, "do not name yt-dlp"},
        {"an older release as the newer", rolledBack, {}, "is not the published one"},
        {"a cut download", good, cut, "Unable to download"},
        {"no signature", good, noSignature, "Unable to download"},
        {"a program without end", good, endless, "Unable to download: the file is larger than 64.00 MiB"},
        {"a redirect onward from the file storage", good, onwardFromStorage,
            "Unable to download: the server sent the download on to “127.0.0.1”, where it may not be taken from."},
    };
    for (const bool over : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (over ? ", over an installed version" : ", fresh"));
            YtDlpPluginManager manager(config());
            manager.maybeCleanup();
            if (over) {
                publish(release(firstVersion));
                ASSERT_EQ(run(manager), nullptr);
            }
            publish(c.served);
            if (c.alter)
                c.alter(m_server);
            const std::exception_ptr error = run(manager, over);
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(Core::messageOf(error).contains(c.message)) << Core::messageOf(error).toStdString();
            const QList<UsageReport> errors = m_usage.errorReports();
            ASSERT_FALSE(errors.isEmpty());
            EXPECT_EQ(errors.constLast().name, "plugin-install-failed");
            if (!over) {
                EXPECT_EQ(pluginFiles(), QStringList()) << "nothing of a refused plugin stays";
                EXPECT_FALSE(manager.isPluginPresent());
                continue;
            }
            EXPECT_EQ(pluginFiles(), (QStringList{base + ".bundle", base + ".timestamp"}));
            EXPECT_EQ(manager.programVersion(), firstVersion);
            EXPECT_EQ(readFile(manager.bundlePath() + "/yt-dlp"), release(firstVersion).program);
            EXPECT_NE(manager.newPlugIn(QUrl(QStringLiteral("https://example.com/w")), QString()), nullptr);
        }
    }
}

TEST_F(PluginManagerTest, UpgradesToTheNewerRelease)
{
    publish(release(firstVersion));
    YtDlpPluginManager manager(config());
    ASSERT_EQ(run(manager), nullptr);
    EXPECT_EQ(check(manager), false);

    publish(release(secondVersion, "print('second')\n"));
    EXPECT_EQ(check(manager), true);
    ASSERT_EQ(run(manager, true), nullptr);
    EXPECT_EQ(pluginFiles(), (QStringList{base + ".bundle", base + ".timestamp"}));
    EXPECT_EQ(manager.programVersion(), secondVersion);
    EXPECT_EQ(manager.currentPluginVersion(), YtDlpPluginManager::stampOfVersion(secondVersion));
    EXPECT_EQ(readFile(manager.bundlePath() + "/yt-dlp"), release(secondVersion, "print('second')\n").program);
    EXPECT_EQ(check(manager), false);
    EXPECT_NE(manager.newPlugIn(QUrl(QStringLiteral("https://example.com/w")), QString()), nullptr);
}

TEST_F(PluginManagerTest, RefusesToInstallWithoutAUsableKey)
{
    struct Case {
        const char* name;
        QByteArray key;
        QString message;
    };
    QByteArray damaged = s_key->publicKey();
    damaged[damaged.indexOf('\n', damaged.indexOf("\n\n") + 2) - 3] ^= 1;
    const Case cases[] = {
        {"no key", {}, "No signing key"},
        {"no key block", "not a key", "not an OpenPGP public key"},
        {"a damaged key", damaged, "not an OpenPGP public key"},
    };
    publish(release(firstVersion));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YtDlpPluginManager::Config settings = config();
        settings.signingKey = c.key;
        YtDlpPluginManager manager(settings);
        const int before = m_server.requestCount();
        const std::exception_ptr error = run(manager);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(Core::messageOf(error).contains(c.message)) << Core::messageOf(error).toStdString();
        EXPECT_EQ(m_server.requestCount(), before) << "nothing is fetched that cannot be checked";
        EXPECT_EQ(pluginFiles(), QStringList());
    }
}

TEST_F(PluginManagerTest, TheApplicationFetchesTheProjectsReleasesAndChecksThemWithItsKey)
{
    const YtDlpPluginManager::Config application = YtDlpPluginManager::applicationConfig();
    EXPECT_EQ(application.releasesURL, QUrl("https://github.com/yt-dlp/yt-dlp/releases"));
    EXPECT_EQ(application.latestURL, QUrl("https://github.com/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS"));
    EXPECT_EQ(application.verifier, "/usr/bin/gpgv");
    // The shipped key reads as gpg itself reads it.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(writeFile(home.filePath("key.asc"), application.signingKey));
    const auto dearmored = TestSupport::runProgram(QStringLiteral("gpg"),
        {"--homedir", home.path(), "--batch", "--output", home.filePath("key.gpg"), "--dearmor",
            home.filePath("key.asc")});
    ASSERT_EQ(dearmored.exitCode, 0) << dearmored.err.toStdString();
    EXPECT_EQ(Downloading::ReleaseSignature::dearmor(application.signingKey), readFile(home.filePath("key.gpg")));
    const auto shown = TestSupport::runProgram(QStringLiteral("gpg"),
        {"--homedir", home.path(), "--batch", "--with-colons", "--show-keys", home.filePath("key.asc")});
    EXPECT_TRUE(shown.out.contains("fpr:::::::::AC0CBBE6848D6A873464AF4E57CF65933B5A7581:")) << shown.out.toStdString();
}

TEST_F(PluginManagerTest, ChecksTheInstalledPluginBeforeEveryRun)
{
    publish(release(firstVersion));
    YtDlpPluginManager manager(config());
    ASSERT_EQ(run(manager), nullptr);
    const QUrl address(QStringLiteral("https://example.com/watch"));
    ASSERT_NE(manager.newPlugIn(address, QString()), nullptr);

    struct Case {
        const char* name;
        std::function<void()> tamper;
    };
    const QString program = manager.bundlePath() + QStringLiteral("/yt-dlp");
    const QByteArray bytes = readFile(program);
    const Case cases[] = {
        {"one changed byte",
            [&] {
                QByteArray changed = bytes;
                changed[changed.size() - 2] = char(changed[changed.size() - 2] ^ 1);
                ASSERT_TRUE(writeFile(program, changed));
            }},
        {"a file more",
            [&] { ASSERT_TRUE(writeFile(manager.bundlePath() + QStringLiteral("/sitecustomize.py"), "")); }},
        {"the signature gone", [&] { QFile::remove(manager.bundlePath() + QStringLiteral("/SHA2-256SUMS.sig")); }},
        {"the list changed to match",
            [&] {
                const QString sums = manager.bundlePath() + QStringLiteral("/SHA2-256SUMS");
                ASSERT_TRUE(writeFile(sums, readFile(sums) + "\n"));
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(manager), nullptr);
        c.tamper();
        EXPECT_EQ(manager.newPlugIn(address, QString()), nullptr);

        // The media downloader then reports the tool as unavailable.
        auto shared = std::make_shared<YtDlpPluginManager>(config());
        Downloading::MediaDownloader downloader(address, {true, "good", "default"}, shared);
        Core::Channel<Downloading::MediaDownloader::Download> records = downloader.download();
        const auto record = records.next();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->title, "Download tool unavailable");
        EXPECT_EQ(record->status, Model::Download::Status::failed);
    }
}

TEST_F(PluginManagerTest, ACancelOrACleanupDuringTheDownloadLeavesNothing)
{
    struct Case {
        const char* name;
        bool cleanup; // else the handle's cancel
    };
    for (const Case c : {Case{"cancel", false}, Case{"cleanup", true}}) {
        SCOPED_TRACE(c.name);
        publish(release(firstVersion));
        LoopbackHttpServer::Route slow;
        slow.body = QByteArray(4 * 1024 * 1024, 'z');
        slow.dripBytes = 1024;
        slow.dripInterval = std::chrono::milliseconds(20);
        m_server.route(QStringLiteral("/releases/download/2024.01.02/yt-dlp"), slow);
        YtDlpPluginManager manager(config());
        bool ended = false;
        std::exception_ptr failure;
        const int before = m_server.requestCount();
        const auto handle = manager.installPlugin(&m_activity, [&](std::exception_ptr error) {
            ended = true;
            failure = error;
        });
        // The redirect, then the program.
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return m_server.requestCount() > before + 1; }, std::chrono::seconds(60)));
        if (c.cleanup)
            manager.maybeCleanup();
        else
            handle->cancel();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ended; }, std::chrono::seconds(120)));
        EXPECT_THROW(std::rethrow_exception(failure), Core::CancelledError);
        EXPECT_EQ(pluginFiles(), QStringList());
    }
}

TEST_F(PluginManagerTest, CleanupRemovesStrays)
{
    ASSERT_TRUE(writeFile(folder() + QStringLiteral("/stray.zip"), "x"));
    ASSERT_TRUE(writeFile(folder() + QStringLiteral("/.half-written"), "x"));
    ASSERT_TRUE(QDir().mkpath(folder() + u'/' + base + QStringLiteral(".staging/inner")));
    ASSERT_TRUE(writeFile(folder() + u'/' + base + QStringLiteral(".timestamp"), "5"));
    YtDlpPluginManager manager(config());
    manager.maybeCleanup();
    EXPECT_EQ(pluginFiles(), QStringList());
    EXPECT_FALSE(manager.isPluginPresent());
}

TEST_F(PluginManagerTest, TrustsTheSystemProgramOnlyWhenOthersCannotWriteIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a root-owned program is made only by root";
    const QString system = path(QStringLiteral("system-yt-dlp"));
    ASSERT_TRUE(writeFile(system, PluginFixtures::programOf(QStringLiteral("2023.03.04"))));
    struct Case {
        const char* name;
        QFile::Permissions permissions;
        bool trusted;
    };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const Case cases[] = {
        {"root-owned", owner, true},
        {"group-writable", owner | QFile::WriteGroup, false},
        {"world-writable", owner | QFile::WriteOther, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::setPermissions(system, c.permissions));
        YtDlpPluginManager manager(config(system));
        EXPECT_EQ(manager.isPluginPresent(), c.trusted);
        EXPECT_EQ(manager.isSystemPlugin(), c.trusted);
        EXPECT_EQ(manager.newPlugIn(QUrl(QStringLiteral("https://example.com/w")), QString()) != nullptr, c.trusted);
        EXPECT_EQ(manager.currentPluginVersion(),
            c.trusted ? QDateTime(QDate(2023, 3, 4), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() : 0);
        EXPECT_EQ(manager.programVersion(), c.trusted ? "2023.03.04" : "");
        EXPECT_EQ(manager.installedSizeBytes(), std::nullopt) << "nothing of the system's program was installed here";
    }

    // An installed plug-in then takes its place.
    ASSERT_TRUE(QFile::setPermissions(system, owner));
    publish(release(firstVersion));
    YtDlpPluginManager manager(config(system));
    EXPECT_EQ(check(manager), true) << "the system's older program makes the release an update";
    ASSERT_EQ(run(manager, true), nullptr);
    EXPECT_FALSE(manager.isSystemPlugin());
    EXPECT_EQ(manager.programVersion(), firstVersion);
    EXPECT_EQ(manager.currentPluginVersion(), YtDlpPluginManager::stampOfVersion(firstVersion));
    EXPECT_NE(manager.installedSizeBytes(), std::nullopt);
}
