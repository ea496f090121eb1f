/*
 * Keeps the application's manager in a function-local static, built on first use, so the start-up
 * order of other statics does not matter; callers share its ownership.
 */
#include "Processing/Downloading/PluginManager.h"

namespace Downloading {

namespace {

std::shared_ptr<PluginManager>& sharedManager()
{
    static std::shared_ptr<PluginManager> manager;
    return manager;
}

} // namespace

std::shared_ptr<PluginManager> PluginManager::shared()
{
    return sharedManager();
}

std::shared_ptr<PluginManager> PluginManager::replaceShared(std::shared_ptr<PluginManager> manager)
{
    return std::exchange(sharedManager(), std::move(manager));
}

} // namespace Downloading
