#pragma once

#include "Processing/Downloading/Download.h"
#include "Processing/Downloading/VideoDownloadApi/VideoFormat.h"

#include "Core/Channel.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace Downloading {

class PluginManager;

// Fetches the media behind one web address through the video-download
// plug-in and reports how it goes as a stream of records: zero or more
// `downloading` records, then one closing record (`finished`, `failed` or
// `cancelled`), then the end. The plug-in, not this, chooses where the file
// goes and names it in its reports.
class MediaDownloader {
public:
    using Status = Model::Download::Status;

    // One progress record.
    struct Download {
        QString title;
        std::optional<QString> path;
        Status status = Status::downloading;
        qint64 progress = 0; // percent, 0 to 100
        // Of a failed download that no plug-in could mend (it grew too
        // large, the disk is full): what to tell the user. Empty otherwise.
        QString reason;
        // The bytes fetched so far, and whether the whole size is known (a
        // server may send without announcing a length).
        qint64 downloadedBytes = 0;
        bool sizeKnown = true;
        // Of any failed download: why, in words the user reads.
        QString detail;

        friend bool operator==(const Download&, const Download&) = default;
    };

    // The download settings read when a download starts.
    struct Options {
        bool preferVideoDownloads = false;
        QString downloadsQuality = QStringLiteral("good");
        QString preferredAudioLanguage = QStringLiteral("default");
    };

    static const QString bestVideo;
    static const QString lowestVideo;
    static const QString genericAudio;

    MediaDownloader(QUrl url, Options options, std::shared_ptr<PluginManager> plugIns);
    ~MediaDownloader();

    MediaDownloader(const MediaDownloader&) = delete;
    MediaDownloader& operator=(const MediaDownloader&) = delete;

    // Starts the work on a worker thread (the format choice, then the
    // plug-in's blocking download) and returns its records; call once.
    // A consumer that cancels the stream stops the plug-in.
    Core::Channel<Download> download();
    // Ends the stream with a "Cancelled" record and stops the plug-in.
    void cancel();

    // The format selector for `url`: video with sound when preferred, else
    // the audio format of the preferred language the plug-in offers, else
    // generic audio. Blocks (it may ask the plug-in for its formats).
    static QString formatSelector(const QUrl& url, const Options& options, PluginManager& plugIns);
    // Of `formats`, the audio one to fetch for `language` (an
    // `AudioLanguageOption` code); none when no format has sound.
    static std::optional<VideoDownloadApi::VideoFormat> chooseAudio(
        const QList<VideoDownloadApi::VideoFormat>& formats, const QString& language);

private:
    struct State;

    const QUrl m_url;
    const Options m_options;
    const std::shared_ptr<PluginManager> m_plugIns;
    std::shared_ptr<State> m_state;
};

} // namespace Downloading
