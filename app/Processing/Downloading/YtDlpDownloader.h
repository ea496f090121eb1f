#pragma once

#include "Processing/Downloading/VideoDownloadApi/DownloaderFactory.h"

#include "Brelin/DownloadLimits.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace Downloading {

// The video-download plug-in's downloader on Linux: a yt-dlp program run by
// the system's Python in isolated mode, with an argument list and no shell,
// so nothing of it is loaded into this process. The address always follows
// "--" and the selector is one argument, so neither can become an option;
// configuration files are ignored, since they could run commands.
//
// A download lands in a fresh folder of its own below `downloadsRoot`
// (0700), which a failed or cancelled download removes; the finished file
// must lie in it.
//
// A download stays within its limits: the program is told the largest file
// it may fetch, and what lands in the folder is watched as it grows, since
// the program believes only a size the server announced. A download that
// grows past the limit, or leaves the disk too little room, is ended and
// fails with `Brelin::DownloadLimitError`.
class YtDlpDownloader final : public VideoDownloadApi::Downloader {
public:
    // The interpreter that runs `program`.
    static QString defaultInterpreter();

    YtDlpDownloader(QString interpreter, QString program, QUrl url, QString selector, QString downloadsRoot,
        Brelin::DownloadLimits limits = {});
    ~YtDlpDownloader() override;

    VideoDownloadApi::FormatList formats() override;
    void download(const ProgressHandler& progress) override;
    // Ends the program and whatever it started (its process group): SIGTERM,
    // then SIGKILL after 3 s.
    void cancel() override;

    // The folder of the current or last download; empty before one started.
    QString folder() const;

    // The options every run starts with.
    static QStringList baseArguments();
    // Of what the program wrote to stderr, its last error cut to what the
    // user can act on: without the "ERROR:" and extractor tags, the Python
    // exception it was caused by and the plea to report a bug; at most
    // about two lines long.
    static QString userMessage(const QString& errors);

    // Downloaders over one checked program.
    class Factory;

private:
    struct Run;

    // Runs the program with `arguments`, handing each line of its output to
    // `onLine`; returns its exit code, or throws when it cannot start or was
    // cancelled. `errors` receives the end of what it wrote to stderr.
    // `watch`, asked as the program runs, answers why it must be ended; the
    // run then throws `Brelin::DownloadLimitError` with that reason.
    int run(const QStringList& arguments, const std::function<void(const QByteArray&)>& onLine, QString& errors,
        const std::function<QString()>& watch = {});

    const QString m_interpreter;
    const QString m_program;
    const QUrl m_url;
    const QString m_selector;
    const QString m_downloadsRoot;
    const Brelin::DownloadLimits m_limits;

    mutable std::mutex m_mutex;
    QString m_folder;
    qint64 m_group = 0; // the running program's process group
    bool m_cancelled = false;
};

class YtDlpDownloader::Factory final : public VideoDownloadApi::DownloaderFactory {
public:
    Factory(QString interpreter, QString program, QString downloadsRoot, Brelin::DownloadLimits limits = {});

    std::unique_ptr<VideoDownloadApi::Downloader> makeDownloader(const QUrl& url, const QString& argument) override;

private:
    QString m_interpreter;
    QString m_program;
    QString m_downloadsRoot;
    Brelin::DownloadLimits m_limits;
};

} // namespace Downloading
