#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace Recording {

// Everything one recording needs to know, built whole by the recorder.
struct Configuration {
    enum class SystemAudioMode { screenCapture, audioTap };

    // A microphone's unique id, "SYSTEM_DEFAULT" for the default input, or
    // nothing for no microphone track.
    std::optional<QString> voiceDeviceID;
    bool recordSystemAudio = false;
    SystemAudioMode systemAudioMode = SystemAudioMode::screenCapture;
    // Empty: the sound of every application.
    QString targetAppBundleID;
    std::int32_t voiceQuality = 48000;
    QUrl outputDirectory;
    // Without extension; the writer adds ".mp4" and a counter when taken.
    QString filenamePrefix;

    friend bool operator==(const Configuration&, const Configuration&) = default;
};

QString rawValue(Configuration::SystemAudioMode mode);
// Exactly "screenCapture" or "audioTap", letter case included.
std::optional<Configuration::SystemAudioMode> systemAudioModeFromRawValue(const QString& raw);

} // namespace Recording
