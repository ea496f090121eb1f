#pragma once

#include "Features/AppIntents/Actions.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace AppIntents {

// The actions as methods of the running application on the session bus,
// which admits only the user's own processes. A request whose arguments
// hold is handed to the hub, and its caller is answered once the hub tells
// what became of it: the text when it was carried out, else a D-Bus error
// with the reason. Main thread.
class DBusActions : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ltd.tamsel.orvanta.Actions")

public:
    static inline const QString objectPath = QStringLiteral("/ltd/tamsel/orvanta/Actions");
    static inline const QString interfaceName = QStringLiteral("ltd.tamsel.orvanta.Actions");
    static inline const QString notAvailableError = QStringLiteral("ltd.tamsel.orvanta.Error.NotAvailable");
    static inline const QString invalidArgumentError = QStringLiteral("ltd.tamsel.orvanta.Error.InvalidArgument");
    static inline const QString invalidStateError = QStringLiteral("ltd.tamsel.orvanta.Error.InvalidState");
    static inline const QString failedError = QStringLiteral("ltd.tamsel.orvanta.Error.Failed");

    // The D-Bus error a refused outcome is answered with; empty for one
    // carried out.
    static QString errorName(Outcome::Kind kind);

    // `canRecord` tells whether a recorder is installed.
    DBusActions(Hub& hub, std::function<bool()> canRecord, QObject* parent = nullptr);
    ~DBusActions() override;

    // The bus name of the application whose data live in `dataFolder`:
    // "ltd.tamsel.orvanta", or with a relocated home one name per home, as
    // each home is its own instance.
    static QString serviceName(const QString& dataFolder, bool relocated);
    // The same for this process's data folder.
    static QString serviceName();

    // The absolute, canonical path of a file the application can open (a
    // regular file or a ".ov" package); nothing for anything else.
    static std::optional<QString> openableFile(const QString& path);
    // Why `path` cannot be transcribed ("No such file: NAME", "Is a folder,
    // not a file: NAME"); nothing for a file the application can open.
    static std::optional<QString> refusedFile(const QString& path);

    // Checks one request and hands it to the hub; `path` is the file of a
    // transcribe request. Completes with what became of it.
    QFuture<Outcome> perform(Action action, const QString& path = {});

    // Puts the methods on `bus` under `name`; false (logged) when the bus is
    // not there or the name is taken.
    bool publish(QDBusConnection bus, const QString& name);
    // Takes them off again; nothing when not published.
    void withdraw();

public Q_SLOTS:
    QString StartRecording();
    QString StopRecording();
    QString TranscribeFile(const QString& path);

private:
    // Answers the method call being served once `outcome` is there.
    QString answer(QFuture<Outcome> outcome);

    Hub& m_hub;
    std::function<bool()> m_canRecord;
    std::optional<QDBusConnection> m_bus;
    QString m_name;
};

} // namespace AppIntents
