/*
 * Sends key presses and releases to the X server as fake input, over one connection kept for the
 * object's lifetime. press and release each take the mutex, read the keyboard map afresh, turn the
 * combination into key symbols and pass them one by one to send. press leaves its keys down, so it
 * must be followed by release with the same combination.
 */
#include "Views/Platform/XTestKeyPresser.h"

#include <QLoggingCategory>

#include <xcb/xtest.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcXTest, "KeyboardService")

namespace Views {

std::unique_ptr<XTestKeyPresser> XTestKeyPresser::open()
{
    X11::Connection connection = X11::connect();
    if (!connection)
        return nullptr;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection.get(), &xcb_test_id);
    if (!extension || !extension->present)
        return nullptr;
    return std::unique_ptr<XTestKeyPresser>(new XTestKeyPresser(std::move(connection)));
}

XTestKeyPresser::XTestKeyPresser(X11::Connection connection)
    : m_connection(std::move(connection))
{
}

// A symbol with no key, or an event the server refuses, is logged and skipped, and the caller
// carries on with the rest of the combination. The checked request waits for the server's answer
// before the next key is sent.
void XTestKeyPresser::send(uint8_t type, xcb_keysym_t keysym, const X11::KeyMap& map)
{
    const xcb_keycode_t code = map.keycode(keysym);
    if (!code) {
        qCCritical(lcXTest, "Unable to create key %s event for key symbol: 0x%x",
            type == XCB_KEY_PRESS ? "down" : "up", keysym);
        return;
    }
    xcb_generic_error_t* error = xcb_request_check(m_connection.get(),
        xcb_test_fake_input_checked(m_connection.get(), type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
    if (error) {
        qCCritical(lcXTest, "The display refused a key event (error %d)", error->error_code);
        std::free(error);
    }
}

void XTestKeyPresser::press(QKeyCombination key)
{
    // Held for the whole combination, so that calls from two threads cannot mix their modifiers.
    std::lock_guard lock(m_mutex);
    // Built per call, so a layout changed since the last one is taken into account.
    const X11::KeyMap map(m_connection.get());
    // Modifiers go down first, so that the key arrives with them held: Ctrl+V sends Control, then
    // v.
    for (const xcb_keysym_t modifier : X11::modifierKeysyms(key.keyboardModifiers()))
        send(XCB_KEY_PRESS, modifier, map);
    send(XCB_KEY_PRESS, X11::keysymOf(key.key()), map);
    xcb_flush(m_connection.get());
}

void XTestKeyPresser::release(QKeyCombination key)
{
    std::lock_guard lock(m_mutex);
    const X11::KeyMap map(m_connection.get());
    send(XCB_KEY_RELEASE, X11::keysymOf(key.key()), map);
    const QList<xcb_keysym_t> modifiers = X11::modifierKeysyms(key.keyboardModifiers());
    // Reverse of the pressing order: Ctrl+Shift+V releases V, Shift, then Control.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        send(XCB_KEY_RELEASE, *it, map);
    xcb_flush(m_connection.get());
}

} // namespace Views
