/*
 * Serves the token from memory, else from its file, else from the system's random generator.
 * value() and regenerate() take the mutex and leave the making to makeAndStore(), which relies on
 * it being held.
 */
#include "Features/DeveloperAPI/Services/AccessToken.h"

#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Directories.h"

#include "Core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <array>

Q_LOGGING_CATEGORY(lcAccessToken, "DeveloperAPI.Server")

namespace DeveloperAPI {

AccessToken::AccessToken(QString path)
    : m_path(std::move(path))
{
}

QString AccessToken::defaultPath()
{
    return QDir(Directories::applicationSupport()).filePath(fileName);
}

bool AccessToken::isWellFormed(const QByteArray& token)
{
    if (token.size() != 64)
        return false;
    for (const char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QByteArray AccessToken::value()
{
    const std::lock_guard lock(m_mutex);
    if (!m_value.isEmpty())
        return m_value;
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        // The stored form is 64 digits and a newline; without trimmed() its 65 bytes would fail
        // the length check in isWellFormed().
        const QByteArray stored = file.read(128).trimmed();
        if (isWellFormed(stored)) {
            m_value = stored;
            return m_value;
        }
    }
    return makeAndStore();
}

QByteArray AccessToken::regenerate()
{
    const std::lock_guard lock(m_mutex);
    return makeAndStore();
}

// Call with m_mutex held: it is not recursive, so it must not be locked again here.
QByteArray AccessToken::makeAndStore()
{
    // Eight words of four bytes are 32 bytes, which toHex() turns into the 64 lower-case digits
    // isWellFormed() asks for.
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray token
        = QByteArray(reinterpret_cast<const char*>(words.data()), int(words.size() * sizeof(quint32))).toHex();
    try {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        Store::writeAtomically(m_path, token + '\n');
        // Set only after the write succeeded, so memory never holds a new token that the file
        // lacks.
        m_value = token;
    } catch (const Core::Error& error) {
        qCCritical(lcAccessToken, "Cannot keep the developer API token in %s: %s", qUtf8Printable(m_path),
            qUtf8Printable(error.userMessage()));
        m_value.clear();
    }
    return m_value;
}

} // namespace DeveloperAPI
