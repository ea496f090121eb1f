#include "Services/SpeechModels/SpeechModels.h"

#include "Utilities/Persistence/SettingsStore.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/Fatals/Fatals.h"
#include "Utilities/FileSystem/Directories.h"

#include "Brelin/ModelStorage.h"
#include "Sonari/CloudServiceSettings.h"
#include "Sonari/VoiceModels.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

namespace SpeechModels {

namespace {

Q_LOGGING_CATEGORY(lcSpeechModels, "orvanta.SpeechModels")

} // namespace

QUrl repositoryAddress(const SettingsStore& settings)
{
    const std::optional<QString> stored = settings.stringValue(repositoryAddressKey);
    if (!stored || stored->trimmed().isEmpty())
        return Sonari::GgmlVoiceModel::defaultRepositoryAddress();
    const QUrl address(stored->trimmed());
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        qCWarning(lcSpeechModels).noquote() << "The model repository setting is not an http or https address; using "
                                               "the default";
        return Sonari::GgmlVoiceModel::defaultRepositoryAddress();
    }
    return address;
}

void applyCloudServiceAddresses(const SettingsStore& settings)
{
    using Sonari::CloudServiceSettings;
    for (const auto service : {CloudServiceSettings::Service::deepgram, CloudServiceSettings::Service::elevenLabs,
             CloudServiceSettings::Service::gemini, CloudServiceSettings::Service::groq,
             CloudServiceSettings::Service::openAI}) {
        const QString stored = settings.stringValue(CloudServiceSettings::baseAddressKey(service)).value_or(QString());
        // Checked by the engines before they connect, so a wrong value fails
        // a run with a message rather than being replaced here unseen.
        CloudServiceSettings::setBaseAddress(service, stored.trimmed().isEmpty() ? QUrl() : QUrl(stored.trimmed()));
    }
}

void install()
{
    Brelin::ModelStorage::setApplicationSupportDirectory(Directories::applicationSupport());
    // Installed next to the program: <prefix>/bin/orvanta and
    // <prefix>/share/orvanta/models.
    Sonari::GgmlVoiceModel::setBundleDirectory(
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/orvanta/models")));
    Sonari::GgmlVoiceModel::setRepositoryAddress([] { return repositoryAddress(SettingsStore::shared()); });
    Sonari::VoiceModels::setFatalHandler([](const QString& message) { die(message); });
    Store::VoiceModelCatalogue::replaceShared(Store::VoiceModelCatalogue::overVoiceModels());
    SettingsStore& settings = SettingsStore::shared();
    applyCloudServiceAddresses(settings);
    QObject::connect(
        &settings, &SettingsStore::valueChanged, &settings,
        [&settings](const QString& key) {
            if (key.startsWith(u"models.") && key.endsWith(u".baseURL"))
                applyCloudServiceAddresses(settings);
        },
        Qt::DirectConnection);
}

} // namespace SpeechModels
