#include "Features/Integrations/Services/Service.h"

#include "Core/SharedSlot.h"

namespace Integrations {

namespace {

// No provider can be configured in this version, so there is nowhere to
// send to.
class NoProviderService final : public Service {
public:
    void sendToAllConfigured(const Store::LinkableJob&, const QString&, Settings&) override { }
};

Core::SharedSlot<Service, NoProviderService>& sharedSlot()
{
    static Core::SharedSlot<Service, NoProviderService> slot;
    return slot;
}

} // namespace

Service& Service::shared()
{
    return sharedSlot().get();
}

std::unique_ptr<Service> Service::replaceShared(std::unique_ptr<Service> replacement)
{
    return sharedSlot().replace(std::move(replacement));
}

} // namespace Integrations
