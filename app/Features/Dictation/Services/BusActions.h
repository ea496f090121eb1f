#pragma once

#include <QObject>
#include <QString>

#include <chrono>

namespace Dictation {

class Service;

// Dictation's actions on the session bus, for desktops where the
// application cannot grab keys (a Wayland session): the user binds
// `orvanta --dictation=toggle` in the desktop's keyboard settings. Object
// "/ltd/tamsel/orvanta/Dictation", interface "ltd.tamsel.orvanta.Dictation",
// on the application's bus name. Main thread.
class BusActions final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ltd.tamsel.orvanta.Dictation")
public:
    static inline const QString objectPath = QStringLiteral("/ltd/tamsel/orvanta/Dictation");
    static inline const QString interfaceName = QStringLiteral("ltd.tamsel.orvanta.Dictation");

    explicit BusActions(Service& service, QObject* parent = nullptr);
    ~BusActions() override;

    // Offers the actions on the session bus, under the application's bus
    // name (claimed with its other actions); false, with a log line, when
    // there is no session bus.
    bool publish();

    // The application's bus name, one per data folder.
    static QString busName();

    // What `orvanta --dictation=<action>` does: calls the running
    // application, waiting up to `timeout` for its answer. Answers the exit
    // status; tells the user on stderr.
    static int call(const QString& action, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Whether `action` dictates, so that a command asking for it starts the
    // application when none runs (a desktop shortcut bound to it works
    // after the window was closed, or before the first start).
    static bool dictates(const QString& action);

public Q_SLOTS:
    void Toggle();
    void Start();
    void Finish();
    void ShowHistory();

private:
    Service& m_service;
    bool m_published = false;
};

} // namespace Dictation
