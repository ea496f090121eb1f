#pragma once

#include "Sonari/VoiceLanguage.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class AppInfo;
class Settings;
class UpdateManager;

namespace Model {

// What the landing page shows and does beside its buttons: the titles of
// its speech-model and input-language menus, which follow the settings
// wherever they change, the entries of its help menu and the update notice.
// Main thread.
class LandingPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString voiceModelTitle READ voiceModelTitle NOTIFY voiceModelTitleChanged)
    Q_PROPERTY(QString languageTitle READ languageTitle NOTIFY languageTitleChanged)

public:
    struct HelpEntry {
        QString title;
        QUrl url;
        QString signal;
    };

    // Opens a web address in the user's browser; tests install a fake.
    using WebOpener = std::function<void(const QUrl&)>;

    explicit LandingPage(Settings& settings, QObject* parent = nullptr);
    ~LandingPage() override;

    // The active speech model's name.
    QString voiceModelTitle() const;
    // Why the active model cannot transcribe yet (not downloaded, and what
    // to install or download instead); nothing when it can. Told by
    // `voiceModelTitleChanged`.
    std::optional<QString> voiceModelNote() const;
    // The input language's flag, a space and its name ("🌐 Auto").
    QString languageTitle() const;
    static QString languageTitle(Sonari::VoiceLanguage language);

    // The help menu's four entries, in order, over the application's
    // information entries (a missing or unusable one gives the fallback
    // address).
    static QList<HelpEntry> helpEntries(const AppInfo& info);
    // Opens the entry's address (web addresses only), then sends its signal.
    static void openHelp(const HelpEntry& entry);
    // Starts the user's update check, then sends the notice's signal (also
    // when no check could start).
    static void pressUpdateNotice(UpdateManager& updates);

    static WebOpener setWebOpener(WebOpener opener);

Q_SIGNALS:
    void voiceModelTitleChanged();
    void languageTitleChanged();

private:
    void followSections();
    void followModels();

    Settings& m_settings;
    QList<QMetaObject::Connection> m_sectionConnections;
    QList<QMetaObject::Connection> m_modelConnections;
};

} // namespace Model
