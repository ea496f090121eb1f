/*
 * Reads the application's information from a JSON resource, keeps one process-wide copy behind a
 * mutex and turns its entries into texts and web addresses. main() fills that copy on first use
 * and hands out duplicates. The address accessors go through urlFrom() and stringFrom(), which
 * adds the prefix and logs what is wrong; the standard entries go through standardString(), which
 * stays silent. content() does not use the dictionary: it reads a document from the resource
 * folder and reports failure inside the returned text.
 */
#include "Utilities/Extensions/AppInfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QStringConverter>
#include <QStringDecoder>

#include <mutex>

// The resources are compiled into a static library, so they are registered
// by hand before the first read.
static void registerApplicationResources()
{
    // The macro declares an external function and so must not be used inside a namespace; that is
    // why this function stands outside the unnamed one below.
    Q_INIT_RESOURCE(resources);
}

namespace {

Q_LOGGING_CATEGORY(lcExtensions, "orvanta.Extensions")

const QString kAttributePrefix = QStringLiteral("OV");

void ensureApplicationResources()
{
    static std::once_flag registered;
    // Threads that arrive during the first call wait here until the registration is done, so none
    // reads too early.
    std::call_once(registered, registerApplicationResources);
}

std::optional<QJsonObject> readInfoResource()
{
    ensureApplicationResources();
    QFile file(QStringLiteral(":/orvanta/app-info.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Text that is not JSON parses to a null document, which is no object either, so it ends here
    // just like a top-level array.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::mutex& mainMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Touch only with mainMutex() held. An empty slot means "not read yet", which differs from an
// AppInfo that has no dictionary.
std::optional<AppInfo>& mainSlot()
{
    static std::optional<AppInfo> info;
    return info;
}

} // namespace

AppInfo::AppInfo(std::optional<QJsonObject> info, QString resourceRoot)
    : m_info(std::move(info))
    , m_resourceRoot(std::move(resourceRoot))
{
}

AppInfo AppInfo::main()
{
    std::lock_guard lock(mainMutex());
    // A failed read is kept as well: the slot then holds an AppInfo without a dictionary, and
    // later calls do not try the resource again.
    if (!mainSlot())
        mainSlot().emplace(readInfoResource());
    // The copy is made under the lock, so a later setMain() does not change what callers already
    // hold.
    return *mainSlot();
}

void AppInfo::setMain(std::optional<AppInfo> info)
{
    std::lock_guard lock(mainMutex());
    // Passing nothing empties the slot, and the next main() reads the resource again.
    mainSlot() = std::move(info);
}

void AppInfo::registerResources()
{
    ensureApplicationResources();
}

QUrl AppInfo::fallbackUrl()
{
    return QUrl(QStringLiteral("https://tamsel.ltd/"));
}

std::optional<QString> AppInfo::stringFrom(const QString& attr) const
{
    if (!m_info) {
        qCWarning(lcExtensions, "Unable to read Bundle Dictionary");
        return std::nullopt;
    }
    // The log lines below name the attribute without the prefix: "UrlWebsite" is looked up as
    // "OVUrlWebsite" but reported as "UrlWebsite".
    const auto found = m_info->constFind(kAttributePrefix + attr);
    if (found == m_info->constEnd()) {
        qCWarning(lcExtensions, "Bundle attribute [key=%s] does not exist", qUtf8Printable(attr));
        return std::nullopt;
    }
    if (!found->isString()) {
        qCWarning(lcExtensions, "Bundle attribute [key=%s] is not String", qUtf8Printable(attr));
        return std::nullopt;
    }
    return found->toString();
}

QUrl AppInfo::urlFrom(const QString& attr) const
{
    const auto text = stringFrom(attr);
    if (!text)
        return fallbackUrl();
    // Only a complete address will do: these are opened in the browser.
    const QUrl url(*text, QUrl::StrictMode);
    // Text without a scheme, such as "help/index.html", parses as a relative address and gives the
    // fallback; so does an empty entry, which is not valid.
    if (!url.isValid() || url.isRelative())
        return fallbackUrl();
    return url;
}

QUrl AppInfo::websiteUrl() const
{
    return urlFrom(QStringLiteral("UrlWebsite"));
}
QUrl AppInfo::facebookUrl() const
{
    return urlFrom(QStringLiteral("UrlFacebook"));
}
QUrl AppInfo::linkedInUrl() const
{
    return urlFrom(QStringLiteral("UrlLinkedIn"));
}
QUrl AppInfo::redditUrl() const
{
    return urlFrom(QStringLiteral("UrlReddit"));
}
QUrl AppInfo::xSocialUrl() const
{
    return urlFrom(QStringLiteral("UrlXSocial"));
}
QUrl AppInfo::feedbackURL() const
{
    return urlFrom(QStringLiteral("UrlFeedback"));
}
QUrl AppInfo::roadmapUrl() const
{
    return urlFrom(QStringLiteral("UrlRoadmap"));
}
QUrl AppInfo::helpCenterUrl() const
{
    return urlFrom(QStringLiteral("UrlHelpCenter"));
}
QUrl AppInfo::supportURL() const
{
    return urlFrom(QStringLiteral("UrlSupport"));
}
QUrl AppInfo::downloaderUrl() const
{
    return urlFrom(QStringLiteral("DownloaderPluginURL"));
}
QUrl AppInfo::downloaderTimestampUrl() const
{
    return urlFrom(QStringLiteral("DownloderPluginTimestampURL"));
}
QUrl AppInfo::keyboardShortcutsURL() const
{
    return urlFrom(QStringLiteral("KeyboardShortcutsURL"));
}

QString AppInfo::standardString(const QString& key) const
{
    if (!m_info)
        return {};
    // A missing key yields an undefined value, which is no string, so missing and wrongly typed
    // entries both give the empty text.
    const QJsonValue value = m_info->value(key);
    return value.isString() ? value.toString() : QString();
}

QString AppInfo::version() const
{
    return standardString(QStringLiteral("CFBundleShortVersionString"));
}
QString AppInfo::build() const
{
    return standardString(QStringLiteral("CFBundleVersion"));
}
QString AppInfo::displayName() const
{
    return standardString(QStringLiteral("CFBundleDisplayName"));
}

QString AppInfo::copyright() const
{
    return standardString(QStringLiteral("NSHumanReadableCopyright"));
}

std::optional<QString> AppInfo::bundleIdentifier() const
{
    const QString identifier = standardString(QStringLiteral("CFBundleIdentifier"));
    // An entry that is present but empty counts as missing too.
    if (identifier.isEmpty())
        return std::nullopt;
    return identifier;
}

QString AppInfo::content(const QString& forResource, const QString& ofType) const
{
    // An AppInfo built directly may get here before main() has registered anything.
    ensureApplicationResources();
    const QString fileName = forResource + u'.' + ofType;
    QFile file(m_resourceRoot + u'/' + fileName);
    if (!file.exists())
        return QStringLiteral("$ERROR$ Unable to find resource: ") + fileName;
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("$ERROR$ Unable to get content of resource: ") + fileName;
    const QByteArray bytes = file.readAll();

    // A byte-order mark names the encoding; without one the text must be
    // valid UTF-8.
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    // The decoder drops a leading byte-order mark, so it does not show up in the text.
    QStringDecoder decoder(encoding);
    QString text = decoder.decode(bytes);
    // readAll() cannot report a failure in its result, so the file's error state is checked along
    // with bytes the encoding does not allow.
    if (decoder.hasError() || file.error() != QFileDevice::NoError)
        return QStringLiteral("$ERROR$ Unable to get content of resource: ") + fileName;
    return text;
}
