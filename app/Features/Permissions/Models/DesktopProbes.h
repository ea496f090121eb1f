#pragma once

#include "Features/Permissions/Models/Permissions.h"

namespace Permissions {

// The desktop's answers: the sound server through `pactl`, the X display
// through xcb, notifications on the session bus.
class DesktopProbes final : public Probes {
public:
    bool hasMicrophoneSource() const override;
    bool defaultOutputHasMonitor() const override;
    bool hasX11() const override;
    bool hasXTest() const override;
    bool givesGlobalShortcuts() const override;
    bool notificationServiceAnswers() const override;
    bool openSoundSettings() const override;

    // The source names of `pactl list short sources`.
    static QStringList sourceNames(const QByteArray& listing);
};

} // namespace Permissions
