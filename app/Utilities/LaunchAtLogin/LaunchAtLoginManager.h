#pragma once

#include "Utilities/LaunchAtLogin/LoginItemService.h"

#include <memory>

// Brings the system's login item in line with the user's choice. Failures are
// logged, never thrown: the stored preference stays as the user set it and
// the next start tries again.
class LaunchAtLoginManager {
public:
    LaunchAtLoginManager() = delete;

    // Registers the application as a login item when `enabled`, unregisters
    // it otherwise.
    static void setEnabled(bool enabled);
    // Whether the system holds an active registration now.
    static bool isRegistered();

    // The login-item record in use: the XDG autostart entry unless one was
    // installed with `replaceService`.
    static LoginItemService& service();
    // Installs `service` (a fake in tests); null restores the autostart
    // entry. Answers the one it replaces.
    static std::unique_ptr<LoginItemService> replaceService(std::unique_ptr<LoginItemService> service);
};
