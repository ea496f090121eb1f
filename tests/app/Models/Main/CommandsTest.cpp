/*
 * Checks the tray menu, the main menus and a few small command functions by their return values. A
 * test fills a state value, the tray state or the focus, passes it to the builder and compares the
 * returned items by title, id, shortcut or check mark. The main menu tests share a fixture whose
 * settings live in memory and whose model takes a fake job or recorder, so one changed value shows
 * which menus depend on it. The last tests run tables of numbers through the font size, volume and
 * speaker jump functions.
 */
#include "MainFakes.h"

#include "../TrascribeJob/Transcript/TranscriptFixture.h"

#include "Screens/Main/Models/Commands.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Commands::Id;
using Commands::Item;

// Titles of the items, with "-" for a separator and ">" before a submenu.
QStringList titles(const QList<Item>& items)
{
    QStringList result;
    // Kind decides before the title does, so a separator gives "-" whatever its title holds.
    // Submenus are not entered: an Export submenu gives ">Export" and its children stay out of the
    // result.
    for (const Item& item : items)
        result.append(item.kind == Item::Kind::separator ? QStringLiteral("-")
                : item.kind == Item::Kind::submenu       ? QStringLiteral(">") + item.title
                                                         : item.title);
    return result;
}

struct TrayCase {
    const char* name;
    // Empty means there is no recorder, which differs from a recorder that is idle: only the idle
    // one offers a new recording.
    std::optional<Recording::State::Kind> recorder;
    // Empty means there are no panels to show or hide, while false means a panel exists but is
    // hidden.
    std::optional<bool> panelVisible;
    QStringList items;
};

class TrayMenuTest : public ::testing::TestWithParam<TrayCase> { };

TEST_P(TrayMenuTest, FollowsTheRecorder)
{
    const TrayCase& c = GetParam();
    Commands::TrayState state;
    // Without a value the state keeps its default, which is the no_recorder case.
    if (c.recorder)
        state.recorder = Recording::State{*c.recorder};
    state.panelVisible = c.panelVisible;
    // The feed is on for the whole table, so each expected list ends in the same entries. The menu
    // without a feed is checked in UpdateCheck.
    state.updateFeed = true;
    EXPECT_EQ(titles(Commands::trayMenu(state)), c.items);
}

// Without an update feed the check could only answer that there is none:
// neither the tray nor the application menu offers it.
TEST(UpdateCheck, IsOfferedOnlyWithAFeed)
{
    Commands::TrayState tray;
    EXPECT_EQ(titles(Commands::trayMenu(tray)), (QStringList{"Settings", "-", "Quit"}));
    tray.updateFeed = true;
    EXPECT_EQ(titles(Commands::trayMenu(tray)), (QStringList{"Settings", "Check for Updates...", "-", "Quit"}));

    // The store comes first so that it outlives the settings built on it.
    const std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    Settings settings{SettingsSection::general, *store};
    // Takes the first menu, so this also relies on the application menu leading the list.
    const auto application = [&](const Commands::Focus& focus) {
        return titles(Commands::mainMenus(focus, *settings.transcript()).first().items);
    };
    // Titles must match to the character: Settings ends in a single ellipsis character here, while
    // the update entry ends in three full stops.
    EXPECT_EQ(application({}), (QStringList{"About Orvanta", "-", "Settings\u2026", "Roadmap", "-", "Quit"}));
    Commands::Focus withFeed;
    withFeed.updateFeed = true;
    EXPECT_EQ(application(withFeed),
        (QStringList{"About Orvanta", "-", "Settings\u2026", "Check for Updates...", "Roadmap", "-", "Quit"}));
}

const QStringList tail{"Settings", "Check for Updates...", "-", "Quit"};

