/*
 * Checks that SpeechModels::install() carries the base addresses from the shared settings store
 * over to CloudServiceSettings. One address is set before install() and others change after it,
 * and each is read back through baseAddress(). The shared store is global state, so the test swaps
 * in one held in memory and puts the previous one back at the end.
 */
#include "Services/SpeechModels/SpeechModels.h"

#include "Utilities/Persistence/SettingsStore.h"

#include "Sonari/CloudServiceSettings.h"

#include <gtest/gtest.h>

namespace {

using Sonari::CloudServiceSettings;
using Service = CloudServiceSettings::Service;

TEST(SpeechModelsService, CloudServiceAddressesFollowTheSettings)
{
    auto previous = SettingsStore::replaceShared(SettingsStore::inMemory());
    SettingsStore& settings = SettingsStore::shared();
    // The spaces around the address are expected to be trimmed.
    settings.setString(QStringLiteral("models.groq.baseURL"), QStringLiteral(" http://127.0.0.1:4100 "));
    SpeechModels::install();
    EXPECT_EQ(CloudServiceSettings::baseAddress(Service::groq), QUrl(QStringLiteral("http://127.0.0.1:4100")));
    EXPECT_EQ(CloudServiceSettings::baseAddress(Service::openAI), QUrl(QStringLiteral("https://api.openai.com")));

    // Changes reach the speech package as they are made.
    settings.setString(QStringLiteral("models.openai.baseURL"), QStringLiteral("http://localhost:4200/v"));
    EXPECT_EQ(CloudServiceSettings::baseAddress(Service::openAI), QUrl(QStringLiteral("http://localhost:4200/v")));
    // Without the key, the service's default address applies again.
    settings.remove(QStringLiteral("models.groq.baseURL"));
    EXPECT_EQ(CloudServiceSettings::baseAddress(Service::groq), QUrl(QStringLiteral("https://api.groq.com")));

    // Removed while the in-memory store is still the shared one, so the changed address does not
    // outlast the test.
    settings.remove(QStringLiteral("models.openai.baseURL"));
    SettingsStore::replaceShared(std::move(previous));
}

} // namespace
