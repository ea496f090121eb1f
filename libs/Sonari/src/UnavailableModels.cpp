#include "Sonari/UnavailableModels.h"

#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "Sonari/VoiceEngines/UnavailableEngines.h"

#include "Brelin/AnyDownloader.h"

#include <QDir>
#include <QStandardPaths>

namespace Sonari {

namespace {

// Fails at once: there is nothing this system could fetch for the model.
class UnsupportedDownloader final : public Brelin::Downloader {
public:
    explicit UnsupportedDownloader(QString name)
        : m_name(std::move(name))
    {
    }
    void start(Core::Channel<Brelin::DownloadUpdate> updates) override
    {
        updates.fail(VoiceEngines::Errors::unsupportedOS(m_name));
    }
    void cancel() override { }
    bool reportsProgress() const override { return false; }

private:
    QString m_name;
};

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

} // namespace

std::optional<ParakeetVoiceModel::Version> ParakeetVoiceModel::versionFromRawValue(QStringView rawValue)
{
    if (rawValue == u"v3")
        return Version::v3;
    return std::nullopt;
}

QString ParakeetVoiceModel::rawValue(Version)
{
    return QStringLiteral("v3");
}

QList<VoiceLanguage> ParakeetVoiceModel::supportedLanguages() const
{
    using L = VoiceLanguage;
    return {L::bg, L::hr, L::cs, L::da, L::nl, L::en, L::et, L::fi, L::fr, L::de, L::el, L::hu, L::it, L::lv, L::lt,
        L::mt, L::pl, L::pt, L::ro, L::sk, L::sl, L::es, L::sv, L::ru, L::uk};
}

QUrl ParakeetVoiceModel::localURL() const
{
    return QUrl::fromLocalFile(QDir(cacheFolder()).filePath(QStringLiteral("Sonari/parakeet-v3")));
}

Brelin::AnyDownloader ParakeetVoiceModel::downloader() const
{
    return Brelin::AnyDownloader(UnsupportedDownloader(name()));
}

VoiceEngines::AnyEngine ParakeetVoiceModel::engine(VoiceLanguage, const VoiceEngines::Config&) const
{
    VoiceEngines::Parakeet::make();
}

namespace VoiceEngines {

AnyEngine Parakeet::make()
{
    throw Errors::unsupportedOS(QStringLiteral("The Parakeet engine"));
}

} // namespace VoiceEngines

} // namespace Sonari
