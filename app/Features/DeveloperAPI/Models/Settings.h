#pragma once

#include "Models/Settings/StoredValue.h"

#include <QObject>

namespace DeveloperAPI {

// The local developer interface. Each preference reads its key at every access and stores at every
// assignment; its own defaults are never written.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isServerEnabled READ isServerEnabled WRITE setIsServerEnabled NOTIFY isServerEnabledChanged)
    Q_PROPERTY(qint64 port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(bool enableCORS READ enableCORS WRITE setEnableCORS NOTIFY enableCORSChanged)

public:
    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    bool isServerEnabled() const { return m_isServerEnabled.get(); }
    void setIsServerEnabled(bool value);
    qint64 port() const { return m_port.get(); }
    void setPort(qint64 value);
    bool enableCORS() const { return m_enableCORS.get(); }
    void setEnableCORS(bool value);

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
