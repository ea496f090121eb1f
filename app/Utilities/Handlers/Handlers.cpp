/*
 * Turns the items of a drop or clipboard into addresses. providers() splits the data into items,
 * and handle() runs load() for each one on a worker thread, then reports through a watcher on the
 * context's thread. load() first asks the item which content types it offers, then applies its
 * rules to them. Each worker has its own copy of its item, so the workers share no item state.
 */
#include "Utilities/Handlers/Handlers.h"

#include "Utilities/FileSystem/Files.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace Handlers {

namespace {

bool isPackageFolder(const QUrl& url)
{
    // Exactly as written: a folder named "*.OV" is a plain folder.
    return Files::isDir(url) && QFileInfo(url.toLocalFile()).suffix() == QLatin1String("ov");
}

bool isWebAddress(const QUrl& url)
{
    // QUrl stores the scheme in lower case, so "HTTPS" matches too.
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// The text rule: text names a web address or nothing, never a local path.
std::optional<QUrl> addressFromText(const QString& text)
{
    // Strict parsing makes malformed text invalid instead of repairing it. A bare host name parses
    // as a relative path without a scheme, so it is refused as well.
    const QUrl url(text, QUrl::StrictMode);
    if (!isWebAddress(url))
        return std::nullopt;
    return url;
}

} // namespace

ItemProvider ItemProvider::address(QUrl url, std::optional<QString> text)
{
    ItemProvider provider;
    provider.m_url = std::move(url);
    provider.m_text = std::move(text);
    return provider;
}

ItemProvider ItemProvider::plainText(QString text)
{
    ItemProvider provider;
    provider.m_text = std::move(text);
    return provider;
}

QList<UTType> ItemProvider::registeredContentTypes() const
{
    QList<UTType> types;
    if (m_url) {
        if (m_url->isLocalFile()) {
            const QFileInfo info(m_url->toLocalFile());
            if (isPackageFolder(*m_url))
                types.append(UTType::orvantaPackage());
            else if (info.exists() && info.isDir())
                types.append(UTType::directory());
            else if (info.exists()) {
                // A MIME type without a content type adds nothing here; the file is then offered
                // as a file address alone, as is a path that does not exist.
                if (const auto type = UTType::fromMimeType(QMimeDatabase().mimeTypeForFile(info).name()))
                    types.append(*type);
            }
            types.append(UTType::fileURL());
        } else {
            types.append(UTType::url());
        }
    }
    if (m_text)
        types.append(UTType::plainText());
    return types;
}

bool ItemProvider::hasItemConformingTo(const UTType& type) const
{
    const QList<UTType> types = registeredContentTypes();
    return std::any_of(types.cbegin(), types.cend(), [&type](const UTType& offered) { return offered.conforms(type); });
}

QList<ItemProvider> providers(const QMimeData& data)
{
    QList<ItemProvider> items;
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        // With several addresses the text cannot be assigned to one of them, so it is dropped.
        const std::optional<QString> text
            = urls.size() == 1 && data.hasText() ? std::optional<QString>(data.text()) : std::nullopt;
        for (const QUrl& url : urls)
            items.append(ItemProvider::address(url, text));
    } else if (data.hasText()) {
        items.append(ItemProvider::plainText(data.text()));
    }
    return items;
}

std::optional<QUrl> load(const ItemProvider& provider)
{
    const QList<UTType> types = provider.registeredContentTypes();
    const auto offers = [&types](const UTType& wanted) {
        return std::any_of(
            types.cbegin(), types.cend(), [&wanted](const UTType& offered) { return offered.conforms(wanted); });
    };

    // The package, then the media kinds: the rule order decides, not the
    // order the item lists its types in.
    for (const UTType& kind :
        {UTType::orvantaPackage(), UTType::audio(), UTType::video(), UTType::audiovisualContent()}) {
        // The first kind offered settles the outcome: if its check on disk fails, the result is
        // empty and no later rule is tried. A file deleted after its types were read therefore
        // gives nothing. The package kind needs a folder, the media kinds a file.
        if (!offers(kind))
            continue;
        if (provider.url()
            && (kind == UTType::orvantaPackage() ? isPackageFolder(*provider.url()) : Files::isFile(*provider.url())))
            return provider.url();
        return std::nullopt;
    }

    // Every offered type, the first usable address winning.
    for (const UTType& type : types) {
        if (type.conforms(UTType::url()) || type.conforms(UTType::fileURL())) {
            // A web link dropped with its text is no package folder, so this branch yields nothing
            // and the loop goes on to the plain text type, which supplies the address.
            if (provider.url() && isPackageFolder(*provider.url()))
                return provider.url();
        } else if (type.conforms(UTType::text())) {
            if (provider.text()) {
                if (auto url = addressFromText(*provider.text()))
                    return url;
            }
        }
    }
    return std::nullopt;
}

bool handle(
    const QList<ItemProvider>& providers, bool allowMultiple, QObject* context, Success success, Failure failure)
{
    if (providers.isEmpty())
        return false;
    const QList<ItemProvider> handed = allowMultiple ? providers : providers.mid(0, 1);
    for (const ItemProvider& provider : handed) {
        // The watcher belongs to the context: when the context goes, so does
        // the watcher, and no callback reaches it.
        auto* watcher = new QFutureWatcher<std::optional<QUrl>>(context);
        // Connected before setFuture(), so that even a load that ends at once is reported. The
        // watcher is a child of the context, and Qt wants a child created in its parent's thread,
        // so handle() must be called on that thread.
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, success, failure] {
            const std::optional<QUrl> url = watcher->result();
            // The watcher is still emitting its signal here, so its deletion waits for the event
            // loop; the result has already been copied out.
            watcher->deleteLater();
            if (url)
                success(*url);
            else
                failure(Errors::failToLoad);
        });
        // Capturing the item by value lets the load outlive the caller's list. Destroying the
        // watcher does not stop a running load; its result is just not delivered.
        watcher->setFuture(QtConcurrent::run([provider] { return load(provider); }));
    }
    return true;
}

} // namespace Handlers
