#pragma once

#include "Utilities/Persistence/StoredValue.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// What the desktop allows the features that need more than a window: the
// microphone, the sound of other applications, typing into other
// applications, shortcuts while others are in front, and notifications.
// Nothing here prompts the user: a test reads the desktop's state, and a
// request reads it again.
namespace Permissions {

enum class Kind { microphone, screen, cgEvents, inputMonitoring, notifications };

// The desktop facts behind each permission; the application installs the
// real ones, tests fakes. Called from any thread.
class Probes {
public:
    virtual ~Probes() = default;
    // The sound server lists a capture source that is not a monitor.
    virtual bool hasMicrophoneSource() const = 0;
    // The default output has a monitor source (its sound can be recorded).
    virtual bool defaultOutputHasMonitor() const = 0;
    // An X11 display (XWayland included) is reachable.
    virtual bool hasX11() const = 0;
    // The X11 display offers XTEST, which types into other applications.
    virtual bool hasXTest() const = 0;
    // The desktop gives applications global shortcuts: X11's key grabs in
    // an X11 session; in a Wayland session only its portal's shortcuts,
    // since grabs on XWayland miss the desktop's own windows.
    virtual bool givesGlobalShortcuts() const { return hasX11(); }
    // A notification service answers on the session bus.
    virtual bool notificationServiceAnswers() const = 0;
    // Starts the desktop's sound settings; false when none is installed.
    virtual bool openSoundSettings() const = 0;

    // Installs `probes` (at start-up, fakes in tests); answers the previous.
    static std::shared_ptr<const Probes> replaceShared(std::shared_ptr<const Probes> probes);
};

// One permission's test, request and settings.
class Control {
public:
    explicit Control(Kind kind)
        : m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    bool canRequest() const { return true; }
    // Reads the desktop's state; never prompts.
    bool isAllowed() const;
    // Nothing can be granted from here: reads again. The microphone answers
    // false at once, as its answer only shows at the next read.
    bool request() const;
    // Opens where the user can change it: the sound settings for the
    // microphone and system audio. Where there is no such place, answers
    // what the user must do instead, or that nothing needs doing when the
    // desktop already offers it.
    std::optional<QString> openSystemSettings() const;

private:
    Kind m_kind;
};

// What the features the user turned on need of this desktop, in the order
// the onboarding lists them: dictation needs a microphone source and XTEST
// to type its text; recording meetings a microphone source and the output's
// monitor source for the other side's sound. Shortcuts in other applications
// (an X11 session) and notifications are facts of the session that asking
// cannot change: the settings' permissions page shows them, the start never.
// In a Wayland session (`waylandSession`) dictation only copies its text, so
// it needs no XTEST, and without the desktop's shortcuts the user binds
// its command to a key: the start tells that once, as the shortcut it lacks.
QList<Kind> neededKinds(bool dictation, bool meetings, bool waylandSession = false);

// The line under the start's welcome: which of the features that are on
// (dictation, on by default; recording meetings) need which of `lacking`,
// and that a feature not used can be turned off instead.
QString startReason(bool dictation, bool meetings, const QList<Kind>& lacking);

// The kinds of `kinds` the desktop does not offer now, in order; every test
// runs off the main thread.
QFuture<QList<Kind>> lacking(const QList<Kind>& kinds);

// "microphone", "screen", "cgEvents", "inputMonitoring", "notifications".
QString rawValue(Kind kind);

// Whether every kind of `kinds` is allowed; every test runs, one after the
// other, off the main thread. An empty list is allowed.
QFuture<bool> isAllowed(const QList<Kind>& kinds);
bool isAllowedNow(const QList<Kind>& kinds);

// The kinds the start asked about already, kept under
// "permissions.askedAtStart", so each lack is asked about once and not at
// every start or show of the window.
class StartupQuestions {
public:
    explicit StartupQuestions(SettingsStore& store);

    // `needed` without the kinds asked about before, in order.
    QList<Kind> unasked(const QList<Kind>& needed) const;
    void markAsked(const QList<Kind>& kinds);

private:
    StoredValue<QString> m_asked;
};

// Whether the onboarding is up as a sheet of the main window. Main thread.
class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool PermissionsSheetShown READ permissionsSheetShown WRITE setPermissionsSheetShown NOTIFY
            permissionsSheetShownChanged)

public:
    using QObject::QObject;

    bool permissionsSheetShown() const { return m_shown; }
    void setPermissionsSheetShown(bool shown);

Q_SIGNALS:
    void permissionsSheetShownChanged(bool shown);

private:
    bool m_shown = false;
};

} // namespace Permissions