// The waiting case has a visible panel and still expects no entry for it, so the panel entry needs
// a recording or paused recorder as well as a known visibility. With panels present, visible gives
// "Hide" and hidden gives "Show". The last argument turns the case name into part of the test
// name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(States, TrayMenuTest,
    ::testing::Values(TrayCase{"no_recorder", std::nullopt, std::nullopt, tail},
        TrayCase{"idle", Recording::State::idle, false, QStringList{"New Voice recording", "-"} + tail},
        TrayCase{
            "waiting", Recording::State::autoRecordingWaiting, true, QStringList{"New Voice recording", "-"} + tail},
        TrayCase{"recording_panel_up", Recording::State::recording, true,
            QStringList{"Stop recording", "-", "Hide recording panel", "-"} + tail},
        TrayCase{"paused_panel_down", Recording::State::paused, false,
            QStringList{"Resume recording", "-", "Show recording panel", "-"} + tail},
        TrayCase{"recording_without_panels", Recording::State::recording, std::nullopt,
            QStringList{"Stop recording", "-"} + tail}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrayMenu, QuitSaysWhereItCameFrom)
{
    const auto items = Commands::trayMenu({});
    // The title is plain "Quit" in both the tray and the application menu, so a comparison of
    // titles can't tell them apart; the id can.
    EXPECT_EQ(items.last().id, Id::quitFromTray);
}

class MainMenusTest : public ::testing::Test {
protected:
    QStringList menuTitles(const Commands::Focus& focus) const
    {
        QStringList result;
        for (const auto& menu : Commands::mainMenus(focus, *m_settings.transcript()))
            result.append(menu.title);
        return result;
    }
    // Gives the items of the first menu with this title, or an empty list when there is none.
    // Check the size before indexing where the menu may be absent.
    QList<Item> menu(const Commands::Focus& focus, const QString& title) const
    {
        for (const auto& menu : Commands::mainMenus(focus, *m_settings.transcript())) {
            if (menu.title == title)
                return menu.items;
        }
        return {};
    }

    // Members are built in this order, and the settings need the store to exist already.
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
    Model::Main m_model{nullptr, std::make_shared<FakeJobFactory>()};
    FakeJob m_job{QStringLiteral("job")};
};

TEST_F(MainMenusTest, MenusFollowTheFocusedValues)
{
    const QStringList always{"Orvanta", "File", "Edit"};
    // No window publishes anything.
    EXPECT_EQ(menuTitles({}), always + QStringList{"Help"});
    const auto application = menu({}, "Orvanta");
    EXPECT_EQ(titles(application), (QStringList{"About Orvanta", "-", "Settings\u2026", "Roadmap", "-", "Quit"}));
    // Index 2 is Settings, since the separator after About counts as an item.
    EXPECT_EQ(application[2].shortcut, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(titles(menu({}, "File")), QStringList{"Open"});
    // The main window without a job: a recording starts from File too, once
    // there is a recorder.
    EXPECT_EQ(menuTitles({&m_model}), always + QStringList{"Help"});
    EXPECT_EQ(titles(menu({&m_model}, "File")), QStringList{"Open"});
    FakeRecorder recorder;
    m_model.setRecordingManager(&recorder);
    EXPECT_EQ(titles(menu({&m_model}, "File")), (QStringList{"New Recording", "-", "Open"}));
    EXPECT_EQ(menu({&m_model}, "File")[0].id, Id::newRecording);
    // The recorder is still set on the model here; what is missing is the model in the focus.
    EXPECT_EQ(titles(menu({}, "File")), QStringList{"Open"}) << "no main window, no recording";
    // A job on screen with its player.
    m_model.setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("shown")));
    // The focus holds a bare job pointer, which stays valid because the model keeps the job as its
    // current one. The third value brings in the Controls menu, as playerOnly below shows by
    // setting it alone.
    const Commands::Focus shown{&m_model, m_model.currentJob().get(), true, false};
    EXPECT_EQ(menuTitles(shown), (always + QStringList{"Controls", "Transcript", "Help"}));
    // The recorder is still there, yet New Recording is gone: a job on screen takes its place and
    // adds Print.
    EXPECT_EQ(titles(menu(shown, "File")), (QStringList{"Open", "-", "Print"}));
    // The export menu joins once its feature is installed.
    Commands::Focus withExport = shown;
    withExport.exportAvailable = true;
    EXPECT_EQ(titles(menu(withExport, "File")), (QStringList{"Open", ">Export", "-", "Print"}));
    EXPECT_EQ(menu(withExport, "File")[1].id, Id::exportJob);
    // A player without a job: the Controls menu says so and offers nothing.
    const Commands::Focus playerOnly{nullptr, nullptr, true, false};
    EXPECT_EQ(menuTitles(playerOnly), (always + QStringList{"Controls", "Help"}));
    const auto controls = menu(playerOnly, "Controls");
    // A fatal check, because the next lines index the list.
    ASSERT_EQ(controls.size(), 1);
    EXPECT_EQ(controls[0].kind, Item::Kind::text);
    EXPECT_EQ(controls[0].title, QStringLiteral("No media player available"));
}

