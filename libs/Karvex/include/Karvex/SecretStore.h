#pragma once

#include <QString>

#include <optional>

namespace Karvex {

// The desktop's key store as the library needs it: the items of one
// service, by account name. The application supplies it at start-up. Every
// call may throw when the store cannot be used; none logs a secret.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Nothing when no item is stored under `account`.
    virtual std::optional<QString> read(const QString& account) const = 0;
    virtual void write(const QString& account, const QString& secret) = 0;
    // A missing item is no failure.
    virtual void remove(const QString& account) = 0;
};

} // namespace Karvex
