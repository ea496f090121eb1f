#pragma once

#include "Features/Permissions/Models/Permissions.h"

#include <memory>

// The desktop as the permission checks see it; installed for its lifetime.
class FakeProbes final : public Permissions::Probes {
public:
    bool hasMicrophoneSource() const override { return microphone; }
    bool defaultOutputHasMonitor() const override { return true; }
    bool hasX11() const override { return true; }
    bool hasXTest() const override { return true; }
    bool notificationServiceAnswers() const override { return true; }
    bool openSoundSettings() const override
    {
        ++openedSoundSettings;
        return soundSettingsInstalled;
    }

    bool microphone = false;
    bool soundSettingsInstalled = true;
    mutable int openedSoundSettings = 0;
};

class InstalledProbes {
public:
    InstalledProbes()
        : probes(std::make_shared<FakeProbes>())
        , m_previous(Permissions::Probes::replaceShared(probes))
    {
    }
    ~InstalledProbes() { Permissions::Probes::replaceShared(m_previous); }
    InstalledProbes(const InstalledProbes&) = delete;
    InstalledProbes& operator=(const InstalledProbes&) = delete;

    FakeProbes* operator->() const { return probes.get(); }

    std::shared_ptr<FakeProbes> probes;

private:
    std::shared_ptr<const Permissions::Probes> m_previous;
};
