#include "Features/Permissions/Models/Permissions.h"
#include "Features/Permissions/Models/DesktopProbes.h"
#include "Features/Permissions/Models/Onboarding.h"
#include "Services/Desktop/DesktopSession.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "TestSupport/WaitUntil.h"

#include <QFuture>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using Permissions::Kind;

// Answers as set and counts what was asked.
class FakeProbes final : public Permissions::Probes {
public:
    bool hasMicrophoneSource() const override { return count(reads, microphone); }
    bool defaultOutputHasMonitor() const override { return count(reads, monitor); }
    bool hasX11() const override { return count(reads, x11); }
    bool hasXTest() const override { return count(reads, xtest); }
    bool notificationServiceAnswers() const override { return count(reads, notifications); }
    bool openSoundSettings() const override { return count(opened, soundSettings); }

    std::atomic<bool> microphone = true, monitor = true, x11 = true, xtest = true, notifications = true,
                      soundSettings = true;
    mutable std::atomic<int> reads = 0, opened = 0;

private:
    static bool count(std::atomic<int>& counter, const std::atomic<bool>& answer)
    {
        ++counter;
        return answer;
    }
};

class PermissionsTest : public ::testing::Test {
protected:
    void SetUp() override { m_previous = Permissions::Probes::replaceShared(m_probes); }
    void TearDown() override { Permissions::Probes::replaceShared(m_previous); }

    static bool allowed(const QList<Kind>& kinds)
    {
        QFuture<bool> answer = Permissions::isAllowed(kinds);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return answer.isFinished(); }));
        return answer.result();
    }

    std::shared_ptr<FakeProbes> m_probes = std::make_shared<FakeProbes>();
    std::shared_ptr<const Permissions::Probes> m_previous;
};

TEST_F(PermissionsTest, EveryKindIsAskedAndAllMustAllow)
{
    const QList<Kind> every{
        Kind::microphone, Kind::screen, Kind::cgEvents, Kind::inputMonitoring, Kind::notifications};
    EXPECT_TRUE(allowed({}));
    EXPECT_TRUE(allowed(every));
    m_probes->reads = 0;
    m_probes->microphone = false;
    EXPECT_FALSE(allowed(every));
    EXPECT_EQ(m_probes->reads, 5) << "no early exit";
    // Only notifications missing still counts as missing.
    m_probes->microphone = true;
    m_probes->notifications = false;
    EXPECT_FALSE(allowed(every));
}

// The start asks only about what a feature the user turned on lacks: never
// about shortcuts in other applications (an X11 session, which asking cannot
// change) or notifications.
TEST_F(PermissionsTest, TheStartAsksOnlyWhatTurnedOnFeaturesLack)
{
    struct Case {
        bool dictation;
        bool meetings;
        QList<Kind> needed;
    };
    const Case cases[] = {{false, false, {}}, {true, false, {Kind::microphone, Kind::cgEvents}},
        {false, true, {Kind::microphone, Kind::screen}},
        {true, true, {Kind::microphone, Kind::screen, Kind::cgEvents}}};
    for (const Case& c : cases)
        EXPECT_EQ(Permissions::neededKinds(c.dictation, c.meetings), c.needed) << c.dictation << c.meetings;
    // A Wayland session's dictation only copies: no XTEST, but the shortcut
    // its desktop may not give.
    EXPECT_EQ(Permissions::neededKinds(true, false, true), (QList<Kind>{Kind::microphone, Kind::inputMonitoring}));
    EXPECT_EQ(Permissions::neededKinds(true, true, true),
        (QList<Kind>{Kind::microphone, Kind::screen, Kind::inputMonitoring}));
    EXPECT_EQ(Permissions::neededKinds(false, true, true), (QList<Kind>{Kind::microphone, Kind::screen}));

    const auto lackingNow = [](const QList<Kind>& kinds) {
        QFuture<QList<Kind>> answer = Permissions::lacking(kinds);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return answer.isFinished(); }));
        return answer.result();
    };
    const QList<Kind> all = Permissions::neededKinds(true, true);
    EXPECT_EQ(lackingNow(all), QList<Kind>{});
    m_probes->microphone = false;
    m_probes->x11 = false;
    m_probes->notifications = false;
    EXPECT_EQ(lackingNow(all), QList<Kind>{Kind::microphone});
    m_probes->xtest = false;
    EXPECT_EQ(lackingNow(all), (QList<Kind>{Kind::microphone, Kind::cgEvents}));
}

// The start's sheet says which feature that is on needs what, and that it
// can be turned off: nothing in it claims the user turned dictation on.
struct ReasonCase {
    const char* name;
    bool dictation;
    bool meetings;
    QList<Kind> lacking;
    const char* reason;
};

class StartReason : public ::testing::TestWithParam<ReasonCase> { };

TEST_P(StartReason, NamesTheFeatureThatIsOnAndWhatItLacks)
{
    const ReasonCase& c = GetParam();
    EXPECT_EQ(Permissions::startReason(c.dictation, c.meetings, c.lacking), QString::fromUtf8(c.reason));
}

