#pragma once

#include <QString>

#include <optional>

class JobState;

namespace History {

// Which kinds of job the history shows.
enum class FilterMode { all, meeting, recording, download };

QString rawValue(FilterMode mode);
// Whether a job passes: meetings are jobs of the meeting kind and any job
// recorded from a meeting service.
bool passes(FilterMode mode, const JobState& state);

// The date the history orders and groups by; kept under "history.sortMode"
// as "Created" or "Modified" (anything else reads as "Created").
enum class SortMode { created, modified };

QString rawValue(SortMode mode);
SortMode sortModeFromRawValue(const std::optional<QString>& raw);

} // namespace History
