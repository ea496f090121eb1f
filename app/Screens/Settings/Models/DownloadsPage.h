#pragma once

#include "Quillon/Activity.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace Downloading {
class PluginManager;
}

namespace SettingsSections {
class General;
}

// The download preferences of the Downloads settings page.
namespace DownloadPreferences {

// The best-quality switch is on only while video downloads are preferred
// and "best" is stored, and can be changed only while they are preferred.
bool bestQualityShown(const SettingsSections::General& general);
bool bestQualityEnabled(const SettingsSections::General& general);
// Stores "best" or "good", never an empty text.
void setBestQuality(SettingsSections::General& general, bool on);

// The position of the stored audio-track language among
// `AudioLanguageOption::allCases()`; a text that is none of their codes
// shows as "Default" (position 0).
int languageIndex(const SettingsSections::General& general);
// Stores the code of the language at `index`; an index outside the list
// stores nothing.
void chooseLanguage(SettingsSections::General& general, int index);

} // namespace DownloadPreferences

// The plug-in row of the Downloads page: what it shows and the install,
// update, delete and cancel flows over the plug-in manager. Its state lasts
// while the page is on screen. Main thread only.
//
// Each operation runs on an activity and a generation of its own: when a
// cancelled operation ends late, after a newer one started, its ending steps
// are dropped, so it cannot touch the newer one's progress, task or
// identity. An update check's answer is dropped likewise when a newer check
// started or the plug-in is gone.
class PluginSection : public QObject {
    Q_OBJECT

public:
    enum class RowState { busy, notInstalled, installed, updateAvailable };

    explicit PluginSection(std::shared_ptr<Downloading::PluginManager> manager, QObject* parent = nullptr);
    ~PluginSection() override;

    Downloading::PluginManager& manager() const { return *m_manager; }

    // Worked out afresh from the activity, the disk and the last check.
    RowState rowState() const;
    // "Video Downloader", with the installed version's date in brackets
    // when the version is positive.
    QString title(const QLocale& locale = QLocale()) const;
    static QString title(qint64 version, const QLocale& locale);
    // The installed size in decimal units ("12.3 MB"); none when unknown.
    std::optional<QString> sizeText(const QLocale& locale = QLocale()) const;
    // The row's second line: which program runs and its version, then the
    // installed plug-in's size ("yt-dlp 2024.12.13, 3.1 MB", "The system's
    // yt-dlp 2023.03.04"); none while no program is usable.
    std::optional<QString> detailText(const QLocale& locale = QLocale()) const;
    // The installed plug-in can be deleted here: not the system's own.
    bool canDelete() const;
    // The "NEW VERSION" badge shows.
    bool showsNewVersionBadge() const;
    // "42%": the busy row's percentage.
    QString percentageText() const;

    // The activity of the latest install, update or delete.
    Quillon::Activity& activity() const { return *m_activity; }
    qint64 refreshToken() const { return m_refreshToken; }
    bool isUpdateAvailable() const { return m_updateAvailable; }
    // An install, update or delete is held (and can be cancelled).
    bool holdsTask() const { return m_task != nullptr; }

    // Download and Update: installs when absent, upgrades when a newer
    // version is published.
    void startPluginUpdate();
    // The confirmed delete.
    void startPluginDelete();
    // The busy row's Cancel.
    void cancelPluginOperation();
    // Asks whether a newer version is published, on an activity of its own;
    // does nothing while the plug-in is absent. Run on each show of the
    // group and after each change of the refresh token.
    void checkForPluginUpdate();

Q_SIGNALS:
    // The group is to be read again: presence, title, size.
    void refreshTokenChanged();
    // Something the row's state depends on changed.
    void rowChanged();
    void progressChanged();

private:
    struct Operation;

    std::shared_ptr<Operation> beginOperation();
    bool isCurrent(const Operation& operation) const;
    void installOrUpgradeEnded(const std::shared_ptr<Operation>& operation, std::exception_ptr error);
    void finish(const Operation& operation, bool wasUpdate);
    void changeRefreshToken();

    std::shared_ptr<Downloading::PluginManager> m_manager;
    QPointer<Quillon::Activity> m_activity;
    std::shared_ptr<Operation> m_task;
    quint64 m_generation = 0;
    quint64 m_checkGeneration = 0;
    qint64 m_refreshToken = 0;
    bool m_updateAvailable = false;
};
