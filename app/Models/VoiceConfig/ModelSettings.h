#pragma once

#include "Sonari/AnyVoiceModel.h"

#include "Quillon/Activity.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace VoiceConfig {

// One offered speech model as the settings hold it: the model, whether it
// is the active one and whether its files are here. Entries are shared: the
// catalogue's lists, its active model and every job that uses the model hold
// the same object. Main thread only; a flag announces only real changes.
class ModelSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isDownloaded READ isDownloaded WRITE setIsDownloaded NOTIFY isDownloadedChanged)

public:
    struct Size {
        std::int64_t mBytes = 0;
        // "75 Mb" up to 1000 megabytes, "1.6 Gb" above.
        QString description() const;
    };

    explicit ModelSettings(Sonari::AnyVoiceModel model, QObject* parent = nullptr);

    const Sonari::AnyVoiceModel& model() const { return m_model; }
    QString id() const { return m_model.id(); }
    bool isActive() const { return m_isActive; }
    bool isDownloaded() const { return m_isDownloaded; }
    void setIsDownloaded(bool value);
    const Size& size() const { return m_size; }
    // The progress of this model's download; the catalogue drives it.
    Quillon::Activity* download() const { return m_download; }
    // Why the last download failed, as the user reads it; empty while one
    // runs and after one succeeded or was cancelled.
    const QString& downloadError() const { return m_downloadError; }
    void setDownloadError(const QString& message);
    // Whether a download of this model reports a measured fraction; true for
    // models with nothing to download.
    bool reportsProgress() const { return m_reportsProgress; }
    // The provider and the size, or the provider and "API" for models with
    // nothing to download: "OpenAI • 75 Mb", "Deepgram • API".
    QString description() const;

    // Marks the entry active and reports the model change. Other entries and
    // the stored choice are the catalogue's business.
    void activate();
    // Marks the entry active without reporting a change: the choice made at
    // start is no change of the user's.
    void markActive();
    // Clears the flag; the catalogue calls it on every other entry.
    void deactivate();
    // Stops the download activity and puts it back to "Unknown".
    void cancel();

Q_SIGNALS:
    void isActiveChanged();
    void isDownloadedChanged();
    void downloadErrorChanged();

private:
    const Sonari::AnyVoiceModel m_model;
    bool m_isActive = false;
    bool m_isDownloaded;
    const Size m_size;
    Quillon::Activity* m_download;
    QString m_downloadError;
    bool m_reportsProgress;
};

using ModelSettingsPtr = std::shared_ptr<ModelSettings>;

// The name a provider's models are listed under: "OpenAI", "Deepgram", …
QString providerTitle(Sonari::VoiceProvider provider);

} // namespace VoiceConfig
