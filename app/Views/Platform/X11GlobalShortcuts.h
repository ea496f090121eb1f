#pragma once

#include "Services/Desktop/GlobalShortcuts.h"
#include "Views/Platform/X11Keys.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSocketNotifier>

#include <functional>
#include <memory>

class SettingsStore;

namespace Views {

// Shortcuts grabbed on the X display's root window: the chord works in
// every X11 window (in a Wayland session only in other XWayland windows).
// Each chord is grabbed with every NumLock/CapsLock state; with the
// keyboard's detectable auto-repeat a held chord gives one press and one
// release. A chord another client holds is reported taken. Main thread.
class X11GlobalShortcuts final : public GlobalShortcuts {
public:
    // None when there is no X display. Chords are read from `store` (the
    // shared one when null) when a handler is added.
    static std::unique_ptr<X11GlobalShortcuts> open(const SettingsStore* store = nullptr);
    ~X11GlobalShortcuts() override;

    void onKeyDown(const Name& shortcut, Handler handler) override;
    void onKeyUp(const Name& shortcut, Handler handler) override;
    void removeAllHandlers() override;
    std::optional<QKeySequence> chord(const Name& shortcut) const override;
    QString displayText(const Name& shortcut) const override;
    bool isTaken(const Name& shortcut) const override;
    void pause() override;
    void resume() override;

private:
    // A named shortcut with handlers. Its chord is grabbed while `grabbed`;
    // a shortcut that is off, has no key here, is taken or paused keeps its
    // handlers for the next binding.
    struct Grab {
        Name shortcut;
        xcb_keycode_t keycode = 0;
        uint16_t modifiers = 0;
        bool grabbed = false;
        bool taken = false;
        bool down = false;
        QList<Handler> keyDown;
        QList<Handler> keyUp;
    };

    X11GlobalShortcuts(X11::Connection connection, xcb_window_t root, const SettingsStore* store);
    Grab& grabFor(const Name& shortcut);
    // Grabs the chord the settings hold now.
    void bind(Grab& grab);
    void release(Grab& grab);
    QList<uint16_t> lockVariants() const;
    void ungrab(const Grab& grab);
    void read();
    void handle(const xcb_generic_event_t* event);

    X11::Connection m_connection;
    xcb_window_t m_root;
    const SettingsStore* m_store;
    QHash<QString, Grab> m_grabs;
    int m_pauses = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace Views
