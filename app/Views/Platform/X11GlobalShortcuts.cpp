#include "Views/Platform/X11GlobalShortcuts.h"

#include "Utilities/Persistence/SettingsStore.h"

#include <QLoggingCategory>

#include <cstdlib>

// The XKB header names a member after a C++ keyword.
#define explicit xkbExplicit
#include <xcb/xkb.h>
#undef explicit

Q_LOGGING_CATEGORY(lcX11Shortcuts, "KeyboardService")

namespace Views {

std::unique_ptr<X11GlobalShortcuts> X11GlobalShortcuts::open(const SettingsStore* store)
{
    xcb_window_t root = XCB_NONE;
    X11::Connection connection = X11::connect(&root);
    if (!connection)
        return nullptr;
    return std::unique_ptr<X11GlobalShortcuts>(new X11GlobalShortcuts(std::move(connection), root, store));
}

X11GlobalShortcuts::X11GlobalShortcuts(X11::Connection connection, xcb_window_t root, const SettingsStore* store)
    : m_connection(std::move(connection))
    , m_root(root)
    , m_store(store)
{
    xcb_connection_t* c = m_connection.get();
    // A held chord repeats only its press, so a release is the real one.
    xcb_xkb_use_extension_reply_t* xkb
        = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    if (xkb && xkb->supported) {
        std::free(xcb_xkb_per_client_flags_reply(c,
            xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));
    } else {
        qCWarning(lcX11Shortcuts, "The display has no XKB; a held shortcut may repeat");
    }
    std::free(xkb);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { read(); });
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    removeAllHandlers();
}

QList<uint16_t> X11GlobalShortcuts::lockVariants() const
{
    const X11::KeyMap map(m_connection.get());
    const uint16_t numLock = map.numLockMask(m_connection.get());
    QList<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock)
        variants << numLock << static_cast<uint16_t>(numLock | XCB_MOD_MASK_LOCK);
    return variants;
}

X11GlobalShortcuts::Grab& X11GlobalShortcuts::grabFor(const Name& shortcut)
{
    if (auto it = m_grabs.find(shortcut.name); it != m_grabs.end())
        return *it;
    Grab& grab = *m_grabs.insert(shortcut.name, Grab{shortcut});
    if (m_pauses == 0)
        bind(grab);
    return grab;
}

void X11GlobalShortcuts::bind(Grab& grab)
{
    grab.taken = false;
    grab.down = false;
    grab.keycode = 0;
    const std::optional<QKeySequence> assigned = chord(grab.shortcut);
    if (!assigned)
        return;
    const QKeyCombination combination = (*assigned)[0];
    grab.keycode = X11::KeyMap(m_connection.get()).keycode(X11::keysymOf(combination.key()));
    grab.modifiers = X11::modifierMask(combination.keyboardModifiers());
    if (!grab.keycode) {
        qCWarning(lcX11Shortcuts, "The shortcut %s has no key on this keyboard",
            qUtf8Printable(assigned->toString(QKeySequence::PortableText)));
        return;
    }
    xcb_connection_t* c = m_connection.get();
    QList<xcb_void_cookie_t> cookies;
    for (const uint16_t variant : lockVariants()) {
        cookies.append(xcb_grab_key_checked(c, 1, m_root, grab.modifiers | variant, grab.keycode,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            grab.taken = true;
            std::free(error);
        }
    }
    if (grab.taken) {
        // Half a grab would work only with some lock keys on.
        ungrab(grab);
        qCWarning(lcX11Shortcuts, "The shortcut %s is taken by another application; choose another one",
            qUtf8Printable(assigned->toString(QKeySequence::PortableText)));
        return;
    }
    grab.grabbed = true;
}

void X11GlobalShortcuts::release(Grab& grab)
{
    if (grab.grabbed)
        ungrab(grab);
    grab.grabbed = false;
    grab.down = false;
}

void X11GlobalShortcuts::ungrab(const Grab& grab)
{
    // Waited for, not only sent: the server serves its clients in any order,
    // so a recorder or another application grabbing the chord right after
    // could otherwise still find it held.
    xcb_connection_t* c = m_connection.get();
    QList<xcb_void_cookie_t> cookies;
    for (const uint16_t variant : lockVariants())
        cookies.append(xcb_ungrab_key_checked(c, grab.keycode, m_root, grab.modifiers | variant));
    for (const xcb_void_cookie_t cookie : cookies)
        std::free(xcb_request_check(c, cookie));
}

void X11GlobalShortcuts::onKeyDown(const Name& shortcut, Handler handler)
{
    grabFor(shortcut).keyDown.append(std::move(handler));
}

void X11GlobalShortcuts::onKeyUp(const Name& shortcut, Handler handler)
{
    grabFor(shortcut).keyUp.append(std::move(handler));
}

void X11GlobalShortcuts::removeAllHandlers()
{
    for (Grab& grab : m_grabs)
        release(grab);
    m_grabs.clear();
}

void X11GlobalShortcuts::pause()
{
    if (m_pauses++ > 0)
        return;
    for (Grab& grab : m_grabs)
        release(grab);
}

void X11GlobalShortcuts::resume()
{
    if (m_pauses == 0 || --m_pauses > 0)
        return;
    for (Grab& grab : m_grabs)
        bind(grab);
}

std::optional<QKeySequence> X11GlobalShortcuts::chord(const Name& shortcut) const
{
    return storedChord(m_store ? *m_store : SettingsStore::shared(), shortcut);
}

QString X11GlobalShortcuts::displayText(const Name& shortcut) const
{
    const std::optional<QKeySequence> assigned = chord(shortcut);
    return assigned ? assigned->toString(QKeySequence::NativeText) : QString();
}

bool X11GlobalShortcuts::isTaken(const Name& shortcut) const
{
    const auto it = m_grabs.find(shortcut.name);
    return it != m_grabs.end() && it->taken;
}

void X11GlobalShortcuts::read()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection.get())) {
        handle(event);
        std::free(event);
    }
}

void X11GlobalShortcuts::handle(const xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    const uint16_t relevant = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    // Handlers may change the grabs: they run on copies.
    QList<Handler> run;
    for (Grab& grab : m_grabs) {
        if (!grab.grabbed || grab.keycode != key->detail)
            continue;
        if (type == XCB_KEY_PRESS) {
            if (grab.down || (key->state & relevant) != grab.modifiers)
                continue;
            grab.down = true;
            run = grab.keyDown;
        } else {
            // The modifiers may have gone up first.
            if (!grab.down)
                continue;
            grab.down = false;
            run = grab.keyUp;
        }
    }
    for (const Handler& handler : run)
        handler();
}

} // namespace Views
