#pragma once

#include "Utilities/LaunchAtLogin/LoginItemService.h"

#include "Core/Error.h"

#include <QString>

// A login-item record in memory, for tests: counts the calls and can be made
// to fail.
class FakeLoginItemService final : public LoginItemService {
public:
    bool registered = false;
    int registerCalls = 0;
    int unregisterCalls = 0;
    // When not empty, registering and unregistering fail with this reason.
    QString failure;

    bool isRegistered() const override { return registered; }
    void registerItem() override
    {
        ++registerCalls;
        if (!failure.isEmpty())
            throw Core::Error(failure);
        registered = true;
    }
    void unregisterItem() override
    {
        ++unregisterCalls;
        if (!failure.isEmpty())
            throw Core::Error(failure);
        registered = false;
    }
};
