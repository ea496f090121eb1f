#include "OrvantaApp/HandOver.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace HandOver {

namespace {
const QByteArray header = QByteArrayLiteral("ORVANTA-HANDOVER 1\n");
const QString appScheme = QStringLiteral("orvanta");
} // namespace

bool isAcceptable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (url.scheme() == appScheme)
        return true;
    return url.isLocalFile() && url.host().isEmpty() && QDir::isAbsolutePath(url.toLocalFile());
}

QList<QUrl> addressesFromArguments(const QStringList& arguments, const QString& workingDirectory, QStringList* refused)
{
    QList<QUrl> addresses;
    for (const QString& argument : arguments) {
        QUrl url;
        const QString path = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
        // An address with a scheme, unless a file of that name is here.
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
        if (argument.contains(scheme) && !QFileInfo::exists(path))
            url = QUrl(argument, QUrl::StrictMode);
        else if (!argument.isEmpty())
            url = QUrl::fromLocalFile(path);
        if (isAcceptable(url))
            addresses.append(url);
        else if (refused)
            refused->append(argument);
    }
    return addresses;
}

QByteArray encode(const QList<QUrl>& addresses)
{
    QByteArray message = header;
    for (const QUrl& url : addresses)
        message += url.toEncoded() + '\n';
    return message;
}

std::optional<QList<QUrl>> decode(const QByteArray& message)
{
    if (message.size() > maxMessageSize || !message.startsWith(header) || !message.endsWith('\n'))
        return std::nullopt;
    const QByteArray body = message.mid(header.size(), message.size() - header.size() - 1);
    QList<QUrl> addresses;
    if (body.isEmpty())
        return addresses;
    const QList<QByteArray> lines = body.split('\n');
    if (lines.size() > maxAddresses)
        return std::nullopt;
    for (const QByteArray& line : lines) {
        // Percent-encoded addresses only: no raw spaces or control bytes.
        for (const char c : line) {
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                return std::nullopt;
        }
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (!isAcceptable(url))
            return std::nullopt;
        addresses.append(url);
    }
    return addresses;
}

} // namespace HandOver