INSTANTIATE_TEST_SUITE_P(Permissions, StartReason,
    ::testing::Values(
        ReasonCase{"dictationByDefaultWithoutMicrophone", true, false, {Kind::microphone},
            "Dictation is on by default and needs a microphone source, which this desktop does not offer yet. If you "
            "do not use dictation, you can turn it off in the settings."},
        ReasonCase{"dictationWithoutMicrophoneOrTyping", true, false, {Kind::microphone, Kind::cgEvents},
            "Dictation is on by default and needs a microphone source and the X server's XTEST extension, which this "
            "desktop does not offer yet. If you do not use dictation, you can turn it off in the settings."},
        ReasonCase{"meetingsWithoutTheOutputsSound", false, true, {Kind::screen},
            "Recording meetings is on and needs the monitor source of the sound output, which this desktop does not "
            "offer yet. If you do not record meetings, you can turn it off in the settings."},
        ReasonCase{"typingOnlyConcernsDictation", true, true, {Kind::cgEvents},
            "Dictation is on by default and needs the X server's XTEST extension, which this desktop does not offer "
            "yet. If you do not use dictation, you can turn it off in the settings."},
        ReasonCase{"bothWithoutMicrophone", true, true, {Kind::microphone, Kind::screen},
            "Dictation (on by default) and recording meetings are on and need a microphone source and the monitor "
            "source of the sound output, which this desktop does not offer yet. Features you do not use can be "
            "turned off in the settings."}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

// What a desktop that gives applications no global shortcut is told: the
// commands to bind and where that desktop binds them.
TEST(ShortcutAdvice, NamesTheCommandsAndTheDesktopsOwnSettings)
{
    struct Case {
        const char* desktop;
        const char* where;
    };
    for (const Case& c :
        {Case{"GNOME", "Settings \u25B8 Keyboard \u25B8 View and Customize Shortcuts \u25B8 Custom Shortcuts"},
            Case{"ubuntu:GNOME", "Settings \u25B8 Keyboard \u25B8 View and Customize Shortcuts \u25B8 Custom Shortcuts"},
            Case{"KDE", "System Settings \u25B8 Shortcuts \u25B8 Custom Shortcuts"},
            Case{"sway", "your desktop's keyboard settings"}, Case{"", "your desktop's keyboard settings"}}) {
        const QString said = ShortcutAdvice::bindCommands(QString::fromLatin1(c.desktop));
        EXPECT_TRUE(said.startsWith(QStringLiteral("This desktop gives applications no global shortcut."))) << c.desktop;
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.where))) << c.desktop << ": " << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("\u201Corvanta --dictation=toggle\u201D"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("\u201Corvanta --dictation=history\u201D"))) << said.toStdString();
    }
}

// The window system as the log and the About page name it.
TEST(WindowSystem, NamesThePlugInAndItsDisplay)
{
    struct Case {
        const char* platform;
        const char* display;
        const char* waylandDisplay;
        const char* said;
    };
    for (const Case& c : {Case{"wayland", "", "wayland-1", "Wayland (wayland-1)"},
             Case{"wayland", ":0", "", "Wayland (wayland-0)"}, Case{"xcb", ":0", "", "X11 (:0)"},
             Case{"xcb", ":0", "wayland-0", "X11 (:0), under Wayland"}, Case{"offscreen", "", "", "offscreen"}}) {
        EXPECT_EQ(windowSystem(QString::fromLatin1(c.platform), QString::fromLatin1(c.display),
                      QString::fromLatin1(c.waylandDisplay)),
            QString::fromLatin1(c.said))
            << c.platform << " " << c.display << " " << c.waylandDisplay;
    }
}

TEST(StartupQuestions, EachLackIsAskedOnceAcrossStarts)
{
    const std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    const QList<Kind> needed{Kind::microphone, Kind::screen, Kind::cgEvents};
    {
        Permissions::StartupQuestions questions(*store);
        EXPECT_EQ(questions.unasked(needed), needed);
        questions.markAsked({Kind::microphone});
        EXPECT_EQ(questions.unasked(needed), (QList<Kind>{Kind::screen, Kind::cgEvents}));
    }
    // The next start remembers; a kind asked again is not written twice.
    Permissions::StartupQuestions questions(*store);
    EXPECT_EQ(questions.unasked(needed), (QList<Kind>{Kind::screen, Kind::cgEvents}));
    questions.markAsked({Kind::cgEvents, Kind::microphone});
    EXPECT_EQ(questions.unasked(needed), QList<Kind>{Kind::screen});
    EXPECT_EQ(store->stringValue(QStringLiteral("permissions.askedAtStart")), QStringLiteral("microphone,cgEvents"));
}

