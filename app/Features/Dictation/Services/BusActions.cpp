#include "Features/Dictation/Services/BusActions.h"

#include "Features/Dictation/Services/Service.h"
#include "Services/Desktop/ApplicationBusName.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>

#include <cstdio>

Q_LOGGING_CATEGORY(lcDictationBus, "Dictation")

namespace Dictation {

BusActions::BusActions(Service& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
{
}

BusActions::~BusActions()
{
    if (!m_published)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath);
}

QString BusActions::busName()
{
    return ApplicationBusName::current();
}

bool BusActions::publish()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcDictationBus, "No session bus: dictation cannot be started from the command line");
        return false;
    }
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) {
        qCWarning(lcDictationBus, "Unable to offer dictation on the session bus");
        return false;
    }
    m_published = true;
    return true;
}

bool BusActions::dictates(const QString& action)
{
    return action == QLatin1String("toggle") || action == QLatin1String("start");
}

int BusActions::call(const QString& action, std::chrono::milliseconds timeout)
{
    static const QHash<QString, QString> methods{{QStringLiteral("toggle"), QStringLiteral("Toggle")},
        {QStringLiteral("start"), QStringLiteral("Start")}, {QStringLiteral("finish"), QStringLiteral("Finish")},
        {QStringLiteral("history"), QStringLiteral("ShowHistory")}};
    const QString method = methods.value(action);
    if (method.isEmpty()) {
        std::fputs("Use --dictation=toggle, start, finish or history.\n", stderr);
        return 2;
    }
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(busName(), objectPath, interfaceName, method), QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fputs("Orvanta is not running\n", stderr);
        return 1;
    }
    return 0;
}

void BusActions::Toggle()
{
    m_service.toggle();
}

void BusActions::Start()
{
    m_service.startRecording();
}

void BusActions::Finish()
{
    m_service.finishRecording();
}

void BusActions::ShowHistory()
{
    m_service.historyRequested();
}

} // namespace Dictation
