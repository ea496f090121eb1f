#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace DeveloperAPI {

// The secret every request to the local server presents: 32 random bytes as 64 hex digits, made when first
// needed and kept in a file only its user may read, so clients configured once keep working across starts.
// Thread-safe: the server's thread checks requests against it while the settings page may regenerate it.
class AccessToken {
public:
    static inline const QString fileName = QStringLiteral("developer-api-token");

    explicit AccessToken(QString path);

    // "developer-api-token" in the application's data folder.
    static QString defaultPath();

    const QString& path() const { return m_path; }

    // The token, read from its file or, when there is none (or it holds no token), made and written. Empty
    // when no token could be kept (logged): the server then authorizes nobody.
    QByteArray value();
    // Replaces the token with a new one, in memory and on disk; answers it (empty when it could not be
    // written, logged).
    QByteArray regenerate();

    static bool isWellFormed(const QByteArray& token);

private:
    QByteArray makeAndStore();

    const QString m_path;
    std::mutex m_mutex;
    QByteArray m_value;
};

} // namespace DeveloperAPI
