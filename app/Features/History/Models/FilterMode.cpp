#include "Features/History/Models/FilterMode.h"

#include "Models/JobState/JobState.h"

namespace History {

QString rawValue(FilterMode mode)
{
    switch (mode) {
    case FilterMode::all:
        return QStringLiteral("all");
    case FilterMode::meeting:
        return QStringLiteral("meeting");
    case FilterMode::recording:
        return QStringLiteral("recording");
    case FilterMode::download:
        return QStringLiteral("download");
    }
    return {};
}

bool passes(FilterMode mode, const JobState& state)
{
    switch (mode) {
    case FilterMode::all:
        return true;
    case FilterMode::meeting:
        return state.category() == Store::JobCategory::meeting || state.meetingService().has_value();
    case FilterMode::recording:
        return state.category() == Store::JobCategory::recording;
    case FilterMode::download:
        return state.category() == Store::JobCategory::download;
    }
    return false;
}

QString rawValue(SortMode mode)
{
    return mode == SortMode::modified ? QStringLiteral("Modified") : QStringLiteral("Created");
}

SortMode sortModeFromRawValue(const std::optional<QString>& raw)
{
    return raw && *raw == u"Modified" ? SortMode::modified : SortMode::created;
}

} // namespace History
