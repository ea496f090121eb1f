/*
 * Passes the launch-at-login setting to one process-wide LoginItemService, which is created on
 * first use or put in place by a caller. Errors from switching it end here as log messages.
 */
#include "Utilities/LaunchAtLogin/LaunchAtLoginManager.h"

#include "Utilities/LaunchAtLogin/AutostartLoginItem.h"

#include "Core/Error.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLaunchAtLogin, "orvanta.LaunchAtLoginManager")

namespace {

// Stays null until service() fills it or replaceService() installs something.
std::unique_ptr<LoginItemService>& serviceSlot()
{
    static std::unique_ptr<LoginItemService> service;
    return service;
}

} // namespace

LoginItemService& LaunchAtLoginManager::service()
{
    auto& slot = serviceSlot();
    if (!slot)
        slot = std::make_unique<AutostartLoginItem>(AutostartLoginItem::forThisApplication());
    return *slot;
}

std::unique_ptr<LoginItemService> LaunchAtLoginManager::replaceService(std::unique_ptr<LoginItemService> replacement)
{
    // After the swap `replacement` holds the former service, or null when none was made yet. The
    // caller now owns it, so references obtained earlier from service() last only as long as the
    // caller keeps it.
    std::swap(serviceSlot(), replacement);
    return replacement;
}

bool LaunchAtLoginManager::isRegistered()
{
    return service().isRegistered();
}

void LaunchAtLoginManager::setEnabled(bool enabled)
{
    try {
        if (enabled) {
            service().registerItem();
            qCInfo(lcLaunchAtLogin) << "Successfully registered app to launch at login";
        } else {
            service().unregisterItem();
            qCInfo(lcLaunchAtLogin) << "Successfully unregistered app from launching at login";
        }
    } catch (const std::exception&) {
        qCCritical(lcLaunchAtLogin).noquote()
            << QStringLiteral("Error setting launch at login to %1: %2")
                   .arg(enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                       Core::messageOf(std::current_exception()));
    }
}
