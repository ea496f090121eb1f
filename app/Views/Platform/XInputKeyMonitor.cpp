/*
 * Calls back when V goes down while a Control key is held, whichever window has the focus.
 * watchPaste makes the checks that can fail and selects the events, then gives the connection to a
 * RawKeyWatch. From there the Qt event loop drives it: the socket notifier wakes read, which
 * empties the queue into handle, which tracks Control and calls the callback. The watch therefore
 * needs a thread with a running event loop, and the callback runs on that thread. Destroying the
 * watch closes the connection and so ends the selection.
 */
#include "Views/Platform/XInputKeyMonitor.h"

#include "Views/Platform/X11Keys.h"

#include <QLoggingCategory>
#include <QSet>
#include <QSocketNotifier>

#include <xcb/xinput.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcKeyMonitor, "CopyToClipboard")

namespace Views {

namespace {

constexpr xcb_keysym_t controlL = 0xffe3;
constexpr xcb_keysym_t controlR = 0xffe4;
constexpr xcb_keysym_t letterV = 'v';

class RawKeyWatch final : public KeyMonitor::Watch {
public:
    RawKeyWatch(X11::Connection connection, uint8_t opcode, std::function<void()> onPaste)
        : m_connection(std::move(connection))
        , m_opcode(opcode)
        , m_map(m_connection.get())
        , m_onPaste(std::move(onPaste))
        , m_notifier(xcb_get_file_descriptor(m_connection.get()), QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { read(); });
    }

private:
    void read()
    {
        // One poll can take several events off the socket into xcb's own queue. They must all be
        // drained now, as the notifier only sees data still on the socket.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection.get())) {
            handle(event);
            std::free(event);
        }
    }

    void handle(const xcb_generic_event_t* event)
    {
        // The top bit marks events sent by another client and is masked off to compare the type.
        // XInput 2 events arrive as generic events.
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            return;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        // The server assigns extension opcodes at run time, so the opcode is the way to tell whose
        // generic event this is.
        if (generic->extension != m_opcode)
            return;
        const bool down = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
        if (!down && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)
            return;
        // Press and release events have the same layout, so one type reads both.
        const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        const xcb_keycode_t code = static_cast<xcb_keycode_t>(raw->detail);
        const xcb_keysym_t keysym = m_map.keysym(code);
        // Held keys are kept by code, not as one flag, because both Control keys can be down: with
        // codes 37 and 105 held, releasing 37 leaves 105 in the set and Control still counts as
        // held.
        if (keysym == controlL || keysym == controlR) {
            if (down)
                m_control.insert(code);
            else
                m_control.remove(code);
            return;
        }
        if (down && keysym == letterV && !m_control.isEmpty())
            m_onPaste();
    }

    // Members are built in this order and destroyed in reverse. The connection has to stay ahead
    // of the map and the notifier, which both use it.
    X11::Connection m_connection;
    uint8_t m_opcode;
    X11::KeyMap m_map;
    std::function<void()> m_onPaste;
    QSet<xcb_keycode_t> m_control;
    QSocketNotifier m_notifier;
};

} // namespace

// Returns null at the first check that fails, and the local connection then closes itself. The
// version query has to come before the selection, as it tells the server which XInput 2 version
// this client speaks.
std::unique_ptr<KeyMonitor::Watch> XInputKeyMonitor::watchPaste(std::function<void()> onPaste)
{
    xcb_window_t root = XCB_NONE;
    X11::Connection connection = X11::connect(&root);
    if (!connection)
        return nullptr;
    // This data is cached in the connection and belongs to it, so it is not freed.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection.get(), &xcb_input_id);
    if (!extension || !extension->present)
        return nullptr;
    // Raw events from master devices come with XInput 2.2.
    xcb_input_xi_query_version_reply_t* version = xcb_input_xi_query_version_reply(
        connection.get(), xcb_input_xi_query_version(connection.get(), 2, 2), nullptr);
    const bool recent = version && (version->major_version > 2 || version->minor_version >= 2);
    std::free(version);
    if (!recent) {
        qCWarning(lcKeyMonitor, "The display's XInput is older than 2.2; Ctrl+V cannot be watched");
        return nullptr;
    }
    // The request expects the mask words directly behind the header, and the 1 in the header says
    // that one word follows. The struct keeps the two adjacent.
    struct {
        xcb_input_event_mask_t header;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
        XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    // The checked form waits for the verdict here. Unchecked, a refusal would land in the event
    // queue, where handle ignores it, and the watch would stay silent.
    xcb_generic_error_t* error = xcb_request_check(
        connection.get(), xcb_input_xi_select_events_checked(connection.get(), root, 1, &selection.header));
    if (error) {
        qCWarning(lcKeyMonitor, "The display refused the key watch (error %d)", error->error_code);
        std::free(error);
        return nullptr;
    }
    const uint8_t opcode = extension->major_opcode;
    return std::make_unique<RawKeyWatch>(std::move(connection), opcode, std::move(onPaste));
}

} // namespace Views
