/*
 * Checks how ServiceKeys::withApiKey adds a voice model's stored key to an engine configuration,
 * and the in-memory store those checks rest on. The key is looked up by the model's service, and
 * the outcome is a configuration with one more option, either the key or the reason it could not
 * be read, or with no key at all.
 */
#include "Utilities/KeyStore/ServiceKeys.h"
#include "Utilities/KeyStore/KeyStore.h"

#include "UnreachableKeyStore.h"

#include "Sonari/VoiceModels.h"

#include <gtest/gtest.h>

using Sonari::VoiceEngines::Config;

namespace {

// Collects the key options and skips the others, so an empty list means that no key was added,
// whatever else the configuration holds.
QStringList keysIn(const Config& config)
{
    QStringList keys;
    for (const Config::Option& option : config.options) {
        if (const auto* key = std::get_if<Config::ApiKey>(&option))
            keys.append(key->value);
    }
    return keys;
}

TEST(ServiceKeys, TheModelsServiceKeyJoinsTheConfigurationWhenOneIsStored)
{
    InMemoryKeyStore keys;
    keys.write("models.groq.apiKey", "groq-secret");
    keys.write("models.gemini.apiKey", "");
    const Config base({Config::BeamSize{3}});

    const Config groq = ServiceKeys::withApiKey(base, Sonari::VoiceModels::groqWhisperLargeV3(), keys);
    EXPECT_EQ(keysIn(groq), QStringList{"groq-secret"});
    // The beam size from base plus the key: the options already there are kept.
    EXPECT_EQ(groq.options.size(), 2);
    // An empty key, a service without one, or a local model add nothing.
    EXPECT_TRUE(keysIn(ServiceKeys::withApiKey(base, Sonari::VoiceModels::geminiPro2_5(), keys)).isEmpty());
    EXPECT_TRUE(keysIn(ServiceKeys::withApiKey(base, Sonari::VoiceModels::deepgramNova3(), keys)).isEmpty());
    EXPECT_TRUE(keysIn(ServiceKeys::withApiKey(base, Sonari::VoiceModels::baseEnglish(), keys)).isEmpty());

    // A store that cannot be read gives its reason instead of a key, for the
    // engine to report rather than a missing key.
    const Config unreachable
        = ServiceKeys::withApiKey(base, Sonari::VoiceModels::groqWhisperLargeV3(), UnreachableKeyStore());
    EXPECT_TRUE(keysIn(unreachable).isEmpty());
    // Again two options, the beam size and, in last place, the reason in place of a key.
    ASSERT_EQ(unreachable.options.size(), 2);
    const auto* reason = std::get_if<Config::ApiKeyUnreadable>(&unreachable.options.last());
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->reason, QStringLiteral("unreachable"));
}

TEST(ServiceKeys, TheInMemoryStoreReadsWritesAndRemoves)
{
    InMemoryKeyStore keys;
    EXPECT_EQ(keys.read("models.openai.apiKey"), std::nullopt);
    keys.write("models.openai.apiKey", "one");
    keys.write("models.openai.apiKey", "two");
    EXPECT_EQ(keys.read("models.openai.apiKey"), QString("two"));
    keys.remove("models.openai.apiKey");
    // Removing an account that is already gone must not throw.
    keys.remove("models.openai.apiKey");
    EXPECT_EQ(keys.read("models.openai.apiKey"), std::nullopt);
}

} // namespace
