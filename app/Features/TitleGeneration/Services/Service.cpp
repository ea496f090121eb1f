#include "Features/TitleGeneration/Services/Service.h"

#include "Core/Error.h"
#include "Core/SharedSlot.h"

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

Core::SharedSlot<Service, NoModelService>& sharedSlot()
{
    static Core::SharedSlot<Service, NoModelService> slot;
    return slot;
}

} // namespace

Service& Service::shared()
{
    return sharedSlot().get();
}

bool Service::isInstalled()
{
    return sharedSlot().holdsReplacement();
}

std::unique_ptr<Service> Service::replaceShared(std::unique_ptr<Service> replacement)
{
    return sharedSlot().replace(std::move(replacement));
}

} // namespace TitleGeneration
