#pragma once

#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/LaunchAtLogin/FakeLoginItemService.h"
#include "Utilities/LaunchAtLogin/LaunchAtLoginManager.h"

#include <gtest/gtest.h>

#include <memory>

// A root settings object over an empty in-memory store, with the login item
// on a fake so no test touches the autostart folder by accident.
class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture()
    {
        auto fake = std::make_unique<FakeLoginItemService>();
        loginItem = fake.get();
        m_previousLoginItem = LaunchAtLoginManager::replaceService(std::move(fake));
        settings = std::make_unique<Settings>(SettingsSection::general, *store);
    }
    ~SettingsFixture() override
    {
        settings.reset();
        LaunchAtLoginManager::replaceService(std::move(m_previousLoginItem));
    }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    FakeLoginItemService* loginItem = nullptr;
    std::unique_ptr<Settings> settings;

private:
    std::unique_ptr<LoginItemService> m_previousLoginItem;
};
