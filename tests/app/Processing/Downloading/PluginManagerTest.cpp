#include "FakePluginManager.h"
#include "PluginFixtures.h"

#include "../../Models/Settings/UsageRecorder.h"

#include "Processing/Downloading/MediaDownloader.h"
#include "Processing/Downloading/YtDlpPluginManager.h"

#include "Core/Error.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

using Downloading::YtDlpPluginManager;

namespace {

const qint64 stamp = 1'700'000'000;
const QString base = QStringLiteral("VideoDownloadPlugin");

class PluginManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(PluginFixtures::makeKey(path("key.pem")));
        m_publicKey = PluginFixtures::publicKeyOf(path("key.pem"));
        ASSERT_FALSE(m_publicKey.isEmpty());
        ASSERT_TRUE(writeFile(path("program.py"), "print('first')\n"));
    }

    QString path(const QString& name) const { return m_root.filePath(name); }
    QString folder() const { return path(QStringLiteral("PlugIns")); }
    QStringList pluginFiles() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDir::Name);
    }
    static bool writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    YtDlpPluginManager::Config config(const QString& systemProgram = {}) const
    {
        YtDlpPluginManager::Config c;
        c.bundleURL = QUrl(m_server.url(QStringLiteral("/plugin.zip")));
        c.timestampURL = QUrl(m_server.url(QStringLiteral("/plugin.timestamp")));
        c.folder = folder();
        c.baseName = base;
        c.publicKey = m_publicKey;
        c.systemProgram = systemProgram.isEmpty() ? path(QStringLiteral("no-system-program")) : systemProgram;
        c.interpreter = QStringLiteral("/usr/bin/python3");
        c.downloadsRoot = path(QStringLiteral("Downloads"));
        return c;
    }

    // Publishes `archive` and the version stamp `published`.
    void publish(const QByteArray& archive, const QByteArray& published)
    {
        LoopbackHttpServer::Route zip;
        zip.body = archive;
        m_server.route(QStringLiteral("/plugin.zip"), zip);
        LoopbackHttpServer::Route timestamp;
        timestamp.body = published;
        m_server.route(QStringLiteral("/plugin.timestamp"), timestamp);
    }
    QByteArray signedArchive(const QString& program, qint64 version, const QString& key = {})
    {
        const QString out = path(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".zip"));
        EXPECT_TRUE(PluginFixtures::makeArchive(program, version, key.isEmpty() ? path("key.pem") : key, out));
        QFile file(out);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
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
        EXPECT_TRUE(TestSupport::waitUntil([&] { return ended; }, std::chrono::seconds(30)));
        return failure;
    }

    std::optional<bool> check(YtDlpPluginManager& manager)
    {
        std::optional<bool> answer;
        manager.checkIsUpdateAvailable(&m_activity, [&](bool available) { answer = available; });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)));
        return answer;
    }

    QTemporaryDir m_root;
    LoopbackHttpServer m_server;
    QByteArray m_publicKey;
    Quillon::Activity m_activity;
    UsageRecorder m_usage;
};

} // namespace

TEST_F(PluginManagerTest, InstallsASignedPlugin)
{
    publish(signedArchive(path("program.py"), stamp), QByteArray::number(stamp) + "\n");
    YtDlpPluginManager manager(config());
    EXPECT_FALSE(manager.isPluginPresent());

    ASSERT_EQ(run(manager), nullptr);
    EXPECT_EQ(pluginFiles(), (QStringList{base + ".bundle", base + ".timestamp"})) << "no archive or staging left";
    EXPECT_EQ(QDir(manager.bundlePath()).entryList(QDir::Files, QDir::Name),
        (QStringList{"manifest.json", "manifest.sig", "yt-dlp"}));
    QFile marker(manager.markerPath());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray::number(stamp) + "\n");
    EXPECT_TRUE(manager.isPluginPresent());
    EXPECT_FALSE(manager.isSystemPlugin());
    EXPECT_EQ(manager.currentPluginVersion(), stamp);
    EXPECT_TRUE(m_activity.status().is(Quillon::Status::done()));
    EXPECT_TRUE(m_usage.names().contains("App_Plugin_install_success"));
    EXPECT_NE(manager.newPlugIn(QUrl(QStringLiteral("https://example.com/watch")), QStringLiteral("best")), nullptr);
}

