#include "Features/AppIntents/CommandLine.h"

#include "Features/AppIntents/DBusActions.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QUrl>

namespace AppIntents::CommandLine {

namespace {

const QString transcribeOption = QStringLiteral("--transcribe");

QString absolutePath(const QString& file, const QString& workingDirectory)
{
    const QUrl url(file);
    if (url.isLocalFile())
        return QDir::cleanPath(url.toLocalFile());
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(file));
}

QString methodOf(Action action)
{
    switch (action) {
    case Action::startRecording:
        return QStringLiteral("StartRecording");
    case Action::stopRecording:
        return QStringLiteral("StopRecording");
    case Action::transcribeFile:
        return QStringLiteral("TranscribeFile");
    }
    return {};
}

} // namespace

Parsed parse(const QStringList& arguments, const QString& workingDirectory)
{
    Parsed parsed;
    const auto take = [&](Request request) {
        if (parsed.request && parsed.error.isEmpty())
            parsed.error = QStringLiteral("Give one action at a time.");
        parsed.request = std::move(request);
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            parsed.help = true;
        } else if (argument == QLatin1String("--start-recording")) {
            take({Action::startRecording, {}});
        } else if (argument == QLatin1String("--stop-recording")) {
            take({Action::stopRecording, {}});
        } else if (argument == transcribeOption || argument.startsWith(transcribeOption + u'=')) {
            QString file;
            if (argument == transcribeOption) {
                if (i + 1 < arguments.size())
                    file = arguments.at(++i);
            } else {
                file = argument.mid(transcribeOption.size() + 1);
            }
            if (file.isEmpty()) {
                if (parsed.error.isEmpty())
                    parsed.error = QStringLiteral("--transcribe needs the file to transcribe.");
                continue;
            }
            take({Action::transcribeFile, absolutePath(file, workingDirectory)});
        } else {
            parsed.rest.append(argument);
        }
    }
    return parsed;
}

QString usage()
{
    const auto line = [](const char* option, Action action) {
        return QStringLiteral("  %1%2\n").arg(QString::fromLatin1(option), -22).arg(Actions::title(action));
    };
    return QStringLiteral("Usage: orvanta [FILE | orvanta: link]...\n"
                          "       orvanta --start-recording | --stop-recording | --transcribe FILE\n"
                          "\n"
                          "Opens audio and video files, document packages and orvanta: links, or asks the running\n"
                          "Orvanta (started when none runs) to carry out one action:\n")
        + line("--start-recording", Action::startRecording) + line("--stop-recording", Action::stopRecording)
        + line("--transcribe FILE", Action::transcribeFile) + QStringLiteral("  %1Show this help\n").arg(
            QStringLiteral("-h, --help"), -22);
}

Outcome call(QDBusConnection bus, const QString& service, const Request& request, std::chrono::milliseconds wait)
{
    if (!bus.isConnected())
        return {1, QStringLiteral("Orvanta cannot be reached without a session bus: ") + bus.lastError().message()};
    // A start that holds the instance lock takes its bus name a moment later.
    const QDeadlineTimer deadline(wait);
    while (!bus.interface()->isServiceRegistered(service)) {
        if (deadline.hasExpired())
            return {1, QStringLiteral("Orvanta is running but does not answer. Try again in a moment.")};
        QThread::msleep(100);
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, DBusActions::objectPath, DBusActions::interfaceName, methodOf(request.action));
    if (request.action == Action::transcribeFile)
        message << request.path;
    const QDBusMessage reply = bus.call(message, QDBus::Block, 30'000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {1, reply.errorMessage()};
    return {0, reply.arguments().value(0).toString()};
}

} // namespace AppIntents::CommandLine
