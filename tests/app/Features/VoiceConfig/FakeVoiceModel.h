#pragma once

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/AnyEngine.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/NoOpDownloader.h"
#include "Core/Error.h"

#include <atomic>

namespace VoiceConfigTests {

using Sonari::VoiceLanguage;
using Sonari::VoiceProvider;

inline std::atomic<int> fakeDownloadersMade{0};

// A downloader that reports no fraction.
class SilentDownloader final : public Brelin::Downloader {
public:
    void start(Core::Channel<Brelin::DownloadUpdate> updates) override
    {
        updates.push(Brelin::DownloadUpdate::success());
        updates.finish();
    }
    void cancel() override { }
    bool reportsProgress() const override { return false; }
};

// A model of a fixture catalogue: what the catalogue and the rows read.
class FakeModel final : public Sonari::VoiceModel {
public:
    FakeModel(QString id, VoiceProvider provider, QString name, QList<VoiceLanguage> languages, std::int64_t size,
        bool downloadable, bool downloaded, bool cloud, bool reportsProgress = true, bool bundled = false)
        : m_id(std::move(id))
        , m_provider(provider)
        , m_name(std::move(name))
        , m_languages(std::move(languages))
        , m_size(size)
        , m_downloadable(downloadable)
        , m_downloaded(downloaded)
        , m_cloud(cloud)
        , m_reportsProgress(reportsProgress)
        , m_bundled(bundled)
    {
    }
    QString id() const override { return m_id; }
    VoiceProvider provider() const override { return m_provider; }
    QString name() const override { return m_name; }
    QString description() const override { return QStringLiteral("fixture"); }
    QList<VoiceLanguage> supportedLanguages() const override { return m_languages; }
    std::int64_t sizeInMB() const override { return m_size; }
    bool isBundled() const override { return m_bundled || m_id == QLatin1StringView("tiny"); }
    bool isDownloadable() const override { return m_downloadable; }
    bool isDownloaded() const override { return m_downloaded; }
    bool isCancellable() const override { return false; }
    bool isAvailable() const override { return m_id != QLatin1StringView("unavailable"); }
    bool isCloudModel() const override { return m_cloud; }
    QUrl downloadURL() const override { return {}; }
    QUrl localURL() const override { return {}; }
    Brelin::AnyDownloader downloader() const override
    {
        ++fakeDownloadersMade;
        if (!m_reportsProgress)
            return Brelin::AnyDownloader(SilentDownloader());
        return Brelin::AnyDownloader(Brelin::NoOpDownloader());
    }
    Sonari::VoiceEngines::AnyEngine engine(VoiceLanguage, const Sonari::VoiceEngines::Config&) const override
    {
        throw Core::Error(QStringLiteral("no engine"));
    }
    void remove() const override { }

private:
    QString m_id;
    VoiceProvider m_provider;
    QString m_name;
    QList<VoiceLanguage> m_languages;
    std::int64_t m_size;
    bool m_downloadable;
    bool m_downloaded;
    bool m_cloud;
    bool m_reportsProgress;
    bool m_bundled;
};

inline Sonari::AnyVoiceModel fake(const char* id, VoiceProvider provider, QList<VoiceLanguage> languages,
    std::int64_t size, bool downloadable = true, bool downloaded = false)
{
    return FakeModel(QLatin1StringView(id), provider, QStringLiteral("Name %1").arg(QLatin1StringView(id)),
        std::move(languages), size, downloadable, downloaded, !downloadable && !downloaded);
}

} // namespace VoiceConfigTests