TEST_F(MainMenusTest, ItemsCarryTheirShortcuts)
{
    m_model.setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("shown")));
    const Commands::Focus shown{&m_model, m_model.currentJob().get(), true, false};
    QHash<QString, QKeySequence> shortcuts;
    // A std::function, since the lambda has to call itself to reach items inside submenus such as
    // the font sizes.
    std::function<void(const QList<Item>&)> collect = [&](const QList<Item>& items) {
        for (const Item& item : items) {
            if (!item.shortcut.isEmpty())
                shortcuts.insert(item.title, item.shortcut);
            collect(item.items);
        }
    };
    for (const auto& menu : Commands::mainMenus(shown, *m_settings.transcript()))
        collect(menu.items);
    const QList<std::pair<QString, QString>> expected{{"Quit", "Ctrl+Q"}, {"Open", "Ctrl+O"}, {"Print", "Ctrl+P"},
        {"Select All", "Ctrl+A"}, {"Find...", "Ctrl+F"}, {"Find Next", "Ctrl+G"}, {"Find Previous", "Ctrl+Shift+G"},
        {"Play/Pause", "Space"}, {"Skip 30 secs", "Ctrl+Right"}, {"Rewind 15 secs", "Ctrl+Left"},
        {"Skip to Next Speaker", "Ctrl+Shift+Right"}, {"Rewind to Previous Speaker", "Ctrl+Shift+Left"},
        {"Increase", "Ctrl++"}, {"Decrease", "Ctrl+-"}, {"Default Size", "Ctrl+0"}};
    // A title that was not collected gives an empty sequence, so a missing item fails here like a
    // wrong key. The text form is Qt's portable one, the same on each platform.
    for (const auto& [title, keys] : expected)
        EXPECT_EQ(shortcuts.value(title).toString(), keys) << title.toStdString();
    // The lookup is by exact title, so the "Increase" found above does not count as this one.
    EXPECT_FALSE(shortcuts.contains(QStringLiteral("Increase Volume")));
}

// Help > Keyboard Shortcuts lists the menus' own keys, also those of menus
// that show only while a job is on screen, and nothing the menus lack.
TEST_F(MainMenusTest, TheShortcutListIsTheMenusOwnKeys)
{
    // Asked for before any job is set and without a focus, so the list can't depend on what is on
    // screen.
    const QList<Commands::Shortcut> listed = Commands::keyboardShortcuts(*m_settings.transcript());

    m_model.setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("shown")));
    // Switches on what the menus depend on, so that none of their keys is missing from the
    // comparison.
    Commands::Focus everything{&m_model, m_model.currentJob().get(), true, true};
    everything.updateFeed = true;
    QList<Commands::Shortcut> inMenus;
    std::function<void(const QString&, const QList<Item>&)> collect = [&](const QString& menu,
                                                                          const QList<Item>& items) {
        for (const Item& item : items) {
            if (item.kind == Item::Kind::action && !item.shortcut.isEmpty())
                inMenus.append({menu, item.title, item.shortcut});
            collect(menu, item.items);
        }
    };
    for (const auto& menu : Commands::mainMenus(everything, *m_settings.transcript()))
        collect(menu.title, menu.items);
    // Fatal, because the loop uses one index for both lists. Comparing by index also fixes the
    // order.
    ASSERT_EQ(listed.size(), inMenus.size());
    for (qsizetype i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].menu, inMenus[i].menu);
        EXPECT_TRUE(listed[i].title.endsWith(inMenus[i].title)) << listed[i].title.toStdString();
        EXPECT_EQ(listed[i].keys, inMenus[i].keys) << listed[i].title.toStdString();
    }

    // Fixed samples, because the comparison above would also hold for two empty lists.
    const Commands::Shortcut expected[] = {{"Orvanta", "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"File", "Open", QKeySequence(Qt::CTRL | Qt::Key_O)}, {"Controls", "Play/Pause", QKeySequence(Qt::Key_Space)},
        {"Transcript", "Font Size \u203A Increase", QKeySequence(Qt::CTRL | Qt::Key_Plus)}};
    for (const Commands::Shortcut& shortcut : expected)
        EXPECT_TRUE(listed.contains(shortcut)) << shortcut.title.toStdString();
}

