#pragma once

#include "Services/Desktop/KeyMonitor.h"

namespace Views {

// Watches the keyboard with the X display's XInput2 raw key events on the
// root window: listen-only, every window, nothing taken or changed. Only
// whether Ctrl is held and V goes down is looked at.
class XInputKeyMonitor final : public KeyMonitor {
public:
    // None without XInput2 on the display.
    std::unique_ptr<Watch> watchPaste(std::function<void()> onPaste) override;
};

} // namespace Views
