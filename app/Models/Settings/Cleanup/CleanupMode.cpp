#include "Models/Settings/Cleanup/CleanupMode.h"

namespace Cleanup::Models {

QString rawValue(CleanupMode mode)
{
    return mode == CleanupMode::automatic ? QStringLiteral("automatic") : QStringLiteral("manual");
}

CleanupMode cleanupMode(const QString& raw)
{
    return raw == QLatin1String("automatic") ? CleanupMode::automatic : CleanupMode::manual;
}

} // namespace Cleanup::Models
