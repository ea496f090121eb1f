#include "Services/Desktop/KeyMonitor.h"

#include "Core/SharedSlot.h"

namespace {

class Unavailable final : public KeyMonitor {
public:
    std::unique_ptr<Watch> watchPaste(std::function<void()>) override { return nullptr; }
};

Core::SharedSlot<KeyMonitor, Unavailable>& slot()
{
    static Core::SharedSlot<KeyMonitor, Unavailable> monitor;
    return monitor;
}

} // namespace

KeyMonitor& KeyMonitor::shared()
{
    return slot().get();
}

std::unique_ptr<KeyMonitor> KeyMonitor::replaceShared(std::unique_ptr<KeyMonitor> monitor)
{
    return slot().replace(std::move(monitor));
}
