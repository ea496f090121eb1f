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
// which admits only the user's own processes. Each accepted request goes
// to the hub and is answered at once, before the work; a request that
// cannot be carried out is refused with a D-Bus error instead. Main thread.
class DBusActions : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ltd.tamsel.orvanta.Actions")

public:
    static inline const QString objectPath = QStringLiteral("/ltd/tamsel/orvanta/Actions");
    static inline const QString interfaceName = QStringLiteral("ltd.tamsel.orvanta.Actions");
    static inline const QString notAvailableError = QStringLiteral("ltd.tamsel.orvanta.Error.NotAvailable");
    static inline const QString invalidArgumentError = QStringLiteral("ltd.tamsel.orvanta.Error.InvalidArgument");

    // The answer to one request: the text, and the error name when refused.
    struct Answer {
        QString text;
        QString error;
        bool refused() const { return !error.isEmpty(); }
    };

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

    // Checks and queues one request; `path` is the file of a transcribe
    // request.
    Answer perform(Action action, const QString& path = {});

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
    QString answer(const Answer& answer);

    Hub& m_hub;
    std::function<bool()> m_canRecord;
    std::optional<QDBusConnection> m_bus;
    QString m_name;
};

} // namespace AppIntents
