// Runs of the built application share the test command's X server, whose
// root window names the accessibility bus the last run's bus registered
// there (or one that has ended since). Each run reaches its own application
// over its own accessibility bus whatever that address says.

#include "TestSupport/RealApplication.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

int xprop(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xprop"), arguments);
}

TEST(AccessibilityBusRun, TheDriverReachesItsOwnRunWhenTheRootWindowNamesAnEndedBus)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";
    ASSERT_EQ(xprop({"-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", "unix:path=/nonexistent/at-spi/bus"}), 0);

    TestSupport::RealApplication app(QStringLiteral(ORVANTA_EXECUTABLE));
    QString error;
    ASSERT_TRUE(app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(app.waitForWindow("Orvanta", 60s)) << app.output().toStdString();
    EXPECT_TRUE(app.drive({"wait|Orvanta|menu item"}, &error)) << error.toStdString();
    xprop({"-root", "-remove", "AT_SPI_BUS"});
}

} // namespace
