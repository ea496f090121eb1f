#include "Sonari/VoiceProvider.h"

#include <gtest/gtest.h>

using Sonari::VoiceProvider;

namespace {

TEST(VoiceProviderTest, RawValuesAreCaseNamesExceptParakeet)
{
    const std::pair<VoiceProvider, const char16_t*> rows[] = {
        {VoiceProvider::openAI, u"openAI"},
        {VoiceProvider::openAICloud, u"openAICloud"},
        {VoiceProvider::google, u"google"},
        {VoiceProvider::apple, u"apple"},
        {VoiceProvider::parakeet, u"nvidia"},
        {VoiceProvider::groq, u"groq"},
        {VoiceProvider::elevenLabs, u"elevenLabs"},
        {VoiceProvider::deepgram, u"deepgram"},
        {VoiceProvider::qwen, u"qwen"},
    };
    for (const auto& [provider, raw] : rows) {
        EXPECT_EQ(provider.rawValue(), QString::fromUtf16(raw));
        EXPECT_EQ(VoiceProvider::fromRawValue(raw), provider);
    }
}

TEST(VoiceProviderTest, CaseNameOfParakeetIsNoRawValue)
{
    EXPECT_FALSE(VoiceProvider::fromRawValue(u"parakeet").has_value());
    EXPECT_FALSE(VoiceProvider::fromRawValue(u"OpenAI").has_value());
    EXPECT_FALSE(VoiceProvider::fromRawValue(u"").has_value());
}

} // namespace
