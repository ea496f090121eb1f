#pragma once

#include "Core/Error.h"

#include "Karvex/SecretStore.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Secrets (service keys) kept by account name. The Linux store is the
// desktop's Secret Service; tests use the in-memory store. Secrets are never
// logged and never appear in error messages. The language-model library
// reads its provider keys through the same stores.
class KeyStore : public Karvex::SecretStore {
public:
    class Error : public Core::Error {
    public:
        using Core::Error::Error;
    };

    // Nothing when no secret is stored under `account`. Throws `Error` when
    // the store cannot be reached.
    std::optional<QString> read(const QString& account) const override = 0;
    void write(const QString& account, const QString& secret) override = 0;
    // Nothing happens when no secret is stored.
    void remove(const QString& account) override = 0;

    // The application's store: the Secret Service, made on first use.
    static KeyStore& shared();
    // Substitutes the shared store (tests); null restores the default on next
    // use. Answers the store it replaces.
    static std::unique_ptr<KeyStore> replaceShared(std::unique_ptr<KeyStore> store);
};

class InMemoryKeyStore final : public KeyStore {
public:
    std::optional<QString> read(const QString& account) const override;
    void write(const QString& account, const QString& secret) override;
    void remove(const QString& account) override;

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_secrets;
};

// The desktop's Secret Service through QtKeychain: one item per account of
// the application's service. Every store of the process hands its calls to
// one thread of the key store's own, which answers them in turn; a call waits
// for its answer at most `mainThreadWait` on the main thread and
// `otherThreadWait` elsewhere, then fails with a message. While a call whose
// caller gave up is still unanswered, main-thread calls fail at once rather
// than queue behind it, so a keyring that hangs never freezes the interface
// for more than one bound.
class SecretServiceKeyStore final : public KeyStore {
public:
    // Long enough for a keyring that answers at all; short enough that the
    // interface is never held long.
    static constexpr std::chrono::milliseconds defaultMainThreadWait = std::chrono::seconds(5);
    // Beyond D-Bus's own time-out, so its message is what a worker reports,
    // and long enough to unlock a keyring when the desktop asks to.
    static constexpr std::chrono::milliseconds defaultOtherThreadWait = std::chrono::seconds(60);

    explicit SecretServiceKeyStore(QString service = QStringLiteral("ltd.tamsel.orvanta"),
        std::chrono::milliseconds mainThreadWait = defaultMainThreadWait,
        std::chrono::milliseconds otherThreadWait = defaultOtherThreadWait);

    std::optional<QString> read(const QString& account) const override;
    void write(const QString& account, const QString& secret) override;
    void remove(const QString& account) override;

private:
    QString m_service;
    std::chrono::milliseconds m_mainThreadWait;
    std::chrono::milliseconds m_otherThreadWait;
};
