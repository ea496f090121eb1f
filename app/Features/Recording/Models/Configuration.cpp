#include "Features/Recording/Models/Configuration.h"

namespace Recording {

QString rawValue(Configuration::SystemAudioMode mode)
{
    switch (mode) {
    case Configuration::SystemAudioMode::screenCapture:
        return QStringLiteral("screenCapture");
    case Configuration::SystemAudioMode::audioTap:
        return QStringLiteral("audioTap");
    }
    return {};
}

std::optional<Configuration::SystemAudioMode> systemAudioModeFromRawValue(const QString& raw)
{
    for (auto mode : { Configuration::SystemAudioMode::screenCapture, Configuration::SystemAudioMode::audioTap }) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

} // namespace Recording
