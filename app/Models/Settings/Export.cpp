/*
 * Writes the export preferences through one SettingsStorage member. Each setter stores the value
 * and then emits its change signal; six of the seven switches finish with a usage signal that
 * carries the new value. No setter compares with the old value, so writing the same one again
 * notifies and reports again.
 */
#include "Models/Settings/Export.h"

#include "Models/Settings/UsageSignal.h"

namespace SettingsSections {

Export::Export(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_storage(store)
{
}

// The one switch here that is stored and announced without a usage signal.
void Export::setShowProjectName(bool value)
{
    m_storage.exportShowProjectName.set(value);
    Q_EMIT showProjectNameChanged();
}

void Export::setShowSpeakerNames(bool value)
{
    m_storage.exportShowSpeakerNames.set(value);
    Q_EMIT showSpeakerNamesChanged();
    UsageSignal::flag("App_Settings_Export_showSpeakerNames_changed", value);
}

void Export::setShowLabels(bool value)
{
    m_storage.exportShowLabels.set(value);
    Q_EMIT showLabelsChanged();
    UsageSignal::flag("App_Settings_Export_showLabels_changed", value);
}

void Export::setShowTimestamps(bool value)
{
    m_storage.exportShowTimestamps.set(value);
    Q_EMIT showTimestampsChanged();
    UsageSignal::flag("App_Settings_Export_showTimestamps_changed", value);
}

void Export::setShowFullTimestamps(bool value)
{
    m_storage.exportShowFullTimestamps.set(value);
    Q_EMIT showFullTimestampsChanged();
    UsageSignal::flag("App_Settings_Export_showFullTimestamps_changed", value);
}

void Export::setShowMilliseconds(bool value)
{
    m_storage.exportShowMilliseconds.set(value);
    Q_EMIT showMillisecondsChanged();
    UsageSignal::flag("App_Settings_Export_showMilliseconds_changed", value);
}

void Export::setLineWrap(bool value)
{
    m_storage.exportLineWrap.set(value);
    Q_EMIT lineWrapChanged();
    UsageSignal::flag("App_Settings_Export_lineWrap_changed", value);
}

// Passes the number on without rounding or a range check, so code that wraps lines by it can meet
// a fraction, zero or a negative value.
void Export::setMaxCharactersPerLine(double value)
{
    m_storage.exportMaxCharactersPerLine.set(value);
    Q_EMIT maxCharactersPerLineChanged();
}

} // namespace SettingsSections
