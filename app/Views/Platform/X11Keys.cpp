/*
 * Opens X connections, looks up atoms, and translates Qt keys into what the X server understands.
 * A key takes two steps: keysymOf and modifierKeysyms give symbols that do not depend on the
 * layout, then KeyMap finds the key code that carries a symbol on the current keyboard. The value
 * 0 stands for "none" in both steps and KeyMap::keycode passes it on, so an untranslatable Qt key
 * ends as code 0 and not as some other key.
 */
#include "Views/Platform/X11Keys.h"

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>

namespace Views::X11 {

namespace {

constexpr xcb_keysym_t controlL = 0xffe3;
constexpr xcb_keysym_t shiftL = 0xffe1;
constexpr xcb_keysym_t altL = 0xffe9;
constexpr xcb_keysym_t superL = 0xffeb;
constexpr xcb_keysym_t numLock = 0xff7f;

} // namespace

Connection connect(xcb_window_t* root)
{
    int screenNumber = 0;
    // xcb_connect reports failure through an error state on the object it returns, and that object
    // still has to be disconnected. Holding it in a Connection at once covers the early returns.
    // The screen number comes from the display name: ":0.1" gives 1.
    Connection connection(xcb_connect(nullptr, &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get()))
        return nullptr;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Screens can only be reached by stepping through the list. A number past its end leaves rem
    // at 0, which counts as no connection below.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return nullptr;
    if (root)
        *root = screens.data->root;
    return connection;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, onlyIfExists, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_keysym_t keysymOf(Qt::Key key)
{
    // Qt numbers letters by their capitals, while the result is the small letter, the symbol of
    // the unshifted key: Key_C gives 'a' + 2, 'c'. Shift is carried apart, as a modifier.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'a' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return '0' + (key - Qt::Key_0);
    // The function key symbols are consecutive: F5 gives 0xffbe + 4, 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0xffbe + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Insert:
        return 0xff63;
    case Qt::Key_Comma:
        return ',';
    case Qt::Key_Period:
        return '.';
    case Qt::Key_Slash:
        return '/';
    case Qt::Key_Semicolon:
        return ';';
    case Qt::Key_Minus:
        return '-';
    case Qt::Key_Equal:
        return '=';
    default:
        return 0;
    }
}

// The order is fixed: Control, Shift, Alt, Meta. XTestKeyPresser presses in this order and
// releases in the reverse one.
QList<xcb_keysym_t> modifierKeysyms(Qt::KeyboardModifiers modifiers)
{
    QList<xcb_keysym_t> keys;
    if (modifiers & Qt::ControlModifier)
        keys.append(controlL);
    if (modifiers & Qt::ShiftModifier)
        keys.append(shiftL);
    if (modifiers & Qt::AltModifier)
        keys.append(altL);
    if (modifiers & Qt::MetaModifier)
        keys.append(superL);
    return keys;
}

// Works from fixed bits without asking the server, unlike KeyMap::numLockMask. Control with Shift
// gives 4 | 1, 5.
uint16_t modifierMask(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

struct KeyMap::Symbols {
    xcb_key_symbols_t* symbols;
};

// The symbol table goes on using the connection, so the connection must outlive the map. The
// allocation may fail; the lookups then answer 0.
KeyMap::KeyMap(xcb_connection_t* connection)
    : m_symbols(new Symbols{xcb_key_symbols_alloc(connection)})
{
}

KeyMap::~KeyMap()
{
    if (m_symbols->symbols)
        xcb_key_symbols_free(m_symbols->symbols);
    delete m_symbols;
}

xcb_keycode_t KeyMap::keycode(xcb_keysym_t keysym) const
{
    if (!m_symbols->symbols || !keysym)
        return 0;
    // The result is an allocated list of the codes that carry the symbol, or null when there are
    // none. The first is copied out before the list is freed.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols->symbols, keysym);
    if (!codes)
        return 0;
    const xcb_keycode_t first = codes[0];
    std::free(codes);
    return first;
}

xcb_keysym_t KeyMap::keysym(xcb_keycode_t keycode) const
{
    // Column 0 is the unshifted symbol, so the V key answers 'v' whether or not Shift is down.
    return m_symbols->symbols ? xcb_key_symbols_get_keysym(m_symbols->symbols, keycode, 0) : 0;
}

uint16_t KeyMap::numLockMask(xcb_connection_t* connection) const
{
    const xcb_keycode_t numLockCode = keycode(numLock);
    if (!numLockCode)
        return 0;
    xcb_get_modifier_mapping_reply_t* reply
        = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return 0;
    uint16_t mask = 0;
    // The codes form eight rows, one per modifier, of perModifier entries each. With 4 per row, a
    // match at index 17 is in row 4, and the mask is 1 << 4, 0x10 (Mod2).
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (codes[modifier * perModifier + i] == numLockCode)
                mask = static_cast<uint16_t>(1 << modifier);
        }
    }
    std::free(reply);
    return mask;
}

} // namespace Views::X11
