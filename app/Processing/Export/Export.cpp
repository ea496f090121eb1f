#include "Processing/Export/Export.h"

#include "Utilities/Analytics/UsageSignal.h"

namespace SettingsSections {

Export::Export(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_showProjectName(store, QStringLiteral("export.project.name"), true)
    , m_showSpeakerNames(store, QStringLiteral("export.show.speaker.names"), true)
    , m_showLabels(store, QStringLiteral("export.show.labels"), true)
    , m_showTimestamps(store, QStringLiteral("export.show.timestamps"), true)
    , m_showFullTimestamps(store, QStringLiteral("export.show.full.timestamps"), true)
    , m_showMilliseconds(store, QStringLiteral("export.show.milliseconds"), false)
    , m_lineWrap(store, QStringLiteral("export.line.wrap"), false)
    , m_maxCharactersPerLine(store, QStringLiteral("export.max.characters.per.line"), 80.0)
{
}

void Export::setShowProjectName(bool value)
{
    m_showProjectName.set(value);
    Q_EMIT showProjectNameChanged();
}

void Export::setShowSpeakerNames(bool value)
{
    m_showSpeakerNames.set(value);
    Q_EMIT showSpeakerNamesChanged();
    UsageSignal::flag("App_Settings_Export_showSpeakerNames_changed", value);
}

void Export::setShowLabels(bool value)
{
    m_showLabels.set(value);
    Q_EMIT showLabelsChanged();
    UsageSignal::flag("App_Settings_Export_showLabels_changed", value);
}

void Export::setShowTimestamps(bool value)
{
    m_showTimestamps.set(value);
    Q_EMIT showTimestampsChanged();
    UsageSignal::flag("App_Settings_Export_showTimestamps_changed", value);
}

void Export::setShowFullTimestamps(bool value)
{
    m_showFullTimestamps.set(value);
    Q_EMIT showFullTimestampsChanged();
    UsageSignal::flag("App_Settings_Export_showFullTimestamps_changed", value);
}

void Export::setShowMilliseconds(bool value)
{
    m_showMilliseconds.set(value);
    Q_EMIT showMillisecondsChanged();
    UsageSignal::flag("App_Settings_Export_showMilliseconds_changed", value);
}

void Export::setLineWrap(bool value)
{
    m_lineWrap.set(value);
    Q_EMIT lineWrapChanged();
    UsageSignal::flag("App_Settings_Export_lineWrap_changed", value);
}

void Export::setMaxCharactersPerLine(double value)
{
    m_maxCharactersPerLine.set(value);
    Q_EMIT maxCharactersPerLineChanged();
}

} // namespace SettingsSections
