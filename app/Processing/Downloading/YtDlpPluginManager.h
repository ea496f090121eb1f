#pragma once

#include "Processing/Downloading/PluginManager.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <stop_token>

namespace Downloading {

// The plug-in manager on Linux, where the plug-in is yt-dlp's official
// release: its single-file Python build, run with the system's Python. The
// program in use is, first found:
//   1. the installed plug-in: "<base>.bundle" in the plug-in folder (see
//      `PluginBundle`), beside the marker "<base>.timestamp" holding its
//      version as a stamp. Downloaded code: the release's signed checksum
//      list is checked against the publisher's key at install and again
//      before every run;
//   2. the system's package (`systemProgram`), trusted as any system program
//      while it is root-owned and writable by nobody else, and used only
//      while no plug-in is installed.
// A version is yt-dlp's own ("2024.12.13"); its stamp is the seconds from
// 1970 to that day's start in UTC, plus its revision number when it has one.
//
// The published version is the one the release address `latestURL`
// redirects to (".../download/<version>/SHA2-256SUMS"); an install fetches
// that release's files from the versioned addresses below `releasesURL`,
// so all three come from one release however "latest" moves meanwhile. It
// downloads into a staging folder, checks signature, checksum and that the
// program reports the published version, renames the bundle into place
// and writes the marker last; the installed version is replaced only once
// the new one passed, so a failed, cut or refused download keeps it. Only
// https leaves the machine (http on the loopback host). A release file's
// download follows the release host's own redirects and the one to the file
// storage it hands the file to, and no redirect from anywhere else.
class YtDlpPluginManager final : public PluginManager {
public:
    struct Config {
        // A release's files are "<releasesURL>/download/<version>/<file>".
        QUrl releasesURL;
        // Redirects to the current release's checksum list.
        QUrl latestURL;
        QString folder; // the plug-in folder
        QString baseName;
        // The ASCII-armoured OpenPGP key the releases' checksum lists are
        // signed with; empty: no plug-in can be installed.
        QByteArray signingKey;
        // Debian's gpgv, which checks the signatures.
        QString verifier;
        QString systemProgram;
        QString interpreter;
        // Downloads go into fresh folders below this one.
        QString downloadsRoot;
    };

    // The application's: addresses and base name from its information, its
    // folders, the release key among its resources, Debian's programs.
    static Config applicationConfig();

    explicit YtDlpPluginManager(Config config);
    ~YtDlpPluginManager() override;

    const Config& config() const { return m_config; }

    bool isPluginPresent() const override;
    std::optional<qint64> installedSizeBytes() const override;
    qint64 currentPluginVersion() const override;
    bool isSystemPlugin() const override;
    QString programVersion() const override;
    std::shared_ptr<Quillon::Cancellable> checkIsUpdateAvailable(
        QPointer<Quillon::Activity> progress, std::function<void(bool available)> done) override;
    std::shared_ptr<Quillon::Cancellable> installPlugin(QPointer<Quillon::Activity> progress, Done done) override;
    std::shared_ptr<Quillon::Cancellable> upgradePlugin(QPointer<Quillon::Activity> progress, Done done) override;
    void maybeCleanup() override;
    std::unique_ptr<VideoDownloadApi::Downloader> newPlugIn(const QUrl& url, const QString& argument) override;

    // A version stamp: an optional sign and digits, white space around them
    // ignored, as a 64-bit number; anything else reads as 0.
    static qint64 parseStamp(const QByteArray& text);
    // A yt-dlp version as its stamp; 0 for any other text.
    static qint64 stampOfVersion(const QString& version);
    // The version a stamp stands for; empty when no version gives it.
    static QString versionOfStamp(qint64 stamp);

    QString bundlePath() const;
    QString markerPath() const;

private:
    struct Operation;

    std::shared_ptr<Quillon::Cancellable> startInstall(QPointer<Quillon::Activity> progress, Done done, bool upgrade);
    void install(Operation& operation, bool upgrade) const;
    // The published version; throws `Core::Error` when the release address
    // names none.
    static QString publishedVersion(const Config& config, std::stop_token stop);
    // The system's program when it may be run.
    bool systemProgramTrusted() const;
    qint64 systemVersion() const;

    Config m_config;
};

} // namespace Downloading
