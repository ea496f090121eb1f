#pragma once

#include "Processing/Downloading/PluginManager.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace Downloading {

// The plug-in manager on Linux, where the plug-in is a yt-dlp program. The
// program in use is, first found:
//   1. the installed plug-in: "<base>.bundle" in the plug-in folder, beside
//      the marker "<base>.timestamp" holding its version. Downloaded code:
//      its signature and hashes are checked (`PluginBundle`) at install and
//      again before every run;
//   2. the system's package (`systemProgram`), trusted as any system program
//      while it is root-owned and writable by nobody else. Its version is
//      the release date it prints, in seconds since 1970.
// An install or upgrade unpacks into a staging folder, checks it, renames it
// into place and writes the marker last; the installed version is replaced
// only once the new one passed, so a failed upgrade keeps it. Archive and
// version stamp are fetched over https only (http on the loopback host).
class YtDlpPluginManager final : public PluginManager {
public:
    struct Config {
        QUrl bundleURL;
        QUrl timestampURL;
        QString folder; // the plug-in folder
        QString baseName;
        // Base64 of the Ed25519 key the plug-in is signed with; empty: no
        // plug-in can be installed.
        QByteArray publicKey;
        QString systemProgram;
        QString interpreter;
        // Downloads go into fresh folders below this one.
        QString downloadsRoot;
    };

    // The application's: addresses and base name from its information, its
    // folders, the key built in, Debian's program.
    static Config applicationConfig();

    explicit YtDlpPluginManager(Config config);
    ~YtDlpPluginManager() override;

    const Config& config() const { return m_config; }

    bool isPluginPresent() const override;
    std::optional<qint64> installedSizeBytes() const override;
    qint64 currentPluginVersion() const override;
    bool isSystemPlugin() const override;
    std::shared_ptr<Quillon::Cancellable> checkIsUpdateAvailable(
        QPointer<Quillon::Activity> progress, std::function<void(bool available)> done) override;
    std::shared_ptr<Quillon::Cancellable> installPlugin(QPointer<Quillon::Activity> progress, Done done) override;
    std::shared_ptr<Quillon::Cancellable> upgradePlugin(QPointer<Quillon::Activity> progress, Done done) override;
    void maybeCleanup() override;
    std::unique_ptr<VideoDownloadApi::Downloader> newPlugIn(const QUrl& url, const QString& argument) override;

    // A version stamp: an optional sign and digits, white space around them
    // ignored, as a 64-bit number; anything else reads as 0.
    static qint64 parseStamp(const QByteArray& text);

    QString bundlePath() const;
    QString markerPath() const;

private:
    struct Operation;

    std::shared_ptr<Quillon::Cancellable> startInstall(QPointer<Quillon::Activity> progress, Done done, bool upgrade);
    void install(Operation& operation, bool upgrade) const;
    // The system's program when it may be run.
    bool systemProgramTrusted() const;
    qint64 systemVersion() const;

    Config m_config;
};

} // namespace Downloading
