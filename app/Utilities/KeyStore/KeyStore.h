#pragma once

#include "Core/Error.h"

#include "Karvex/SecretStore.h"

#include <QHash>
#include <QMutex>
#include <QString>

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
// the application's service. Calls block until the service answers, so make
// them off the main thread where that matters.
class SecretServiceKeyStore final : public KeyStore {
public:
    explicit SecretServiceKeyStore(QString service = QStringLiteral("ltd.tamsel.orvanta"));

    std::optional<QString> read(const QString& account) const override;
    void write(const QString& account, const QString& secret) override;
    void remove(const QString& account) override;

private:
    QString m_service;
};
