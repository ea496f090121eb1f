#pragma once

#include "Features/Permissions/Models/Permissions.h"

#include <latch>
#include <memory>

// The desktop as the permission checks see it; installed for its lifetime.
class FakeProbes final : public Permissions::Probes {
public:
    bool hasMicrophoneSource() const override
    {
        if (heldUntil)
            heldUntil->wait();
        return microphone;
    }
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
    // When set, the microphone check (made off the main thread) answers only
    // once the latch opens: a test acts before the start has its answer.
    std::latch* heldUntil = nullptr;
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
