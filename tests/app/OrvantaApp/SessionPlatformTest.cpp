#include "OrvantaApp/SessionPlatform.h"

#include <gtest/gtest.h>

namespace {

struct PlatformCase {
    const char* name;
    SessionPlatform::Environment environment;
    SessionPlatform::PlugIns plugIns;
    QByteArray platform; // what QT_QPA_PLATFORM is set to; empty: left alone
    const char* install; // the package the message names; nullptr: no message
};

class SessionPlatformChoice : public testing::TestWithParam<PlatformCase> {};

TEST_P(SessionPlatformChoice, OpensTheWindowOnWhatTheSessionOffersOrSaysWhatToInstall)
{
    const PlatformCase& given = GetParam();
    const SessionPlatform::Choice choice = SessionPlatform::choose(given.environment, given.plugIns);
    EXPECT_EQ(choice.platform, given.platform);
    if (given.install == nullptr) {
        EXPECT_TRUE(choice.problem.isEmpty()) << choice.problem.toStdString();
    } else {
        EXPECT_TRUE(choice.problem.contains(QLatin1String(given.install))) << choice.problem.toStdString();
        EXPECT_TRUE(choice.problem.contains(QLatin1String("sudo apt install"))) << choice.problem.toStdString();
    }
}

constexpr SessionPlatform::PlugIns both{true, true};
constexpr SessionPlatform::PlugIns x11Only{true, false};
constexpr SessionPlatform::PlugIns waylandOnly{false, true};

INSTANTIATE_TEST_SUITE_P(SessionPlatform, SessionPlatformChoice,
    testing::Values(PlatformCase{"X11Session", {":0", {}, {}, false}, both, "xcb", nullptr},
        // XWayland keeps the tray, the window positions and the key grabs.
        PlatformCase{"XWaylandBesideWayland", {":0", "wayland-0", {}, false}, both, "xcb", nullptr},
        PlatformCase{"PureWayland", {{}, "wayland-0", {}, false}, both, "wayland", nullptr},
        PlatformCase{"PureWaylandWithoutItsPlugIn", {{}, "wayland-0", {}, false}, x11Only, {}, "qt6-wayland"},
        PlatformCase{"XWaylandWithoutTheWaylandPlugIn", {":0", "wayland-0", {}, false}, x11Only, "xcb", nullptr},
        PlatformCase{"WaylandAskedWithoutItsPlugIn", {":0", "wayland-0", "wayland", false}, x11Only, "xcb", nullptr},
        PlatformCase{"WaylandAskedAndThere", {":0", "wayland-0", "wayland", false}, both, {}, nullptr},
        PlatformCase{"X11AskedWithoutAnXServer", {{}, "wayland-0", "xcb", false}, both, "wayland", nullptr},
        PlatformCase{"X11AskedWithoutAnyPlugIn", {{}, "wayland-0", "xcb", false}, x11Only, {}, "qt6-wayland"},
        PlatformCase{"X11WithoutItsPlugIn", {":0", {}, {}, false}, waylandOnly, {}, "libqt6gui6"},
        // A DISPLAY left from another session, with no X server behind it.
        PlatformCase{"DeadXServerBesideWayland", {":9", "wayland-0", {}, false, false}, both, "wayland", nullptr},
        PlatformCase{"X11AskedOfADeadXServer", {":9", "wayland-0", "xcb", false, false}, both, "wayland", nullptr},
        PlatformCase{"OffscreenNeedsNoDisplay", {{}, {}, "offscreen", false}, x11Only, {}, nullptr},
        PlatformCase{"ChosenOnTheCommandLine", {{}, "wayland-0", {}, true}, x11Only, {}, nullptr}),
    [](const testing::TestParamInfo<PlatformCase>& info) { return std::string(info.param.name); });

TEST(SessionPlatform, WithoutAnyDisplayItSaysAGraphicalSessionIsNeeded)
{
    const SessionPlatform::Choice choice = SessionPlatform::choose({}, both);
    EXPECT_TRUE(choice.platform.isEmpty());
    EXPECT_TRUE(choice.problem.contains(QLatin1String("needs a graphical session"))) << choice.problem.toStdString();
}

TEST(SessionPlatform, ADeadXServerWithoutWaylandIsNamed)
{
    const SessionPlatform::Choice choice = SessionPlatform::choose({":9", {}, {}, false, false}, both);
    EXPECT_TRUE(choice.platform.isEmpty());
    EXPECT_TRUE(choice.problem.contains(QLatin1String("could not connect to display :9"))) << choice.problem.toStdString();
    EXPECT_FALSE(SessionPlatform::xServerAnswers(":4711"));
}

TEST(SessionPlatform, PlugInsAreKnownByTheirFileNames)
{
    const SessionPlatform::PlugIns found = SessionPlatform::among(
        {"libqoffscreen.so", "libqwayland-generic.so", "libqwayland-egl.so", "libqminimal.so"});
    EXPECT_TRUE(found.wayland);
    EXPECT_FALSE(found.xcb);
    const SessionPlatform::PlugIns x11 = SessionPlatform::among({"libqxcb.so", "libqvnc.so"});
    EXPECT_TRUE(x11.xcb);
    EXPECT_FALSE(x11.wayland);
}

} // namespace
