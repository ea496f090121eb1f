#include "Processing/Downloading/PluginBundle.h"

#include "Core/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <sys/stat.h>

namespace Downloading {

namespace {

const QString manifestName = QStringLiteral("manifest.json");
const QString signatureName = QStringLiteral("manifest.sig");
constexpr qint64 maxManifestBytes = 64 * 1024;

[[noreturn]] void untrusted(const QString& reason)
{
    throw Core::Error(QStringLiteral("The download plugin failed its check: ") + reason);
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, KeyFree> keyFrom(const QByteArray& publicKey)
{
    const QByteArray raw = QByteArray::fromBase64(publicKey.trimmed());
    if (raw.isEmpty())
        throw Core::Error(QStringLiteral("No signing key is configured for the download plugin, so it cannot be "
                                         "trusted. Use a build that names the plugin's public key."));
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    EVP_PKEY* key = nullptr;
    if (raw.size() == 32)
        key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes, size_t(raw.size()));
    else
        key = d2i_PUBKEY(nullptr, &bytes, long(raw.size()));
    if (!key || EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        throw Core::Error(QStringLiteral("The configured signing key of the download plugin is not an Ed25519 key."));
    }
    return std::unique_ptr<EVP_PKEY, KeyFree>(key);
}

bool signatureHolds(EVP_PKEY* key, const QByteArray& message, const QByteArray& signature)
{
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
               size_t(message.size()))
        == 1;
}

// A regular file, not a link, of at most `limit` bytes (-1: any).
QByteArray readRegular(const QString& path, qint64 limit)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        untrusted(QStringLiteral("%1 is missing or not a plain file").arg(QFileInfo(path).fileName()));
    if (limit >= 0 && info.st_size > limit)
        untrusted(QStringLiteral("%1 is too large").arg(QFileInfo(path).fileName()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        untrusted(QStringLiteral("%1 cannot be read").arg(QFileInfo(path).fileName()));
    return file.readAll();
}

QByteArray sha256Of(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        untrusted(QStringLiteral("%1 is missing or not a plain file").arg(QFileInfo(path).fileName()));
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        untrusted(QStringLiteral("%1 cannot be read").arg(QFileInfo(path).fileName()));
    return hash.result().toHex();
}

} // namespace

void PluginBundle::checkKey(const QByteArray& publicKey)
{
    keyFrom(publicKey);
}

qint64 PluginBundle::verify(const QString& folder, const QByteArray& publicKey)
{
    const auto key = keyFrom(publicKey);
    const QByteArray manifest = readRegular(folder + u'/' + manifestName, maxManifestBytes);
    const QByteArray signature = readRegular(folder + u'/' + signatureName, 1024);
    if (!signatureHolds(key.get(), manifest, signature))
        untrusted(QStringLiteral("its signature does not match"));

    const QJsonObject object = QJsonDocument::fromJson(manifest).object();
    if (object.value(QStringLiteral("format")).toInt() != 1 || !object.value(QStringLiteral("version")).isDouble()
        || !object.value(QStringLiteral("files")).isObject())
        untrusted(QStringLiteral("its manifest is not understood"));
    const QJsonObject files = object.value(QStringLiteral("files")).toObject();
    if (files.keys() != QStringList{programName()})
        untrusted(QStringLiteral("its manifest lists other files than the program"));

    QSet<QString> expected{manifestName, signatureName};
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (sha256Of(folder + u'/' + it.key()) != it.value().toString().toLatin1().toLower())
            untrusted(QStringLiteral("%1 was changed").arg(it.key()));
        expected.insert(it.key());
    }
    const QStringList present
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (QSet<QString>(present.cbegin(), present.cend()) != expected)
        untrusted(QStringLiteral("it holds files its manifest does not name"));

    return object.value(QStringLiteral("version")).toInteger();
}

} // namespace Downloading
