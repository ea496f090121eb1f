#pragma once

#include <QString>

#include <optional>

namespace Directories::detail {

// The folder that ORVANTA_HOME names, when it is set and not empty. Every
// location of the application is then found under it instead of under the
// XDG base folders, so a test or a portable install touches nothing else.
std::optional<QString> relocatedRoot();

} // namespace Directories::detail
