#include "Features/AppIntents/CommandLine.h"

#include "Features/AppIntents/DBusActions.h"
#include "Utilities/LogCollector/AppLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QUrl>

namespace AppIntents::CommandLine {

namespace {

const QString transcribeOption = QStringLiteral("--transcribe");

// The options the toolkit reads from the command line itself (its
// platform, window system and style), each given with one dash or two,
// and whether the next argument is its value.
struct ToolkitOption {
    QLatin1StringView name;
    bool takesValue;
};
constexpr ToolkitOption toolkitOptions[] = {{QLatin1StringView("platform"), true},
    {QLatin1StringView("platformpluginpath"), true}, {QLatin1StringView("platformtheme"), true},
    {QLatin1StringView("plugin"), true}, {QLatin1StringView("qwindowgeometry"), true},
    {QLatin1StringView("qwindowicon"), true}, {QLatin1StringView("qwindowtitle"), true},
    {QLatin1StringView("session"), true}, {QLatin1StringView("display"), true}, {QLatin1StringView("geometry"), true},
    {QLatin1StringView("title"), true}, {QLatin1StringView("name"), true}, {QLatin1StringView("icon"), true},
    {QLatin1StringView("visual"), true}, {QLatin1StringView("style"), true}, {QLatin1StringView("stylesheet"), true},
    {QLatin1StringView("qmljsdebugger"), true}, {QLatin1StringView("reverse"), false},
    {QLatin1StringView("widgetcount"), false}, {QLatin1StringView("nograb"), false},
    {QLatin1StringView("dograb"), false}, {QLatin1StringView("sync"), false},
    {QLatin1StringView("testability"), false}};
// Everything after it is the web engine's.
const QString webEngineArguments = QStringLiteral("--webEngineArgs");

// The toolkit's option that `argument` names; nothing for any other.
const ToolkitOption* toolkitOption(const QString& argument)
{
    QStringView name(argument);
    if (name.startsWith(u"--"))
        name = name.mid(2);
    else if (name.startsWith(u'-'))
        name = name.mid(1);
    else
        return nullptr;
    name = name.left(name.indexOf(u'='));
    for (const ToolkitOption& option : toolkitOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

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
        } else if (argument == backgroundOption) {
            parsed.background = true;
        } else if (argument == QLatin1String("--")) {
            parsed.rest.append(arguments.mid(i + 1));
            break;
        } else if (argument == webEngineArguments) {
            parsed.toolkitOptions.append(arguments.mid(i));
            break;
        } else if (const ToolkitOption* option = toolkitOption(argument)) {
            parsed.toolkitOptions.append(argument);
            if (option->takesValue && !argument.contains(u'=') && i + 1 < arguments.size())
                parsed.toolkitOptions.append(arguments.at(++i));
        } else if (argument.size() > 1 && argument.startsWith(u'-')) {
            if (parsed.error.isEmpty())
                parsed.error = QStringLiteral("Unknown option: ") + argument;
        } else {
            parsed.rest.append(argument);
        }
    }
    // An action is one request of the running application, which is handed
    // nothing else.
    if (parsed.error.isEmpty() && parsed.request && !parsed.rest.isEmpty())
        parsed.error = QStringLiteral("An action takes no files or links beside it: ") + parsed.rest.first();
    return parsed;
}

QString usage()
{
    const auto line = [](const char* option, Action action) {
        return QStringLiteral("  %1%2\n").arg(QString::fromLatin1(option), -22).arg(Actions::title(action));
    };
    const auto dictation = [](const char* option, const char* what) {
        return QStringLiteral("  %1%2\n").arg(QString::fromLatin1(option), -22).arg(QString::fromLatin1(what));
    };
    return QStringLiteral("Usage: orvanta [FILE | orvanta: link]...\n"
                          "       orvanta --start-recording | --stop-recording | --transcribe FILE\n"
                          "       orvanta --dictation=toggle | start | finish | history\n"
                          "\n"
                          "Opens audio and video files, document packages and orvanta: links, or asks the running\n"
                          "Orvanta (started when none runs) to carry out one action:\n")
        + line("--start-recording", Action::startRecording) + line("--stop-recording", Action::stopRecording)
        + line("--transcribe FILE", Action::transcribeFile)
        + dictation("--dictation=toggle", "Start dictating, or finish and deliver the text")
        + dictation("--dictation=start", "Start dictating")
        + dictation("--dictation=finish", "Finish dictating and deliver the text")
        + dictation("--dictation=history", "Show the dictation history")
        + QStringLiteral("  %1Show this help\n").arg(QStringLiteral("-h, --help"), -22)
        + QStringLiteral("\nBind the --dictation= commands to keys in the desktop's keyboard settings where it gives\n"
                         "applications no global shortcut.\n")
        + QStringLiteral("\nAn action prints Orvanta's answer and exits with 0 when it was carried out, 1 when it was\n"
                         "refused or failed (the answer says why), and 2 when the command line cannot be followed.\n");
}

std::optional<Outcome> answerWithoutApplication(const Request& request)
{
    switch (request.action) {
    case Action::stopRecording:
        return Outcome{1, QStringLiteral("Orvanta is not running")};
    case Action::transcribeFile:
        if (const std::optional<QString> refused = DBusActions::refusedFile(request.path))
            return Outcome{1, *refused};
        return std::nullopt;
    case Action::startRecording:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Outcome> waitUntilOffered(QDBusConnection bus, const QString& service, std::chrono::milliseconds wait,
    const std::function<bool()>& starting)
{
    if (!bus.isConnected())
        return Outcome{
            1, QStringLiteral("Orvanta cannot be reached without a session bus: ") + bus.lastError().message()};
    // A start that holds the instance lock takes its bus name a moment later.
    const QDeadlineTimer deadline(wait);
    while (!bus.interface()->isServiceRegistered(service)) {
        if (starting && !starting())
            return Outcome{1,
                QStringLiteral("Orvanta ended before it could carry this out; its log in %1 tells why.")
                    .arg(QDir::toNativeSeparators(AppLog::directory()))};
        if (deadline.hasExpired())
            return Outcome{1, QStringLiteral("Orvanta is running but does not answer. Try again in a moment.")};
        QThread::msleep(100);
    }
    return std::nullopt;
}

Outcome call(QDBusConnection bus, const QString& service, const Request& request, std::chrono::milliseconds wait,
    const std::function<bool()>& starting)
{
    if (const std::optional<Outcome> unreachable = waitUntilOffered(bus, service, wait, starting))
        return *unreachable;
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, DBusActions::objectPath, DBusActions::interfaceName, methodOf(request.action));
    if (request.action == Action::transcribeFile)
        message << request.path;
    // The answer comes once the request is carried out: a recording has
    // started, a file has become a job.
    const QDBusMessage reply = bus.call(message, QDBus::Block, 120'000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {1, reply.errorMessage()};
    return {0, reply.arguments().value(0).toString()};
}

} // namespace AppIntents::CommandLine
