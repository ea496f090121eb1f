// The application as an installation places it: everything `cmake --install`
// puts under a prefix, started from there under the test desktop with its own
// home, as a user starts it from the launcher.

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class InstalledRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
        ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";
        ASSERT_TRUE(m_prefix.isValid());
        const TestSupport::ProcessResult installed = TestSupport::runProgram(QStringLiteral("cmake"),
            {QStringLiteral("--install"), QStringLiteral(ORVANTA_BUILD_DIR), QStringLiteral("--prefix"), prefix()});
        ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    }

    QString prefix() const { return m_prefix.filePath(QStringLiteral("usr")); }

    QTemporaryDir m_prefix;
    TestSupport::RealApplication m_app{m_prefix.filePath(QStringLiteral("usr/bin/orvanta"))};
};

// The installed program opens the file it is started with and quits in
// order; the desktop lists it from the entry in its prefix, so it writes no
// entry of its own for the user and leaves the user's link defaults alone.
TEST_F(InstalledRunTest, TheInstalledProgramOpensAFileAndLeavesTheUsersEntriesAlone)
{
    const QString media = m_app.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(TestSupport::makeMedia(TestSupport::tone(440, 1.0), media));
    QString error;
    ASSERT_TRUE(m_app.start({media}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 60s)) << m_app.output().toStdString();

    const QString jobs = m_app.filePath(QStringLiteral("data/jobs"));
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            const QStringList made = QDir(jobs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            return !made.isEmpty() && QFile::exists(QDir(jobs).filePath(made.first() + QStringLiteral("/job.plist")));
        },
        30s))
        << m_app.log().toStdString();

    EXPECT_TRUE(QFile::exists(prefix() + QStringLiteral("/share/applications/ltd.tamsel.orvanta.desktop")));
    EXPECT_FALSE(QFile::exists(m_app.filePath(QStringLiteral("applications/ltd.tamsel.orvanta.desktop"))));
    EXPECT_FALSE(QFile::exists(m_app.filePath(QStringLiteral("mimeapps.list"))));
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

} // namespace
