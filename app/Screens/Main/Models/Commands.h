#pragma once

#include "Features/Recording/Models/State.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class Settings;

namespace SettingsSections {
class Transcript;
}

namespace Model {
class Main;
class ShownJob;
class Transcript;
} // namespace Model

// What the menu bar and the tray icon's menu hold, as plain values: the
// views turn them into menus, so which items show for which state is decided
// (and tested) here. Items that do not apply are left out, never disabled.
namespace Commands {

enum class Id {
    none,
    // application
    about,
    settings,
    checkForUpdates,
    roadmap,
    quit,
    // file
    newRecording,
    open,
    exportJob,
    print,
    // edit
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    find,
    findNext,
    findPrevious,
    // transcript
    showSpeakers,
    showFullTimestamp,
    increaseFontSize,
    decreaseFontSize,
    defaultFontSize,
    // controls
    playPause,
    skipForward,
    rewind,
    nextSpeaker,
    previousSpeaker,
    increaseVolume,
    decreaseVolume,
    setRate,
    // help
    helpCenter,
    keyboardShortcuts,
    reportIssue,
    copyLogs,
    suggestFeature,
    // tray
    startRecording,
    stopRecording,
    resumeRecording,
    toggleRecordingPanel,
    quitFromTray,
};

struct Item {
    enum class Kind { action, separator, submenu, text };

    Kind kind = Kind::action;
    QString title;
    Id id = Id::none;
    QKeySequence shortcut;
    bool checkable = false;
    bool checked = false;
    float rate = 1.0f; // setRate
    QList<Item> items; // submenu

    static Item action(QString title, Id id, QKeySequence shortcut = {});
    static Item separator();
    static Item submenu(QString title, QList<Item> items);
    // A submenu whose entries the command's feature makes when it is shown.
    static Item submenu(QString title, Id id);
    static Item toggle(QString title, Id id, bool checked);
    static Item text(QString title);
};

struct Menu {
    QString title;
    QList<Item> items;
};

// What the key window publishes, and which later parts are installed.
struct Focus {
    Model::Main* model = nullptr;
    Model::ShownJob* transcribe = nullptr;
    bool hasPlayer = false;
    // The export menu of the job is installed by its feature.
    bool exportAvailable = false;
    // An update feed is configured: without one, "Check for Updates..." could
    // only ever answer that there is none, so it is not offered.
    bool updateFeed = false;
};

// The menu bar: "Orvanta" (the application menu: About, Settings…, the update
// check when there is a feed, the roadmap and Quit), File (New Recording while
// the main window shows no job and a recorder is installed, Open, then Export and Print while a job is on
// screen), Edit, then Controls while a player is published, Transcript while
// the model has a current job, then Help.
QList<Menu> mainMenus(const Focus& focus, const SettingsSections::Transcript& transcript);

// One key of the menu bar: its top menu, the item's title (after the titles
// of the submenus it sits in, "Font Size › Increase") and the keys.
struct Shortcut {
    QString menu;
    QString title;
    QKeySequence keys;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Every key the menu bar can carry, in menu order, taken from the menus
// themselves as they are with a job and its player on screen: what Help >
// Keyboard Shortcuts lists.
QList<Shortcut> keyboardShortcuts(const SettingsSections::Transcript& transcript);

// What the tray icon's menu depends on.
struct TrayState {
    // None when no recorder is installed: no recording items then.
    std::optional<Recording::State> recorder;
    // None when no meeting-panel manager is installed.
    std::optional<bool> panelVisible;
    // As in `Focus`.
    bool updateFeed = false;
};

QList<Item> trayMenu(const TrayState& state);

// The font-size steps of the Transcript menu: 4 points, kept within 10 to 40.
double increasedFontSize(double size);
double decreasedFontSize(double size);
inline constexpr double defaultFontSize = 18;

// The volume steps of the Controls menu: 0.1, kept within 0 and 1.5.
float increasedVolume(float volume);
float decreasedVolume(float volume);

// The start (seconds) of the next or previous speaker turn from `currentTime`
// (seconds); none when there is no such turn or no segment covers the time.
std::optional<double> nextSpeakerTime(const Model::Transcript& transcript, double currentTime);
std::optional<double> previousSpeakerTime(const Model::Transcript& transcript, double currentTime);

// The text that Print prints.
QString printableText(const Model::ShownJob& job);

} // namespace Commands
