/*
 * Tells which permission kinds the desktop offers at the moment and words the result for the user.
 * Control sends each question to one shared Probes object, which replaceShared can swap under a
 * mutex while tests run on pool threads. At start the path is neededKinds for the kinds to test,
 * `lacking` for those that fail, and startReason for the sentence, while StartupQuestions keeps
 * the kinds already asked about in the settings. Test results are not cached, so each answer holds
 * only for the moment of its probe.
 */
#include "Features/Permissions/Models/Permissions.h"

#include "Features/Permissions/Models/DesktopProbes.h"
#include "Services/Desktop/DesktopSession.h"

#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace Permissions {

namespace {

// Guards the pointer in installed(), not the probes it points to. The probes run outside the lock,
// so an implementation has to cope with calls from several threads at once.
std::mutex probesMutex;

// The static sits inside the function so that DesktopProbes is built at first use and not during
// static initialisation. It hands out a reference to the shared pointer itself, so the caller must
// hold probesMutex for as long as it uses it.
std::shared_ptr<const Probes>& installed()
{
    static std::shared_ptr<const Probes> probes = std::make_shared<DesktopProbes>();
    return probes;
}

// Returns a copy made under the lock. The copy keeps the probes alive while the caller uses them,
// even if replaceShared installs others in the meantime.
std::shared_ptr<const Probes> current()
{
    const std::lock_guard lock(probesMutex);
    return installed();
}

// What a kind asks of the desktop, as the start's sheet names it.
QString needOf(Kind kind)
{
    switch (kind) {
    case Kind::microphone:
        return QStringLiteral("a microphone source");
    case Kind::screen:
        return QStringLiteral("the monitor source of the sound output");
    case Kind::cgEvents:
        return QStringLiteral("the X server's XTEST extension");
    case Kind::inputMonitoring:
        return QStringLiteral("a global shortcut");
    case Kind::notifications:
        return QStringLiteral("a notification service");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a kind added later.
    return {};
}

} // namespace

std::shared_ptr<const Probes> Probes::replaceShared(std::shared_ptr<const Probes> probes)
{
    const std::lock_guard lock(probesMutex);
    // Copied before the assignment below, so the old probes outlive the swap and the caller can
    // install them again afterwards.
    auto previous = installed();
    // Null brings back the real desktop probes. The installed pointer is therefore never null, and
    // isAllowed() can use it without a check.
    installed() = probes ? std::move(probes) : std::make_shared<DesktopProbes>();
    return previous;
}

bool Control::isAllowed() const
{
    const auto probes = current();
    switch (m_kind) {
    case Kind::microphone:
        return probes->hasMicrophoneSource();
    case Kind::screen:
        return probes->defaultOutputHasMonitor();
    case Kind::cgEvents:
        return probes->hasXTest();
    case Kind::inputMonitoring:
        return probes->givesGlobalShortcuts();
    case Kind::notifications:
        return probes->notificationServiceAnswers();
    }
    return false;
}

bool Control::request() const
{
    // This false comes without running a probe and does not mean that the source is missing.
    // Whoever needs the real state calls isAllowed().
    if (m_kind == Kind::microphone)
        return false;
    return isAllowed();
}

// An empty optional means there is nothing to tell, as when the sound settings were started; a
// string is a message for the user, which MainView shows in a box.
std::optional<QString> Control::openSystemSettings() const
{
    // What the desktop offers is a fact of the session, not a setting: the
    // answer says what is so, and what would change it only where it is
    // missing.
    const bool allowed = isAllowed();
    switch (m_kind) {
    case Kind::microphone:
    case Kind::screen:
        // Starting the settings comes first, whatever the state is. The texts below are used only
        // when no settings application could be started.
        if (current()->openSoundSettings())
            return std::nullopt;
        if (allowed)
            return QStringLiteral("No sound settings application was found. The sound server (PulseAudio or PipeWire) "
                                  "can be set up with a mixer such as pavucontrol.");
        return QStringLiteral("No sound settings application was found. Connect a microphone and check your sound "
                              "server (PulseAudio or PipeWire), for example with pavucontrol.");
    case Kind::cgEvents:
        if (allowed)
            return QStringLiteral("This X11 session offers the XTEST extension, so dictation can paste into other "
                                  "applications. Nothing needs to be changed.");
        return QStringLiteral("Pasting into other applications needs an X11 session (or XWayland) with the XTEST "
                              "extension. Log in to an X11 session to use it.");
    case Kind::inputMonitoring:
        if (allowed)
            return QStringLiteral("This is an X11 session, so Orvanta's shortcuts work while other applications are "
                                  "in front. Nothing needs to be changed.");
        if (isWaylandSession())
            return ShortcutAdvice::bindCommands();
        return QStringLiteral("Shortcuts in other applications need an X11 session. Log in to an X11 session to use "
                              "them, or bind the command \u201Corvanta --dictation=toggle\u201D to a key in your "
                              "desktop's keyboard settings.");
    case Kind::notifications:
        if (allowed)
            return QStringLiteral("The desktop's notification service shows Orvanta's notifications. Nothing needs "
                                  "to be changed.");
        return QStringLiteral("No notification service answers. Start your desktop's notification daemon to see "
                              "Orvanta's notifications.");
    }
    return std::nullopt;
}

// The microphone is added once even when both features need it. Both features on in an X11 session
// give microphone, screen, cgEvents; in a Wayland session the last one is inputMonitoring instead.
QList<Kind> neededKinds(bool dictation, bool meetings, bool waylandSession)
{
    QList<Kind> kinds;
    if (dictation || meetings)
        kinds.append(Kind::microphone);
    if (meetings)
        kinds.append(Kind::screen);
    if (dictation)
        kinds.append(waylandSession ? Kind::inputMonitoring : Kind::cgEvents);
    return kinds;
}

QString startReason(bool dictation, bool meetings, const QList<Kind>& lacking)
{
    const bool microphone = lacking.contains(Kind::microphone);
    // A feature counts as lacking only if it is on and one of its own kinds is missing. A lack
    // tied to neither feature here, such as inputMonitoring alone, leads to the last sentence,
    // which names no feature.
    const bool dictationLacks = dictation && (microphone || lacking.contains(Kind::cgEvents));
    const bool meetingsLacks = meetings && (microphone || lacking.contains(Kind::screen));
    QStringList needs;
    for (const Kind kind : lacking)
        needs << needOf(kind);
    // "a, b and c".
    const QString last = needs.isEmpty() ? QString() : needs.takeLast();
    // takeLast() has removed the last need, so `needs` holds the ones before it. Three needs
    // become "a microphone source, the monitor source of the sound output and the X server's XTEST
    // extension"; a single one stands alone. With nothing lacking the text is empty and the
    // sentence has a gap, so call this with at least one kind.
    const QString needed = needs.isEmpty() ? last : needs.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    if (dictationLacks && meetingsLacks)
        return QStringLiteral("Dictation (on by default) and recording meetings are on and need %1, which this desktop "
                              "does not offer yet. Features you do not use can be turned off in the settings.")
            .arg(needed);
    if (dictationLacks)
        return QStringLiteral("Dictation is on by default and needs %1, which this desktop does not offer yet. If you "
                              "do not use dictation, you can turn it off in the settings.")
            .arg(needed);
    if (meetingsLacks)
        return QStringLiteral("Recording meetings is on and needs %1, which this desktop does not offer yet. If you do "
                              "not record meetings, you can turn it off in the settings.")
            .arg(needed);
    return QStringLiteral("Orvanta needs %1, which this desktop does not offer yet.").arg(needed);
}

QFuture<QList<Kind>> lacking(const QList<Kind>& kinds)
{
    // The list is captured by value because the task can still be running after the caller's list
    // is gone.
    return QtConcurrent::run([kinds] {
        QList<Kind> missing;
        for (const Kind kind : kinds) {
            if (!Control(kind).isAllowed())
                missing.append(kind);
        }
        return missing;
    });
}

// StartupQuestions writes these words to the settings, joined by commas. Renaming one makes its
// kind count as not yet asked, and a word must not contain a comma itself.
QString rawValue(Kind kind)
{
    switch (kind) {
    case Kind::microphone:
        return QStringLiteral("microphone");
    case Kind::screen:
        return QStringLiteral("screen");
    case Kind::cgEvents:
        return QStringLiteral("cgEvents");
    case Kind::inputMonitoring:
        return QStringLiteral("inputMonitoring");
    case Kind::notifications:
        return QStringLiteral("notifications");
    }
    return QString();
}

StartupQuestions::StartupQuestions(SettingsStore& store)
    : m_asked(store, QStringLiteral("permissions.askedAtStart"), QString())
{
}

QList<Kind> StartupQuestions::unasked(const QList<Kind>& needed) const
{
    const QStringList asked = m_asked.get().split(u',', Qt::SkipEmptyParts);
    QList<Kind> kinds;
    for (const Kind kind : needed) {
        if (!asked.contains(rawValue(kind)))
            kinds.append(kind);
    }
    return kinds;
}

// Only adds to the stored list: with "microphone" stored, marking microphone and screen gives
// "microphone,screen". Entries that match no kind stay as they are.
void StartupQuestions::markAsked(const QList<Kind>& kinds)
{
    // Without SkipEmptyParts an empty stored text would split into one empty entry, which would be
    // written back as a leading comma.
    QStringList asked = m_asked.get().split(u',', Qt::SkipEmptyParts);
    for (const Kind kind : kinds) {
        if (!asked.contains(rawValue(kind)))
            asked.append(rawValue(kind));
    }
    m_asked.set(asked.join(u','));
}

bool isAllowedNow(const QList<Kind>& kinds)
{
    bool allowed = true;
    // The test stands to the left of && so that it runs even after an earlier kind has failed; the
    // other way round, the first failure would skip the rest.
    for (const Kind kind : kinds)
        allowed = Control(kind).isAllowed() && allowed;
    return allowed;
}

QFuture<bool> isAllowed(const QList<Kind>& kinds)
{
    return QtConcurrent::run([kinds] { return isAllowedNow(kinds); });
}

void Model::setPermissionsSheetShown(bool shown)
{
    // Setting the same value again is silent, so listeners hear only real changes.
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT permissionsSheetShownChanged(shown);
}

} // namespace Permissions
