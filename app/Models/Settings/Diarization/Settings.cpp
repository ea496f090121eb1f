/*
 * Keeps one preference, false until something is stored, and announces each write after storing
 * it, even an unchanged one.
 */
#include "Models/Settings/Diarization/Settings.h"

namespace Diarization {

Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_enabledByDefault(store, QStringLiteral("diarization.enabledByDefault"), false)
{
}

void Settings::setEnabledByDefault(bool value)
{
    m_enabledByDefault.set(value);
    Q_EMIT enabledByDefaultChanged();
}

} // namespace Diarization
