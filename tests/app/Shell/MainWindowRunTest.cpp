// The built application's main window on a small screen, as a user of a
// 1024×600 netbook meets it: the first start fits the window onto the
// screen, and a window the user moved and resized comes back there at the
// next start. The screen is a private X server of that size.

#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QProcess>
#include <QRect>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// An X server of its own with one screen of the given size, used as the
// display of this test while it lives.
class SmallScreen {
public:
    SmallScreen(int width, int height)
    {
        m_server.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("%1x%2x24").arg(width).arg(height), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted()
            || !TestSupport::waitUntil([&] { return m_server.canReadLine(); }, 20s))
            return;
        m_display = QStringLiteral(":") + QString::fromUtf8(m_server.readLine().trimmed());
        m_previous = qgetenv("DISPLAY");
        qputenv("DISPLAY", m_display.toUtf8());
    }

    ~SmallScreen()
    {
        if (!m_display.isEmpty())
            qputenv("DISPLAY", m_previous);
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    bool started() const { return !m_display.isEmpty(); }

private:
    QProcess m_server;
    QString m_display;
    QByteArray m_previous;
};

class MainWindowRunTest : public ::testing::Test {
protected:
    static constexpr QSize screen{1024, 600};

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
        ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";
        ASSERT_TRUE(m_screen.started()) << "Xvfb is in scripts/install-deps";
    }

    void start()
    {
        QString error;
        ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 60s))
            << m_app.mappedWindowTitles().join(" | ").toStdString() << "\n"
            << m_app.output().toStdString();
    }

    // Where the main window is on the screen, as the X server has it; a null
    // rectangle when it cannot be read.
    QRect frame()
    {
        const QString said = m_app.xdotool(
            {"search", "--onlyvisible", "--name", "^Orvanta$", "getwindowgeometry", "%@"});
        static const QRegularExpression form(QStringLiteral(R"(Position: (-?\d+),(-?\d+).*\n\s*Geometry: (\d+)x(\d+))"));
        const auto match = form.match(said);
        if (!match.hasMatch())
            return {};
        return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
            match.captured(4).toInt());
    }

    SmallScreen m_screen{screen.width(), screen.height()};
    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
};

TEST_F(MainWindowRunTest, TheFirstStartShowsTheWholeWindowOnTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QRect shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(shown = frame()).isNull(); }, 20s));
    EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    // Still a window to work in, not a sliver.
    EXPECT_GE(shown.height(), screen.height() / 2);
    EXPECT_GE(shown.width(), screen.width() / 2);
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

TEST_F(MainWindowRunTest, AMovedAndResizedWindowComesBackThereAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const QRect chosen(40, 30, 700, 450);
    m_app.xdotool({"search", "--onlyvisible", "--name", "^Orvanta$", "windowsize", "--sync", "%@",
        QString::number(chosen.width()), QString::number(chosen.height()), "windowmove", "--sync", "%@",
        QString::number(chosen.x()), QString::number(chosen.y())});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return frame() == chosen; }, 20s)) << frame().width();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();

    ASSERT_NO_FATAL_FAILURE(start());
    QRect shown;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return (shown = frame()) == chosen; }, 20s))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

} // namespace