TEST_F(PluginManagerTest, ReadsStampsAndComparesThePublishedOne)
{
    struct Case {
        const char* name;
        QByteArray installed; // empty: nothing installed
        QByteArray published;
        bool available;
    };
    const Case cases[] = {
        {"larger", "42", "43", true},
        {"equal", "42", "42", false},
        {"smaller", "42", "41", false},
        {"letters", "42", "abc", false},
        {"white space around", " 42\n", " 42\n", false},
        {"white space, larger", " 42\n", "\t43 \n", true},
        {"beyond 32 bits", "2147483647", "2147483648", true},
        {"minus one, nothing installed", "", "-1", false},
        {"nothing installed", "", "1", true},
    };
    const QString temporary = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporary.toUtf8());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder() + u'/' + base + QStringLiteral(".timestamp"));
        if (!c.installed.isEmpty())
            ASSERT_TRUE(writeFile(folder() + u'/' + base + QStringLiteral(".timestamp"), c.installed));
        publish({}, c.published);
        YtDlpPluginManager manager(config());
        EXPECT_EQ(manager.currentPluginVersion(), YtDlpPluginManager::parseStamp(c.installed));
        EXPECT_EQ(check(manager), c.available);
        EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
            << "the check leaves no temporary files";
    }
    qputenv("TMPDIR", previousTemporary);
    EXPECT_EQ(YtDlpPluginManager::parseStamp(" 42\n"), 42);
    EXPECT_EQ(YtDlpPluginManager::parseStamp("+7"), 7);
    EXPECT_EQ(YtDlpPluginManager::parseStamp("4 2"), 0);
    EXPECT_EQ(YtDlpPluginManager::parseStamp("99999999999999999999"), 0);
}

