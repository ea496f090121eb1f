#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SettingsStore;

// Keyboard shortcuts that work while another application is in front, each
// known by a name and made with a default chord; the user's own chord is
// kept in the settings. Handlers run on the main thread and should only
// queue work. Main thread.
class GlobalShortcuts {
public:
    struct Name {
        QString name;
        QKeySequence defaultChord;
    };

    // Starts and finishes a dictation (Meta+Alt+D).
    static const Name& triggerDictation();
    // Shows the dictation history (Meta+Alt+H).
    static const Name& triggerHistory();

    using Handler = std::function<void()>;

    virtual ~GlobalShortcuts() = default;

    virtual void onKeyDown(const Name& shortcut, Handler handler) = 0;
    virtual void onKeyUp(const Name& shortcut, Handler handler) = 0;
    // Every handler registered so far.
    virtual void removeAllHandlers() = 0;
    // The chord assigned now; none when the shortcut is off or shortcuts
    // are not available here.
    virtual std::optional<QKeySequence> chord(const Name& shortcut) const = 0;
    // The chord as the user reads it, e.g. "Meta+Alt+D".
    virtual QString displayText(const Name& shortcut) const = 0;
    // Whether this desktop gives the application global shortcuts at all;
    // where it does not, the user binds Orvanta's commands to keys instead.
    virtual bool isOffered() const { return true; }

    // A shortcut the desktop lets another application keep: it cannot work
    // until the user picks another chord.
    virtual bool isTaken(const Name& shortcut) const
    {
        Q_UNUSED(shortcut);
        return false;
    }

    // While the user types a new chord into a recorder, no shortcut may
    // take it first. Pauses nest; the last resume binds every shortcut to
    // the chord the settings hold by then, so a chord recorded meanwhile
    // works at once (and `isTaken` tells whether the desktop let us have
    // it).
    virtual void pause() { }
    virtual void resume() { }

    // The chord the user keeps in `store` under "shortcuts.<name>": none
    // there is the default, "" is off, else one chord in portable text.
    static std::optional<QKeySequence> storedChord(const SettingsStore& store, const Name& shortcut);

    // The desktop's shortcuts once the application installed them; until
    // then none work, which is logged once.
    static GlobalShortcuts& shared();
    // Installs `shortcuts` (at start-up, a fake in tests); null puts back
    // the unavailable ones. Answers the one it replaces.
    static std::unique_ptr<GlobalShortcuts> replaceShared(std::unique_ptr<GlobalShortcuts> shortcuts);
};
