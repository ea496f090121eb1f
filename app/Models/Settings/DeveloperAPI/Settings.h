#pragma once

#include "Utilities/Persistence/StoredValue.h"

#include <QObject>
#include <QString>

namespace DeveloperAPI {

// The local developer interface. Each preference reads its key at every access and stores at every
// assignment; its own defaults are never written. Assigning a preference only stores it: the server follows
// the switch and the port where the settings page and the server manager act on them.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isServerEnabled READ isServerEnabled WRITE setIsServerEnabled NOTIFY isServerEnabledChanged)
    Q_PROPERTY(qint64 port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(bool enableCORS READ enableCORS WRITE setEnableCORS NOTIFY enableCORSChanged)

public:
    static constexpr quint16 defaultPort = 52778;

    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    bool isServerEnabled() const { return m_isServerEnabled.get(); }
    void setIsServerEnabled(bool value);
    // Always a usable port: a stored value outside 1 to 65535 (only another writer of the settings file can
    // store one) reads as the default.
    qint64 port() const;
    // Values outside 1 to 65535 are not stored.
    void setPort(qint64 value);
    bool enableCORS() const { return m_enableCORS.get(); }
    void setEnableCORS(bool value);

    // "http://127.0.0.1:" and the port, without a trailing slash.
    QString serverURL() const;

    static bool isUsablePort(qint64 value) { return value >= 1 && value <= 65535; }

Q_SIGNALS:
    void isServerEnabledChanged();
    void portChanged();
    void enableCORSChanged();

private:
    StoredValue<bool> m_isServerEnabled;
    StoredValue<qint64> m_port;
    StoredValue<bool> m_enableCORS;
};

} // namespace DeveloperAPI