TEST_F(PermissionsTest, EachKindReadsItsOwnDesktopFact)
{
    const QList<std::pair<Kind, std::atomic<bool> FakeProbes::*>> facts{{Kind::microphone, &FakeProbes::microphone},
        {Kind::screen, &FakeProbes::monitor}, {Kind::cgEvents, &FakeProbes::xtest},
        {Kind::inputMonitoring, &FakeProbes::x11}, {Kind::notifications, &FakeProbes::notifications}};
    for (const auto& [kind, fact] : facts) {
        (*m_probes).*fact = false;
        EXPECT_FALSE(Permissions::Control(kind).isAllowed()) << int(kind);
        (*m_probes).*fact = true;
        EXPECT_TRUE(Permissions::Control(kind).isAllowed()) << int(kind);
    }
    // The microphone's answer only shows at the next read.
    EXPECT_FALSE(Permissions::Control(Kind::microphone).request());
    EXPECT_TRUE(Permissions::Control(Kind::screen).request());
}

TEST_F(PermissionsTest, WhereNoSettingsCanBeOpenedTheUserIsTold)
{
    EXPECT_FALSE(Permissions::Control(Kind::microphone).openSystemSettings().has_value());
    EXPECT_EQ(m_probes->opened, 1);
    m_probes->soundSettings = false;
    EXPECT_TRUE(Permissions::Control(Kind::screen).openSystemSettings().has_value());
}

// The answer is true to the session: what would change it where it is
// missing, that nothing needs doing where the desktop offers it.
TEST_F(PermissionsTest, TheSettingsAnswerSaysWhatTheSessionOffers)
{
    m_probes->soundSettings = false;
    const struct {
        Kind kind;
        std::atomic<bool> FakeProbes::*fact;
        bool offered;
        const char* says;
        const char* never;
    } cases[] = {
        {Kind::cgEvents, &FakeProbes::xtest, true, "Nothing needs to be changed", "Log in"},
        {Kind::cgEvents, &FakeProbes::xtest, false, "Log in to an X11 session", "Nothing needs"},
        {Kind::inputMonitoring, &FakeProbes::x11, true, "Nothing needs to be changed", "Log in"},
        {Kind::inputMonitoring, &FakeProbes::x11, false, "Log in to an X11 session", "Nothing needs"},
        {Kind::notifications, &FakeProbes::notifications, true, "Nothing needs to be changed", "Start"},
        {Kind::notifications, &FakeProbes::notifications, false, "notification daemon", "Nothing needs"},
        {Kind::microphone, &FakeProbes::microphone, true, "pavucontrol", "Connect a microphone"},
        {Kind::microphone, &FakeProbes::microphone, false, "Connect a microphone", "Nothing needs"},
    };
    for (const auto& c : cases) {
        (*m_probes).*c.fact = c.offered;
        const std::optional<QString> answer = Permissions::Control(c.kind).openSystemSettings();
        ASSERT_TRUE(answer.has_value()) << int(c.kind) << c.offered;
        EXPECT_TRUE(answer->contains(QString::fromUtf8(c.says))) << answer->toStdString();
        EXPECT_FALSE(answer->contains(QString::fromUtf8(c.never))) << answer->toStdString();
        EXPECT_FALSE(answer->contains(QStringLiteral("System Settings"))) << answer->toStdString();
        (*m_probes).*c.fact = true;
    }
}

TEST_F(PermissionsTest, APressRequestsOnceThenOpensTheSettings)
{
    m_probes->microphone = false;
    m_probes->monitor = false;
    m_probes->xtest = false;
    Permissions::Onboarding onboarding;
    EXPECT_TRUE(onboarding.showsRestart());

    // First press asks; nothing is opened.
    EXPECT_FALSE(onboarding.press(Kind::screen).has_value());
    EXPECT_TRUE(onboarding.row(Kind::screen).requested);
    EXPECT_EQ(m_probes->opened, 0);
    // Second press opens the settings.
    onboarding.press(Kind::screen);
    EXPECT_EQ(m_probes->opened, 1);
    // The microphone stays unticked after its request even when granted.
    m_probes->microphone = true;
    onboarding.press(Kind::microphone);
    EXPECT_FALSE(onboarding.row(Kind::microphone).granted);

    // A refresh only reads: it opens nothing and asks nothing.
    m_probes->xtest = true;
    const int opened = m_probes->opened;
    QFuture<void> refreshed = onboarding.refresh();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return refreshed.isFinished(); }));
    EXPECT_EQ(m_probes->opened, opened);
    EXPECT_TRUE(onboarding.row(Kind::microphone).granted);
    EXPECT_FALSE(onboarding.showsRestart());
    // A granted row's press leads to its settings.
    onboarding.press(Kind::microphone);
    EXPECT_EQ(m_probes->opened, opened + 1);
}

TEST(DesktopProbes, MonitorSourcesAreNoMicrophone)
{
    const QByteArray listing = "1\talsa_output.pci.analog-stereo.monitor\tmodule-alsa-card.c\ts16le 2ch 44100Hz\tIDLE\n"
                               "2\talsa_input.usb-mic.mono\tmodule-alsa-card.c\ts16le 1ch 48000Hz\tSUSPENDED\n";
    EXPECT_EQ(Permissions::DesktopProbes::sourceNames(listing),
        (QStringList{"alsa_output.pci.analog-stereo.monitor", "alsa_input.usb-mic.mono"}));
}

} // namespace
