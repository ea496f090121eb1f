#include "Processing/Downloading/MediaDownloader.h"

#include "Processing/Downloading/AudioLanguageOption.h"
#include "Processing/Downloading/PluginManager.h"

#include "Brelin/HttpTransfer.h"

#include "Core/Error.h"

#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>

#include <mutex>
#include <thread>

namespace Downloading {

namespace {
Q_LOGGING_CATEGORY(lcMediaDownloader, "orvanta.downloader")

const QString toolUnavailable = QStringLiteral("Download tool unavailable");
const QString unableToDownload = QStringLiteral("Unable to download");
const QString cancelled = QStringLiteral("Cancelled");
const QString toolUnavailableDetail = QStringLiteral(
    "The download tool is not available. Install the video download plug-in in Settings, then try again.");
const QString noFile = QStringLiteral("The download tool fetched no file from this address.");

bool speaks(const VideoDownloadApi::VideoFormat& format, const QString& language)
{
    if (format.note.contains(language) || (format.language && format.language->contains(language)))
        return true;
    const std::optional<AudioLanguageOption> option = AudioLanguageOption::fromRawValue(language);
    if (!option)
        return false;
    const QString described = (format.note + u' ' + format.language.value_or(QString())).toLower();
    const QStringList variations = option->languageVariations();
    return std::any_of(variations.cbegin(), variations.cend(),
        [&described](const QString& variation) { return described.contains(variation.toLower()); });
}

bool isAudioCandidate(const VideoDownloadApi::VideoFormat& format)
{
    return format.audioCodec
        && (format.audioCodec->startsWith(QLatin1String("mp4a")) || format.audioCodec->startsWith(QLatin1String("ac-3")));
}

} // namespace

const QString MediaDownloader::bestVideo = QStringLiteral("bestvideo[ext=mp4][vcodec^=avc]+bestaudio[ext=m4a]/best[ext=mp4]/best");
const QString MediaDownloader::lowestVideo = QStringLiteral("worst[ext=mp4][vcodec^=avc]+worst[ext=m4a]/worst[ext=mp4]/worst");
const QString MediaDownloader::genericAudio = QStringLiteral("bestaudio[ext=m4a]/best[ext=mp4]/best");

// What the worker, the consumer's cancel and the caller's cancel share.
struct MediaDownloader::State {
    std::mutex mutex;
    Core::Channel<Download> records;
    std::shared_ptr<VideoDownloadApi::Downloader> plugIn;
    bool cancelled = false;

    // Marks the download cancelled and stops the plug-in, once.
    void stop()
    {
        std::shared_ptr<VideoDownloadApi::Downloader> running;
        {
            std::lock_guard lock(mutex);
            if (cancelled)
                return;
            cancelled = true;
            running = plugIn;
        }
        if (running)
            running->cancel();
    }
    bool isCancelled()
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }
    void close(Download record)
    {
        if (isCancelled())
            return;
        records.push(std::move(record));
        records.finish();
    }
};

MediaDownloader::MediaDownloader(QUrl url, Options options, std::shared_ptr<PluginManager> plugIns)
    : m_url(std::move(url))
    , m_options(std::move(options))
    , m_plugIns(std::move(plugIns))
    , m_state(std::make_shared<State>())
{
}

// The work goes on without this object; it ends on its own or by a cancel.
MediaDownloader::~MediaDownloader() = default;

std::optional<VideoDownloadApi::VideoFormat> MediaDownloader::chooseAudio(
    const QList<VideoDownloadApi::VideoFormat>& formats, const QString& language)
{
    QList<VideoDownloadApi::VideoFormat> candidates;
    std::copy_if(formats.cbegin(), formats.cend(), std::back_inserter(candidates), isAudioCandidate);
    QList<VideoDownloadApi::VideoFormat> matches;
    std::copy_if(candidates.cbegin(), candidates.cend(), std::back_inserter(matches),
        [&language](const VideoDownloadApi::VideoFormat& format) { return speaks(format, language); });
    const QList<VideoDownloadApi::VideoFormat>& pool = matches.isEmpty() ? candidates : matches;
    if (!pool.isEmpty()) {
        // The first of the best scores stays.
        const auto best = std::max_element(pool.cbegin(), pool.cend(), [](const auto& a, const auto& b) {
            return a.audioScore.value_or(0) < b.audioScore.value_or(0);
        });
        const auto first = std::find_if(pool.cbegin(), pool.cend(),
            [&best](const auto& f) { return f.audioScore.value_or(0) == best->audioScore.value_or(0); });
        return *first;
    }
    const auto anyAudio
        = std::find_if(formats.cbegin(), formats.cend(), [](const auto& format) { return format.audioCodec.has_value(); });
    if (anyAudio != formats.cend())
        return *anyAudio;
    return std::nullopt;
}

