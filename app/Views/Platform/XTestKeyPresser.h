#pragma once

#include "Services/Desktop/KeyPresser.h"
#include "Views/Platform/X11Keys.h"

#include <mutex>

namespace Views {

// Types keys with the X display's XTEST extension, into whatever window has
// the keyboard focus, with key codes from the keyboard map in use.
class XTestKeyPresser final : public KeyPresser {
public:
    // None when there is no display or it lacks XTEST.
    static std::unique_ptr<XTestKeyPresser> open();

    void press(QKeyCombination key) override;
    void release(QKeyCombination key) override;

private:
    explicit XTestKeyPresser(X11::Connection connection);
    void send(uint8_t type, xcb_keysym_t keysym, const X11::KeyMap& map);

    std::mutex m_mutex;
    X11::Connection m_connection;
};

} // namespace Views