TEST_F(PluginManagerTest, RefusesUntrustedOrUnsafeArchives)
{
    ASSERT_TRUE(PluginFixtures::makeKey(path("other.pem")));
    const QString outside = QDir::tempPath() + QStringLiteral("/evil-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString bundle = base + QStringLiteral(".bundle/");
    QList<PluginFixtures::Entry> many{{bundle, {}}};
    for (int i = 0; i < 2000; ++i)
        many.append({bundle + QStringLiteral("f%1").arg(i), "x"});

    struct Case {
        const char* name;
        QByteArray archive;
        QByteArray published;
        bool emptyKey;
        QString message;
    };
    const Case cases[] = {
        {"another key's signature", signedArchive(path("program.py"), stamp, path("other.pem")),
            QByteArray::number(stamp), false, "signature does not match"},
        {"a name with ..", PluginFixtures::zipOf({{bundle, {}}, {bundle + "../../evil", "x"}}),
            QByteArray::number(stamp), false, "leads outside"},
        {"an absolute name", PluginFixtures::zipOf({{bundle, {}}, {outside, "x"}}), QByteArray::number(stamp), false,
            "absolute"},
        {"a link", PluginFixtures::zipOf({{bundle, {}}, {bundle + "yt-dlp", "/etc/passwd", true}}),
            QByteArray::number(stamp), false, "link"},
        {"2,000 entries", PluginFixtures::zipOf(many), QByteArray::number(stamp), false, "more than 1000 entries"},
        {"a manifest version other than the stamp", signedArchive(path("program.py"), stamp - 100),
            QByteArray::number(stamp), false, "is not the published one"},
        {"no built-in key", signedArchive(path("program.py"), stamp), QByteArray::number(stamp), true,
            "No signing key"},
        {"an unreadable stamp", signedArchive(path("program.py"), stamp), "soon", false, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.archive, c.published);
        YtDlpPluginManager::Config settings = config();
        if (c.emptyKey)
            settings.publicKey.clear();
        YtDlpPluginManager manager(settings);
        const std::exception_ptr error = run(manager);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(Core::messageOf(error).contains(c.message)) << Core::messageOf(error).toStdString();
        EXPECT_EQ(pluginFiles(), QStringList()) << "nothing of a refused plugin stays";
        EXPECT_FALSE(manager.isPluginPresent());
        EXPECT_FALSE(QFileInfo::exists(path("evil")));
        EXPECT_FALSE(QFileInfo::exists(outside));
        const QList<UsageReport> errors = m_usage.errorReports();
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_EQ(errors.constLast().name, "plugin-install-failed");
        EXPECT_EQ(errors.constLast().parameters.value("message"), Core::messageOf(error));
    }
}

TEST_F(PluginManagerTest, ChecksTheInstalledPluginBeforeEveryRun)
{
    publish(signedArchive(path("program.py"), stamp), QByteArray::number(stamp));
    YtDlpPluginManager manager(config());
    ASSERT_EQ(run(manager), nullptr);
    const QUrl address(QStringLiteral("https://example.com/watch"));
    ASSERT_NE(manager.newPlugIn(address, QString()), nullptr);

    struct Case {
        const char* name;
        std::function<void()> tamper;
    };
    const QString program = manager.bundlePath() + QStringLiteral("/yt-dlp");
    QFile original(program);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    const Case cases[] = {
        {"one changed byte", [&] {
             QByteArray changed = bytes;
             changed[0] = char(changed[0] ^ 1);
             ASSERT_TRUE(writeFile(program, changed));
         }},
        {"a file more", [&] { ASSERT_TRUE(writeFile(manager.bundlePath() + QStringLiteral("/sitecustomize.py"), "")); }},
        {"the signature gone", [&] { QFile::remove(manager.bundlePath() + QStringLiteral("/manifest.sig")); }},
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

TEST_F(PluginManagerTest, AFailedUpgradeKeepsTheInstalledVersion)
{
    publish(signedArchive(path("program.py"), stamp), QByteArray::number(stamp));
    YtDlpPluginManager manager(config());
    ASSERT_EQ(run(manager), nullptr);

    ASSERT_TRUE(PluginFixtures::makeKey(path("other.pem")));
    ASSERT_TRUE(writeFile(path("second.py"), "print('second')\n"));
    publish(signedArchive(path("second.py"), stamp + 1, path("other.pem")), QByteArray::number(stamp + 1));
    EXPECT_NE(run(manager, true), nullptr);
    EXPECT_EQ(pluginFiles(), (QStringList{base + ".bundle", base + ".timestamp"}));
    EXPECT_EQ(manager.currentPluginVersion(), stamp);
    EXPECT_NE(manager.newPlugIn(QUrl(QStringLiteral("https://example.com/w")), QString()), nullptr);

    publish(signedArchive(path("second.py"), stamp + 1), QByteArray::number(stamp + 1));
    EXPECT_EQ(run(manager, true), nullptr);
    EXPECT_EQ(pluginFiles(), (QStringList{base + ".bundle", base + ".timestamp"}));
    EXPECT_EQ(manager.currentPluginVersion(), stamp + 1);
    QFile program(manager.bundlePath() + QStringLiteral("/yt-dlp"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_EQ(program.readAll(), "print('second')\n");
}

TEST_F(PluginManagerTest, ACancelOrACleanupDuringTheDownloadLeavesNothing)
{
    struct Case {
        const char* name;
        bool cleanup; // else the handle's cancel
    };
    for (const Case c : {Case{"cancel", false}, Case{"cleanup", true}}) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer::Route slow;
        slow.body = QByteArray(4 * 1024 * 1024, 'z');
        slow.dripBytes = 1024;
        slow.dripInterval = std::chrono::milliseconds(20);
        m_server.route(QStringLiteral("/plugin.zip"), slow);
        YtDlpPluginManager manager(config());
        bool ended = false;
        std::exception_ptr failure;
        const int before = m_server.requestCount();
        const auto handle = manager.installPlugin(&m_activity, [&](std::exception_ptr error) {
            ended = true;
            failure = error;
        });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requestCount() > before; }));
        if (c.cleanup)
            manager.maybeCleanup();
        else
            handle->cancel();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ended; }, std::chrono::seconds(30)));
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
    ASSERT_TRUE(writeFile(system, "import sys\nprint('2023.03.04') if '--version' in sys.argv else None\n"));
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
    }

    // An installed plug-in then takes its place.
    ASSERT_TRUE(QFile::setPermissions(system, owner));
    publish(signedArchive(path("program.py"), stamp), QByteArray::number(stamp));
    YtDlpPluginManager manager(config(system));
    ASSERT_EQ(run(manager, true), nullptr);
    EXPECT_FALSE(manager.isSystemPlugin());
    EXPECT_EQ(manager.currentPluginVersion(), stamp);
}
