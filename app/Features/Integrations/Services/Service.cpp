#include "Features/Integrations/Services/Service.h"

#include <mutex>

namespace Integrations {

namespace {

// No provider can be configured in this version, so there is nowhere to
// send to.
class NoProviderService final : public Service {
public:
    void sendToAllConfigured(const Store::LinkableJob&, const QString&, Settings&) override { }
};

std::mutex sharedLock;
std::unique_ptr<Service>& sharedSlot()
{
    static std::unique_ptr<Service> slot;
    return slot;
}

} // namespace

Service& Service::shared()
{
    std::lock_guard lock(sharedLock);
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<NoProviderService>();
    return *slot;
}

std::unique_ptr<Service> Service::replaceShared(std::unique_ptr<Service> replacement)
{
    std::lock_guard lock(sharedLock);
    auto previous = std::move(sharedSlot());
    sharedSlot() = std::move(replacement);
    return previous;
}

} // namespace Integrations
