#pragma once

#include "Utilities/KeyStore/KeyStore.h"

// A store whose service cannot be reached: every call fails, as against a
// locked keyring or a desktop without one.
class UnreachableKeyStore final : public KeyStore {
public:
    std::optional<QString> read(const QString&) const override { throw Error("unreachable"); }
    void write(const QString&, const QString&) override { throw Error("unreachable"); }
    void remove(const QString&) override { throw Error("unreachable"); }
};
