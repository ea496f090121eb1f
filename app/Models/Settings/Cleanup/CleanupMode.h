#pragma once

#include <QString>

namespace Cleanup::Models {

// Whether clean-up runs by itself or only when the user starts it.
enum class CleanupMode { automatic, manual };

// "automatic" or "manual".
QString rawValue(CleanupMode mode);
// Exactly "automatic" is automatic; every other text (letter case differs,
// empty, unknown) is manual.
CleanupMode cleanupMode(const QString& raw);

} // namespace Cleanup::Models
