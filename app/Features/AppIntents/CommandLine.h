#pragma once

#include "Features/AppIntents/Actions.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// The actions on the command line: `orvanta --start-recording`,
// `--stop-recording` and `--transcribe FILE` ask the running application,
// or the one they start as a process of its own, to carry them out.
namespace AppIntents::CommandLine {

struct Request {
    Action action = Action::startRecording;
    // Transcribe: the file, made absolute against the caller's folder.
    QString path;
};

struct Parsed {
    std::optional<Request> request;
    bool help = false;
    // Why the arguments cannot be followed (an option nobody knows, an
    // action with files beside it); empty when they can.
    QString error;
    // The files and links to open: every argument that is no option, and
    // all after "--".
    QStringList rest;
    // The toolkit's own options ("-platform xcb", "-style=fusion"), as given.
    QStringList toolkitOptions;
    // Started by a command that needs the application running but shows it
    // nothing (dictation bound to a desktop shortcut): no window opens.
    bool background = false;
};

// The option of such a start.
inline const QString backgroundOption = QStringLiteral("--background");

Parsed parse(const QStringList& arguments, const QString& workingDirectory);

// What `orvanta --help` prints: the actions by their titles.
QString usage();

struct Outcome {
    int exitCode = 0;
    QString text;
};

// The answer to `request` when no Orvanta runs, where it is known without
// starting one: a stop finds no recording ("Orvanta is not running"), a
// file that is not there or a folder is refused as the application would
// refuse it; each with exit code 1. Nothing for a request that needs the
// application.
std::optional<Outcome> answerWithoutApplication(const Request& request);

// Waits up to `wait` for the application that is to own `service` on `bus`
// to take it; nothing once it has, otherwise why it cannot be asked, with
// exit code 1. `starting`, when given, tells whether the start being waited
// for still runs: one that ended is not waited for.
std::optional<Outcome> waitUntilOffered(QDBusConnection bus, const QString& service, std::chrono::milliseconds wait,
    const std::function<bool()>& starting = {});

// Asks the application that owns `service` on `bus`, waiting up to `wait`
// for a start still on its way to take the name, and as long as the
// request takes to be carried out. The method's answer with exit code 0,
// or its error's text with 1. `starting` as for `waitUntilOffered`.
Outcome call(QDBusConnection bus, const QString& service, const Request& request,
    std::chrono::milliseconds wait = std::chrono::seconds(15), const std::function<bool()>& starting = {});

} // namespace AppIntents::CommandLine
