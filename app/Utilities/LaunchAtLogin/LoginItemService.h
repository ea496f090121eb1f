#pragma once

// The system's record of whether the application starts when the user logs
// in. Registering and unregistering throw Core::Error with a user-facing
// reason when they fail.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    // Only a complete, active registration counts.
    virtual bool isRegistered() const = 0;
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};
