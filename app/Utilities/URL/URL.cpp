/*
 * Checks and takes apart addresses: whether a file address points to something that exists, which
 * icon suits its media type, what its last name and extension are, and whether a text is a usable
 * server address. The functions keep no state; refusals come back as an empty optional or an empty
 * text.
 */
#include "Utilities/URL/URL.h"

#include "Utilities/FileSystem/UTType.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcURL, "orvanta.URL")
}

namespace URL {

std::optional<QUrl> validFileUrl(const QUrl& url)
{
    // Addresses name the user's files, so they stay out of the log text.
    if (!url.isLocalFile()) {
        qCWarning(lcURL, "This is not a file URL: <private>");
        return std::nullopt;
    }
    if (!QFileInfo::exists(url.toLocalFile())) {
        qCWarning(lcURL, "File does not exist: <private>");
        return std::nullopt;
    }
    return url;
}

QString mediaTypeIcon(const QUrl& url)
{
    const QString waveform = QStringLiteral("waveform");
    const QString ext = pathExtension(url);
    if (ext.isEmpty())
        return waveform;
    const auto type = UTType::fromFilenameExtension(ext.toLower(), UTType::data());
    if (!type)
        return waveform;
    // Only video and movie types get the other icon; a missing or unknown extension counts as
    // audio.
    if (type->conforms(UTType::video()) || type->conforms(UTType::movie()))
        return QStringLiteral("play.rectangle");
    return waveform;
}

QString lastPathComponent(const QUrl& url)
{
    // cleanPath drops a trailing slash, without which the name of "/a/b/" would be empty instead
    // of "b".
    return QFileInfo(QDir::cleanPath(url.path())).fileName();
}

QString pathExtension(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading or final dot starts no extension: ".hidden" and "name." give nothing, while
    // "a.tar.gz" gives "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

bool isLoopbackHost(const QString& host)
{
    return host == u"127.0.0.1" || host == u"::1" || host.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> serverAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

bool travelsUnencrypted(const QUrl& url)
{
    // False only rules out http to another host; it is also the answer for schemes other than
    // http.
    return url.scheme().compare(u"http", Qt::CaseInsensitive) == 0 && !isLoopbackHost(url.host());
}

} // namespace URL
