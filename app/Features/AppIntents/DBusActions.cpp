#include "Features/AppIntents/DBusActions.h"

#include "Services/Desktop/ApplicationBusName.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace AppIntents {

namespace {
Q_LOGGING_CATEGORY(lcDBusActions, "orvanta.AppIntents")
} // namespace

DBusActions::DBusActions(Hub& hub, std::function<bool()> canRecord, QObject* parent)
    : QObject(parent)
    , m_hub(hub)
    , m_canRecord(std::move(canRecord))
{
}

DBusActions::~DBusActions()
{
    withdraw();
}

QString DBusActions::serviceName(const QString& dataFolder, bool relocated)
{
    return ApplicationBusName::forDataFolder(dataFolder, relocated);
}

QString DBusActions::serviceName()
{
    return ApplicationBusName::current();
}

std::optional<QString> DBusActions::openableFile(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    const QFileInfo target(canonical);
    if (target.isFile() || (target.isDir() && target.suffix() == QLatin1String("ov")))
        return canonical;
    return std::nullopt;
}

QString DBusActions::errorName(Outcome::Kind kind)
{
    switch (kind) {
    case Outcome::Kind::done:
        return {};
    case Outcome::Kind::notAvailable:
        return notAvailableError;
    case Outcome::Kind::invalidArgument:
        return invalidArgumentError;
    case Outcome::Kind::invalidState:
        return invalidStateError;
    case Outcome::Kind::failed:
        return failedError;
    }
    return failedError;
}

QFuture<Outcome> DBusActions::perform(Action action, const QString& path)
{
    if (action != Action::transcribeFile) {
        if (!m_canRecord || !m_canRecord())
            return QtFuture::makeReadyFuture(Outcome{Outcome::Kind::notAvailable, Actions::recordingUnavailable});
        return m_hub.post(action);
    }
    const std::optional<QString> file = openableFile(path);
    if (!file)
        return QtFuture::makeReadyFuture(Outcome{Outcome::Kind::invalidArgument, refusedFile(path).value_or(path)});
    return m_hub.post(action, QUrl::fromLocalFile(*file));
}

std::optional<QString> DBusActions::refusedFile(const QString& path)
{
    if (openableFile(path))
        return std::nullopt;
    const QString name = QFileInfo(path).fileName();
    const QString named = name.isEmpty() ? path : name;
    // A folder is no file to transcribe, but it is there.
    const bool folder = QDir::isAbsolutePath(path) && QFileInfo(path).isDir();
    return (folder ? QStringLiteral("Is a folder, not a file: ") : QStringLiteral("No such file: ")) + named;
}

bool DBusActions::publish(QDBusConnection bus, const QString& name)
{
    if (!bus.isConnected()) {
        qCWarning(lcDBusActions,
            "No session bus (%s): other programs and the desktop cannot ask Orvanta to record or transcribe",
            qUtf8Printable(bus.lastError().message()));
        return false;
    }
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) {
        qCWarning(lcDBusActions, "Cannot offer the actions at %s on the session bus", qUtf8Printable(objectPath));
        return false;
    }
    if (!bus.registerService(name)) {
        qCWarning(lcDBusActions, "Cannot own %s on the session bus: %s", qUtf8Printable(name),
            qUtf8Printable(bus.lastError().message()));
        bus.unregisterObject(objectPath);
        return false;
    }
    m_bus = bus;
    m_name = name;
    return true;
}

void DBusActions::withdraw()
{
    if (!m_bus)
        return;
    m_bus->unregisterService(m_name);
    m_bus->unregisterObject(objectPath);
    m_bus.reset();
    m_name.clear();
}

QString DBusActions::answer(QFuture<Outcome> outcome)
{
    if (!calledFromDBus())
        return {};
    const auto reply = [](const QDBusMessage& call, const Outcome& outcome) {
        return outcome.refused() ? call.createErrorReply(errorName(outcome.kind), outcome.text)
                                 : call.createReply(outcome.text);
    };
    if (outcome.isFinished() && outcome.resultCount() > 0) {
        const Outcome told = outcome.result();
        if (told.refused())
            sendErrorReply(errorName(told.kind), told.text);
        return told.text;
    }
    // The caller waits while the work runs; the bus keeps the call open.
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    outcome.then(this, [call, bus, reply](const Outcome& outcome) mutable { bus.send(reply(call, outcome)); })
        .onCanceled(this, [call, bus, reply]() mutable {
            bus.send(
                reply(call, {Outcome::Kind::failed, QStringLiteral("Orvanta quit before it could carry this out")}));
        });
    return {};
}

QString DBusActions::StartRecording()
{
    return answer(perform(Action::startRecording));
}

QString DBusActions::StopRecording()
{
    return answer(perform(Action::stopRecording));
}

QString DBusActions::TranscribeFile(const QString& path)
{
    return answer(perform(Action::transcribeFile, path));
}

} // namespace AppIntents
