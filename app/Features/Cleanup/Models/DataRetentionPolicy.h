#pragma once

#include <QList>
#include <QString>

namespace Cleanup::Models {

// What a clean-up removes of an expired job: only its audio, or all of it.
enum class DataRetentionPolicy { audioOnly, completeHistory };

// In the order the page lists them.
const QList<DataRetentionPolicy>& allPolicies();
// "audio_only" or "complete_history".
QString rawValue(DataRetentionPolicy policy);
// Exactly "complete_history" is the whole job; any other text keeps the
// transcript and removes only the audio.
DataRetentionPolicy dataRetentionPolicy(const QString& raw);

} // namespace Cleanup::Models
