#pragma once

#include "Utilities/KeyStore/KeyStore.h"

namespace VoiceConfigTests {

// A key store that fails as a desktop's keyring does: writes refused while
// `writesFail` (a keyring daemon without a login collection, a locked
// keyring), reads too while `readsFail`. Otherwise it keeps keys in memory.
class FakeKeyStore final : public KeyStore {
public:
    std::optional<QString> read(const QString& account) const override
    {
        if (readsFail)
            throw Error(QStringLiteral("The system's key store could not be used (Cannot unlock the collection)."));
        return m_inner.read(account);
    }
    void write(const QString& account, const QString& secret) override
    {
        failIfAsked();
        m_inner.write(account, secret);
    }
    void remove(const QString& account) override
    {
        failIfAsked();
        m_inner.remove(account);
    }

    bool writesFail = true;
    bool readsFail = false;

private:
    void failIfAsked() const
    {
        if (readsFail)
            read(QString());
        if (writesFail)
            throw Error(QStringLiteral("The system's key store could not be used (No login collection)."));
    }

    InMemoryKeyStore m_inner;
};

} // namespace VoiceConfigTests
