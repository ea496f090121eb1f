#include "Features/TitleGeneration/Services/Service.h"

#include "Core/Error.h"

#include <mutex>

namespace TitleGeneration {

namespace {

// No language model can be configured for titles in this version.
class NoModelService final : public Service {
public:
    QString generateTitle(const QString&, const std::shared_ptr<Store::JobStore>&, const ::Settings&) override
    {
        throw Core::Error(QStringLiteral(
            "No language model is configured for titles. Add one in the summarization settings to get titles."));
    }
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
        slot = std::make_unique<NoModelService>();
    return *slot;
}

bool Service::isInstalled()
{
    std::lock_guard lock(sharedLock);
    const auto& slot = sharedSlot();
    return slot && !dynamic_cast<const NoModelService*>(slot.get());
}

std::unique_ptr<Service> Service::replaceShared(std::unique_ptr<Service> replacement)
{
    std::lock_guard lock(sharedLock);
    auto previous = std::move(sharedSlot());
    sharedSlot() = std::move(replacement);
    return previous;
}

} // namespace TitleGeneration
