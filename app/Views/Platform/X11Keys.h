#pragma once

#include <QKeyCombination>
#include <QList>

#include <xcb/xcb.h>

#include <memory>

namespace Views::X11 {

// One connection of our own to the X display of $DISPLAY, closed with it.
struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// A connection, or none when there is no display; the screen's root window
// is answered in `root`.
Connection connect(xcb_window_t* root = nullptr);

// The atom named `name` on `connection`, made when the server has none yet
// unless `onlyIfExists`; XCB_ATOM_NONE for none, or when the server does not
// answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false);

// The X key symbol of a Qt key (letters, digits, function and the common
// named keys); 0 for a key with none.
xcb_keysym_t keysymOf(Qt::Key key);
// The keys that make up `modifiers`, left-hand ones.
QList<xcb_keysym_t> modifierKeysyms(Qt::KeyboardModifiers modifiers);
// The X modifier mask of `modifiers` (Alt is Mod1, Meta Mod4).
uint16_t modifierMask(Qt::KeyboardModifiers modifiers);

// The key codes of the keyboard map as it is now.
class KeyMap {
public:
    explicit KeyMap(xcb_connection_t* connection);
    ~KeyMap();
    KeyMap(const KeyMap&) = delete;
    KeyMap& operator=(const KeyMap&) = delete;

    // The first key code that types `keysym`; 0 for none.
    xcb_keycode_t keycode(xcb_keysym_t keysym) const;
    // The key symbol of the key's first level.
    xcb_keysym_t keysym(xcb_keycode_t keycode) const;
    // The modifier bit NumLock is on (0 when no key is NumLock).
    uint16_t numLockMask(xcb_connection_t* connection) const;

private:
    struct Symbols;
    Symbols* m_symbols;
};

} // namespace Views::X11