TEST_F(MainMenusTest, TogglesShowTheStoredSettings)
{
    m_model.setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("shown")));
    m_settings.transcript()->setShowSpeakers(false);
    // The setting is changed first, then the menu is built from it; check marks are read from the
    // settings given to the builder.
    const auto items = menu({&m_model, m_model.currentJob().get()}, "Transcript");
    ASSERT_GE(items.size(), 2);
    EXPECT_TRUE(items[0].checkable);
    EXPECT_FALSE(items[0].checked);
    // The second toggle was not touched, so it shows its default and proves that the first change
    // did not spill over.
    EXPECT_TRUE(items[1].checked);
}

TEST(Commands, FontSizeStaysBetweenTenAndForty)
{
    // A step is 4 points, then the result is held to 10 to 40. From 38 up, 42 becomes 40; from 13
    // down, 9 becomes 10. A size already outside comes back in: 42 goes to 40 or 38, and 8 goes to
    // 12 or 10.
    const QList<std::tuple<double, double, double>> cases{// size, after Increase, after Decrease
        {18, 22, 14}, {38, 40, 34}, {40, 40, 36}, {42, 40, 38}, {14, 18, 10}, {13, 17, 10}, {15, 19, 11}, {8, 12, 10}};
    for (const auto& [size, up, down] : cases) {
        EXPECT_EQ(Commands::increasedFontSize(size), up) << size;
        EXPECT_EQ(Commands::decreasedFontSize(size), down) << size;
    }
}

TEST(Commands, VolumeStaysBetweenZeroAndOneAndAHalf)
{
    // A step is 0.1, held to 0 to 1.5: 1.45 up would be 1.55 and stops at 1.5, and 0.05 down stops
    // at 0.
    const QList<std::tuple<float, float, float>> cases{
        {1.0f, 1.1f, 0.9f}, {1.45f, 1.5f, 1.35f}, {1.5f, 1.5f, 1.4f}, {0.05f, 0.15f, 0.0f}, {0.0f, 0.1f, 0.0f}};
    for (const auto& [volume, up, down] : cases) {
        // Compared with a tolerance, since tenths have no exact float form.
        EXPECT_NEAR(Commands::increasedVolume(volume), up, 1e-6) << volume;
        EXPECT_NEAR(Commands::decreasedVolume(volume), down, 1e-6) << volume;
    }
}

class SpeakerJumpTest : public TranscriptTest {
protected:
    const QUuid m_alice = QUuid::createUuid();
    const QUuid m_bob = QUuid::createUuid();
};

TEST_F(SpeakerJumpTest, JumpsToTheNeighbouringTurns)
{
    // Alice 0-2 s, Bob 2-4 s, Alice 5-6 s (a gap from 4 to 5 s); "o1" overlaps
    // the start of Bob's turn.
    reopenWith({stored("a1", 0, 1000, m_alice), stored("a2", 1000, 2000, m_alice), stored("b1", 2000, 3000, m_bob),
                   stored("b2", 3000, 4000, m_bob), stored("c1", 5000, 6000, m_alice)},
        {{m_alice, "Alice", 0x2F6FDBFF}, {m_bob, "Bob", 0xD93A30FF}});
    const auto transcript = restore();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Segments are stored in milliseconds, these times are in seconds. At 2.5 Bob speaks: the next
    // turn starts at 5.0, past his second segment, and the previous one at 0.0, where Alice's turn
    // begins, not at her second segment at 1.0. NaN and 1e300 fit no millisecond count and must
    // give no jump.
    const QList<std::tuple<double, std::optional<double>, std::optional<double>>> cases{
        // time, next turn, previous turn
        {0.5, 2.0, std::nullopt}, // first turn: nowhere back
        {1.5, 2.0, std::nullopt}, {2.5, 5.0, 0.0}, {3.5, 5.0, 0.0}, {5.5, std::nullopt, 2.0}, // last turn: nowhere on
        {4.5, std::nullopt, std::nullopt}, // a gap
        {nan, std::nullopt, std::nullopt}, {1e300, std::nullopt, std::nullopt}};
    for (const auto& [time, next, previous] : cases) {
        EXPECT_EQ(Commands::nextSpeakerTime(*transcript, time), next) << time;
        EXPECT_EQ(Commands::previousSpeakerTime(*transcript, time), previous) << time;
    }
}

} // namespace