QString MediaDownloader::formatSelector(const QUrl& url, const Options& options, PluginManager& plugIns)
{
    if (options.preferVideoDownloads)
        return options.downloadsQuality == QLatin1String("best") ? bestVideo : lowestVideo;
    try {
        const std::unique_ptr<VideoDownloadApi::Downloader> plugIn = plugIns.newPlugIn(url, QString());
        if (!plugIn)
            throw Core::Error(QStringLiteral("Download tool unavailable. Please contact support."));
        const VideoDownloadApi::FormatList list = plugIn->formats();
        if (list.failed)
            throw Core::Error(QStringLiteral("Formats list request failed"));
        const std::optional<VideoDownloadApi::VideoFormat> chosen = chooseAudio(list.formats, options.preferredAudioLanguage);
        if (!chosen) {
            // A plain media file lists no audio track of its own: nothing
            // is wrong, the generic choice fetches it.
            qCDebug(lcMediaDownloader, "No audio format is listed at the address; using the generic audio format");
            return genericAudio;
        }
        return chosen->identifier;
    } catch (const std::exception& error) {
        qCCritical(lcMediaDownloader, "Language-aware audio selection failed: %s", error.what());
        qCCritical(lcMediaDownloader, "Using generic audio format as fallback.");
        return genericAudio;
    }
}

Core::Channel<MediaDownloader::Download> MediaDownloader::download()
{
    const std::shared_ptr<State> state = m_state;
    const std::weak_ptr<State> weak = state;
    state->records.onTermination([weak](Core::Termination how) {
        if (how != Core::Termination::Cancelled)
            return;
        if (const auto shared = weak.lock())
            shared->stop();
    });
    std::thread([state, url = m_url, options = m_options, plugIns = m_plugIns] {
        const QString selector = formatSelector(url, options, *plugIns);
        if (state->isCancelled())
            return;
        std::shared_ptr<VideoDownloadApi::Downloader> plugIn = plugIns->newPlugIn(url, selector);
        if (!plugIn) {
            state->close({toolUnavailable, std::nullopt, Status::failed, 0, {}, 0, true, toolUnavailableDetail});
            return;
        }
        {
            std::lock_guard lock(state->mutex);
            state->plugIn = plugIn;
            if (state->cancelled)
                return;
        }

        std::optional<QString> path;
        QString title;
        qint64 percent = 0;
        // `reason`: what the user is told, for a failure no plug-in mends.
        const auto fail = [&state](const QString& reason) {
            if (state->isCancelled())
                return;
            const QString message = Core::messageOf(std::current_exception());
            qCCritical(lcMediaDownloader, "Error: %s", qUtf8Printable(message));
            state->close({unableToDownload, std::nullopt, Status::failed, 0, reason, 0, true, message});
        };
        try {
            plugIn->download([&](const VideoDownloadApi::Progress& report) {
                path = report.filePath;
                if (title.isEmpty() && !report.title.isEmpty())
                    title = report.title;
                // An unknown size keeps the last percentage; the bytes show.
                const bool sizeKnown = report.totalBytes > 0;
                if (sizeKnown)
                    percent = report.downloadedBytes * 100 / report.totalBytes;
                state->records.push(
                    {report.title, path, Status::downloading, percent, {}, report.downloadedBytes, sizeKnown});
            });
        } catch (const Brelin::DownloadLimitError& error) {
            fail(error.userMessage());
            return;
        } catch (...) {
            fail(QString());
            return;
        }
        if (!path || path->isEmpty()) {
            qCCritical(lcMediaDownloader, "Error: the download ended without a file");
            state->close({unableToDownload, std::nullopt, Status::failed, 0, {}, 0, true, noFile});
            return;
        }
        if (title.isEmpty())
            title = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
        state->close({title, path, Status::finished, 100});
    }).detach();
    return state->records;
}

void MediaDownloader::cancel()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled || m_state->records.isEnded())
            return;
    }
    m_state->records.push({cancelled, std::nullopt, Status::cancelled, 0});
    m_state->records.finish();
    m_state->stop();
}

} // namespace Downloading
