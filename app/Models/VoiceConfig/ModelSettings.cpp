#include "Models/VoiceConfig/ModelSettings.h"

#include "Utilities/Analytics/Analytics.h"

#include "Brelin/AnyDownloader.h"

namespace VoiceConfig {

QString providerTitle(Sonari::VoiceProvider provider)
{
    switch (provider.value()) {
    case Sonari::VoiceProvider::openAI:
    case Sonari::VoiceProvider::openAICloud:
        return QStringLiteral("OpenAI");
    case Sonari::VoiceProvider::google:
        return QStringLiteral("Google");
    case Sonari::VoiceProvider::apple:
        return QStringLiteral("Apple");
    case Sonari::VoiceProvider::parakeet:
        return QStringLiteral("Parakeet");
    case Sonari::VoiceProvider::groq:
        return QStringLiteral("Groq");
    case Sonari::VoiceProvider::elevenLabs:
        return QStringLiteral("ElevenLabs");
    case Sonari::VoiceProvider::deepgram:
        return QStringLiteral("Deepgram");
    case Sonari::VoiceProvider::qwen:
        return QStringLiteral("Qwen");
    }
    return {};
}

QString ModelSettings::Size::description() const
{
    if (mBytes <= 1000)
        return QString::number(mBytes) + QStringLiteral(" Mb");
    return QString::asprintf("%.1f Gb", static_cast<double>(mBytes) / 1000.0);
}

ModelSettings::ModelSettings(Sonari::AnyVoiceModel model, QObject* parent)
    : QObject(parent)
    , m_model(std::move(model))
    , m_isDownloaded(m_model.isDownloaded())
    , m_size{m_model.sizeInMB()}
    , m_download(new Quillon::Activity(Quillon::Status::unknown(QStringLiteral("Unknown")), this))
    , m_reportsProgress(m_model.isDownloadable() ? m_model.downloader().reportsProgress() : true)
{
}

void ModelSettings::setIsDownloaded(bool value)
{
    if (m_isDownloaded == value)
        return;
    m_isDownloaded = value;
    Q_EMIT isDownloadedChanged();
}

void ModelSettings::setDownloadError(const QString& message)
{
    if (m_downloadError == message)
        return;
    m_downloadError = message;
    Q_EMIT downloadErrorChanged();
}

QString ModelSettings::description() const
{
    // The system recogniser row runs PocketSphinx here.
    const QString label = (m_model.provider() == Sonari::VoiceProvider::apple ? QStringLiteral("PocketSphinx")
                                                                                 : providerTitle(m_model.provider()))
        + QStringLiteral(" \u2022 ");
    if (m_size.mBytes != 0)
        return label + m_size.description();
    // Nothing to download either way; only the cloud runs elsewhere.
    return label + (m_model.provider() == Sonari::VoiceProvider::apple ? QStringLiteral("On device") : QStringLiteral("API"));
}

void ModelSettings::activate()
{
    if (!m_isActive) {
        m_isActive = true;
        Q_EMIT isActiveChanged();
    }
    Analytics::instance().track(QStringLiteral("App_Settings_VoiceModel_changed"), {{QStringLiteral("modelID"), id()}});
}

void ModelSettings::markActive()
{
    if (m_isActive)
        return;
    m_isActive = true;
    Q_EMIT isActiveChanged();
}

void ModelSettings::cancel()
{
    m_download->cancel();
    m_download->progressTo(Quillon::Status::unknown(QStringLiteral("Unknown")));
}

void ModelSettings::deactivate()
{
    if (!m_isActive)
        return;
    m_isActive = false;
    Q_EMIT isActiveChanged();
}

} // namespace VoiceConfig
