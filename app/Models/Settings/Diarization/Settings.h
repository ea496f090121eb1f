#pragma once

#include "Utilities/Persistence/StoredValue.h"

#include <QObject>

namespace Diarization {

// Whether speaker detection runs during transcriptions unless a caller says otherwise. Each preference reads its key at
// every access and stores at every assignment; its own defaults are never written.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabledByDefault READ enabledByDefault WRITE setEnabledByDefault NOTIFY enabledByDefaultChanged)

public:
    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    bool enabledByDefault() const { return m_enabledByDefault.get(); }
    void setEnabledByDefault(bool value);

Q_SIGNALS:
    void enabledByDefaultChanged();

private:
    StoredValue<bool> m_enabledByDefault;
};

} // namespace Diarization
