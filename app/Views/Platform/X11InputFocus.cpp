/*
 * Finds the X11 window that holds the keyboard focus, reads the class strings that identify its
 * program, and hands the focus to a given window. Each public call opens a connection of its own
 * and closes it on return, so no state is shared and window ids are all that passes from one call
 * to the next. Replies belong to the code that asked for them and are released with free, which
 * also accepts the null of a failed request.
 */
#include "Views/Platform/X11InputFocus.h"

#include "Views/Platform/X11Keys.h"

#include <cstdlib>
#include <cstring>

namespace Views::X11 {

namespace {

// Whether a window manager runs that takes activation requests.
bool managerActivates(xcb_connection_t* c, xcb_window_t root, xcb_atom_t activeWindow)
{
    // Asked for without creating it: when no client has ever named this atom, no manager has
    // announced its features, and the answer is settled without reading a property.
    const xcb_atom_t supported = internAtom(c, "_NET_SUPPORTED", true);
    if (supported == XCB_ATOM_NONE || activeWindow == XCB_ATOM_NONE)
        return false;
    // The length counts 32-bit units, so at most 1024 atoms are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 1024), nullptr);
    bool found = false;
    // A property that is not set still gets a reply, with format 0, so the format check covers
    // that case as well.
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes and an atom takes four: 240 bytes are 60 atoms.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i)
            found = atoms[i] == activeWindow;
    }
    std::free(reply);
    return found;
}

// The window's WM_CLASS strings; empty when it has none.
QStringList classOf(xcb_connection_t* c, xcb_window_t window)
{
    QStringList names;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (reply && reply->format == 8) {
        const QByteArray value(
            static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        // The property holds two strings, each ended by a null byte. "xterm\0XTerm\0" splits into
        // "xterm", "XTerm" and an empty tail, which is skipped.
        for (const QByteArray& name : value.split('\0')) {
            if (!name.isEmpty())
                names.append(QString::fromLatin1(name));
        }
    }
    std::free(reply);
    return names;
}

} // namespace

QStringList focusedWindowClass()
{
    const std::optional<quint32> focus = inputFocus();
    xcb_window_t root = XCB_NONE;
    const Connection connection = connect(&root);
    if (!focus || !connection)
        return {};
    xcb_connection_t* c = connection.get();
    xcb_window_t window = *focus;
    // Bounded, should the tree change under the walk.
    for (int depth = 0; depth < 32 && window != XCB_NONE && window != root; ++depth) {
        QStringList names = classOf(c, window);
        if (!names.isEmpty())
            return names;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        // A failed query, as for a window closed meanwhile, gives no parent and so ends the walk
        // with an empty result.
        window = tree ? tree->parent : xcb_window_t(XCB_NONE);
        std::free(tree);
    }
    return {};
}

std::optional<quint32> inputFocus()
{
    xcb_window_t root = XCB_NONE;
    const Connection connection = connect(&root);
    if (!connection)
        return std::nullopt;
    xcb_get_input_focus_reply_t* reply
        = xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr);
    std::optional<quint32> window;
    // 1 is PointerRoot.
    if (reply && reply->focus != XCB_NONE && reply->focus != root && reply->focus != 1)
        window = reply->focus;
    std::free(reply);
    return window;
}

void giveInputFocus(quint32 window)
{
    xcb_window_t root = XCB_NONE;
    const Connection connection = connect(&root);
    if (!connection)
        return;
    xcb_connection_t* c = connection.get();
    const xcb_atom_t activeWindow = internAtom(c, "_NET_ACTIVE_WINDOW", true);
    if (managerActivates(c, root, activeWindow)) {
        // A client message is sent as a fixed 32-byte block, so it is zeroed first; the data words
        // not set below then go out as 0.
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof(event));
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = activeWindow;
        // Source 2: a pager-like request on the user's behalf.
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // The message goes to the root, where the manager listens with these masks, while
        // event.window names the window to activate.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char*>(&event));
    } else {
        // With the parent as fallback, the focus moves to the window's closest viewable ancestor
        // if the window later becomes unviewable.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    // Closing the connection would drop requests still in its buffer.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace Views::X11
