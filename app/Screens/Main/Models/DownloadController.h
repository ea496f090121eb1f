#pragma once

#include "Processing/Downloading/MediaDownloader.h"

#include "Core/Channel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Settings;

namespace Downloading {
class PluginManager;
}

namespace Quillon {
class Activity;
class Cancellable;
} // namespace Quillon

namespace Model {

class Download;
class Main;

// The flows of the landing page's web-address download, without a display:
// the start (plug-in present, address valid, nothing else running), the
// records copied into the main model's current download, the notification
// and the download job opened in the main window, the plug-in dialogs (as
// flags the view turns into questions and back), the installation sheet's
// install and cancel, and links and drops from outside.
//
// Outside input: a link starts nothing by itself (it fills the field and
// asks), titles and errors are plain text, and the address a job records is
// the one captured at start. Main thread.
class DownloadController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showPluginInstallationSuggestion READ showPluginInstallationSuggestion WRITE
            setShowPluginInstallationSuggestion NOTIFY showPluginInstallationSuggestionChanged)
    Q_PROPERTY(bool showPluginUpgradeSuggestion READ showPluginUpgradeSuggestion WRITE setShowPluginUpgradeSuggestion
            NOTIFY showPluginUpgradeSuggestionChanged)
    Q_PROPERTY(bool showPluginUpgradeInstallSuggestion READ showPluginUpgradeInstallSuggestion WRITE
            setShowPluginUpgradeInstallSuggestion NOTIFY showPluginUpgradeInstallSuggestionChanged)
    Q_PROPERTY(bool showPluginInstallationSheet READ showPluginInstallationSheet NOTIFY
            showPluginInstallationSheetChanged)
    Q_PROPERTY(bool showStartConfirmation READ showStartConfirmation WRITE setShowStartConfirmation NOTIFY
            showStartConfirmationChanged)
    Q_PROPERTY(bool isInstalling READ isInstalling NOTIFY installStateChanged)
    Q_PROPERTY(QString installError READ installError NOTIFY installStateChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage WRITE setFailureMessage NOTIFY failureMessageChanged)
    Q_PROPERTY(QString addressProblem READ addressProblem NOTIFY addressProblemChanged)

public:
    using Record = Downloading::MediaDownloader::Download;
    using Options = Downloading::MediaDownloader::Options;

    // One running media download: its records and how to stop it.
    struct Run {
        Core::Channel<Record> records;
        std::function<void()> cancel;
    };
    // Starts the media download of `url`; none: the media downloader over
    // the plug-in manager.
    using Starter = std::function<Run(const QUrl& url, const Options& options)>;

    // Whether a newer video plug-in could mend a download that failed for
    // `detail` (the failure in the user's words), so that updating it is
    // worth asking about.
    static bool newerPlugInCouldMend(const QString& detail);

    DownloadController(Main& model, Settings& settings, std::shared_ptr<Downloading::PluginManager> plugIns,
        Starter starter = {}, QObject* parent = nullptr);
    ~DownloadController() override;

    Download& download() const;
    Quillon::Activity& activity() const { return *m_activity; }
    Downloading::PluginManager& pluginManager() const { return *m_plugIns; }

    // Return in the field, "Start", and "Retry" of a failed download.
    void submit() { maybeDownload(false); }
    // Checks the plug-in, then the address, then starts the download. A
    // start while one runs is refused; an address that cannot be fetched
    // is refused with its `addressProblem`.
    void maybeDownload(bool hasFreshPlugin);
    // The bar's inline cancel: stops the running download and marks it
    // cancelled at once.
    void cancel();

    // The dialogs' answers.
    void acceptInstallation(); // "Install"
    void checkForUpdate(); // "Check for update"
    void upgrade(); // "Upgrade"
    void confirmStart(); // "Start" of the link's question

    // The installation sheet: started when it shows, cancelled by its
    // "Cancel" or Escape.
    void startInstallation();
    void cancelInstallation();

    // A link from outside ("<scheme>://open?url=…"): fills the field and
    // asks; ignored while the recording sheet shows or a download runs.
    // Answers whether it was taken.
    bool handleLink(const QUrl& link);
    // An address dropped or pasted on the landing page fills the field;
    // false for anything but http(s) or while a download runs.
    bool fillAddress(const QUrl& address);

    bool showPluginInstallationSuggestion() const { return m_showInstallationSuggestion; }
    void setShowPluginInstallationSuggestion(bool value);
    bool showPluginUpgradeSuggestion() const { return m_showUpgradeSuggestion; }
    void setShowPluginUpgradeSuggestion(bool value);
    bool showPluginUpgradeInstallSuggestion() const { return m_showUpgradeInstallSuggestion; }
    void setShowPluginUpgradeInstallSuggestion(bool value);
    bool showPluginInstallationSheet() const { return m_showInstallationSheet; }
    bool showStartConfirmation() const { return m_showStartConfirmation; }
    void setShowStartConfirmation(bool value);
    bool isInstalling() const { return m_isInstalling; }
    const QString& installError() const { return m_installError; }
    // Why the last download failed when no new plug-in would mend it (it
    // grew too large, the disk is full), to be told instead of offering a
    // plug-in update; the view clears it once told.
    const QString& failureMessage() const { return m_failureMessage; }
    void setFailureMessage(const QString& message);
    // Why the address of the last start was refused, shown under the field
    // until the address changes; empty otherwise.
    const QString& addressProblem() const { return m_addressProblem; }

Q_SIGNALS:
    void showPluginInstallationSuggestionChanged();
    void showPluginUpgradeSuggestionChanged();
    void showPluginUpgradeInstallSuggestionChanged();
    void showPluginInstallationSheetChanged();
    void showStartConfirmationChanged();
    void installStateChanged();
    void failureMessageChanged();
    void addressProblemChanged();
    // A download job was made and opened (tests and the window title).
    void jobOpened();

private:
    void startDownload(const QUrl& url, bool hasFreshPlugin);
    void receive(quint64 generation, const Record& record, bool hasFreshPlugin);
    // `address` and `text` are what the field held at start.
    void finish(quint64 generation, const QUrl& address, const QString& text);
    void maybeNavigate(const QString& path, const QString& title, const QUrl& address);
    void closeInstallationSheet();
    void setAddressProblem(const QString& problem);
    void setInstallState(bool installing, const QString& error);
    static void setFlag(DownloadController* self, bool& flag, bool value, void (DownloadController::*changed)());

    Main& m_model;
    Settings& m_settings;
    std::shared_ptr<Downloading::PluginManager> m_plugIns;
    Starter m_starter;
    Quillon::Activity* m_activity; // a child

    quint64 m_generation = 0;
    std::optional<QString> m_finishedPath;
    QString m_finishedTitle;
    std::shared_ptr<Quillon::Cancellable> m_installTask;
    quint64 m_installGeneration = 0;

    bool m_showInstallationSuggestion = false;
    bool m_showUpgradeSuggestion = false;
    bool m_showUpgradeInstallSuggestion = false;
    bool m_showInstallationSheet = false;
    bool m_showStartConfirmation = false;
    bool m_installationSucceeded = false;
    bool m_isInstalling = false;
    QString m_installError;
    QString m_failureMessage;
    QString m_addressProblem;
};

} // namespace Model
