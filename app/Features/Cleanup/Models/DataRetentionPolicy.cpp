/*
 * Converts the policy to the text kept in the settings and back, falling to the choice that
 * removes less.
 */
#include "Features/Cleanup/Models/DataRetentionPolicy.h"

namespace Cleanup::Models {

const QList<DataRetentionPolicy>& allPolicies()
{
    static const QList<DataRetentionPolicy> all{DataRetentionPolicy::audioOnly, DataRetentionPolicy::completeHistory};
    return all;
}

QString rawValue(DataRetentionPolicy policy)
{
    // Must match the text dataRetentionPolicy compares with, or a stored completeHistory reads
    // back as audioOnly.
    return policy == DataRetentionPolicy::completeHistory ? QStringLiteral("complete_history")
                                                          : QStringLiteral("audio_only");
}

DataRetentionPolicy dataRetentionPolicy(const QString& raw)
{
    return raw == QLatin1String("complete_history") ? DataRetentionPolicy::completeHistory
                                                    : DataRetentionPolicy::audioOnly;
}

} // namespace Cleanup::Models
