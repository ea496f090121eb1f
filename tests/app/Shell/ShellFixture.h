#pragma once

#include "../Models/Main/MainFakes.h"

#include "Features/Permissions/Models/Permissions.h"
#include "Models/Settings/AnalyticsPreference.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "OrvantaApp.h"
#include "Services/MediaPlayer/SilentAudioOutput.h"
#include "Utilities/Analytics/Analytics.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every permission granted, so no onboarding covers the window.
class GrantedProbes final : public Permissions::Probes {
public:
    bool hasMicrophoneSource() const override { return true; }
    bool defaultOutputHasMonitor() const override { return true; }
    bool hasX11() const override { return true; }
    bool hasXTest() const override { return true; }
    bool notificationServiceAnswers() const override { return true; }
    bool openSoundSettings() const override { return true; }
};

// The application object over in-memory settings, fake jobs and a silent
// player; the process is not ended by its quit.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousStore = SettingsStore::replaceShared(SettingsStore::inMemory());
        m_previousProbes = Permissions::Probes::replaceShared(std::make_shared<GrantedProbes>());
    }
    void TearDown() override
    {
        m_app.reset();
        SettingsStore::replaceShared(std::move(m_previousStore));
        // The application pointed the usage switch at the store just gone.
        Analytics::instance().setPreferenceSource(std::make_shared<AnalyticsPreference>(SettingsStore::shared()));
        Permissions::Probes::replaceShared(m_previousProbes);
    }

    OrvantaApp::Parts parts()
    {
        OrvantaApp::Parts parts;
        parts.jobs = m_jobs;
        parts.player = std::make_unique<MediaPlayer>(std::make_unique<MediaPlayback::SilentAudioOutput>(), QString());
        parts.dictationFolder = m_dir.path();
        parts.installDesktopEntry = false;
        parts.exit = [this](int code) { m_exitCodes.append(code); };
        parts.relaunch = [this] { ++m_relaunches; };
        return parts;
    }

    OrvantaApp& app(OrvantaApp::Parts p)
    {
        m_app = std::make_unique<OrvantaApp>(std::move(p));
        return *m_app;
    }
    OrvantaApp& app() { return app(parts()); }

    QTemporaryDir m_dir;
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
    std::unique_ptr<OrvantaApp> m_app;
    QList<int> m_exitCodes;
    int m_relaunches = 0;
    std::unique_ptr<SettingsStore> m_previousStore;
    std::shared_ptr<const Permissions::Probes> m_previousProbes;
};
