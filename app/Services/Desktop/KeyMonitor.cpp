#include "Services/Desktop/KeyMonitor.h"

#include "Core/SharedSlot.h"

namespace {

class UnavailableKeyMonitor final : public KeyMonitor {
public:
    std::unique_ptr<Watch> watchPaste(std::function<void()>) override { return nullptr; }
};

Core::SharedSlot<KeyMonitor, UnavailableKeyMonitor>& keyMonitorSlot()
{
    static Core::SharedSlot<KeyMonitor, UnavailableKeyMonitor> monitor;
    return monitor;
}

} // namespace

KeyMonitor& KeyMonitor::shared()
{
    return keyMonitorSlot().get();
}

std::unique_ptr<KeyMonitor> KeyMonitor::replaceShared(std::unique_ptr<KeyMonitor> monitor)
{
    return keyMonitorSlot().replace(std::move(monitor));
}
