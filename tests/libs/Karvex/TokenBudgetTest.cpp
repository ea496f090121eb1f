/*
 * Checks the arithmetic that sizes a request: TokenMeter estimates the tokens of a text and a
 * prompt, and TokenPolicy uses such an estimate, the context window and the provider to settle the
 * output limit or refuse the prompt. Several policy tests build their prompts backwards from the
 * estimate wanted: an estimate of n needs (n - 2) * 4 ASCII letters, four to a token plus an
 * overhead of 2.
 */
#include "Karvex/Error.h"
#include "Karvex/TokenMeter.h"
#include "Karvex/TokenPolicy.h"

#include <gtest/gtest.h>

namespace {

using Karvex::Capabilities;
using Karvex::Provider;
using Karvex::TokenMeter;
using Karvex::TokenPolicy;

struct EstimateCase {
    const char* name;
    const char16_t* text;
    qint64 tokens;
};

void PrintTo(const EstimateCase& c, std::ostream* os)
{
    *os << c.name;
}

class KarvexTokenMeter : public ::testing::TestWithParam<EstimateCase> { };

TEST_P(KarvexTokenMeter, CountsWideCharactersOnceAndOtherBytesByFour)
{
    EXPECT_EQ(TokenMeter::estimateTokens(QString::fromUtf16(GetParam().text)), GetParam().tokens);
}

// Wide characters count one each; the UTF-8 bytes of the rest are added up, divided by four and
// rounded up. IdeographsAndLetters is 2 for the ideographs plus 3 / 4 rounded up to 1, so 3.
// PastHangulSyllables is four characters of three bytes, 12 / 4 = 3, where counting them as wide
// would give 4.
INSTANTIATE_TEST_SUITE_P(Cases, KarvexTokenMeter,
    ::testing::Values(EstimateCase{"Empty", u"", 0}, EstimateCase{"OneLetter", u"a", 1},
        EstimateCase{"FourLetters", u"abcd", 1}, EstimateCase{"FiveLetters", u"abcde", 2},
        EstimateCase{"TwoIdeographs", u"\u4e2d\u6587", 2}, EstimateCase{"IdeographsAndLetters", u"\u4e2d\u6587abc", 3},
        EstimateCase{"PrecomposedAccent", u"\u00e9", 1}, EstimateCase{"OneEmoji", u"\U0001F600", 1},
        EstimateCase{"TwoEmoji", u"\U0001F600\U0001F601", 2},
        // One character of two scalars: the voiced mark is not counted again.
        EstimateCase{"KanaWithVoicedMark", u"\u304b\u3099", 1},
        EstimateCase{"LetterWithCombiningAccent", u"a\u0301", 1}, EstimateCase{"IdeographicFullStop", u"\u3002", 1},
        EstimateCase{"FullStopAndFourLetters", u"\u3002abcd", 2}, EstimateCase{"FullwidthLetter", u"\uff21", 1},
        EstimateCase{"ExtensionB", u"\U00020000", 1}, EstimateCase{"ExtensionG", u"\U00030000\U0003134f", 2},
        EstimateCase{"HangulSyllables", u"\ud55c\uad6d\uc5b4", 3},
        // Just past the table's ranges: three bytes each.
        EstimateCase{"PastHangulSyllables", u"\ud7b0\ud7b0\ud7b0\ud7b0", 3}),
    [](const ::testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); });

TEST(KarvexTokenMeterPrompt, AddsTheOverheadOfTheCapabilities)
{
    const auto caps = [](bool topLevel, bool instructions) {
        Capabilities c;
        c.needsTopLevelSystem = topLevel;
        c.supportsInstructionsField = instructions;
        return c;
    };
    EXPECT_EQ(TokenMeter::estimatePromptTokens({}, {}, caps(false, false)), 2);
    EXPECT_EQ(TokenMeter::estimatePromptTokens({}, {}, caps(true, false)), 6);
    EXPECT_EQ(TokenMeter::estimatePromptTokens({}, {}, caps(false, true)), 4);
    // With both flags the result is that of the instructions field alone, 4, not the 6 of a
    // top-level system prompt.
    EXPECT_EQ(TokenMeter::estimatePromptTokens({}, {}, caps(true, true)), 4);
    // Five letters make 2, the ideograph 1, and the top-level overhead is 6.
    EXPECT_EQ(TokenMeter::estimatePromptTokens(QStringLiteral("abcde"), QStringLiteral("\u4e2d"), caps(true, false)),
        2 + 1 + 6);
}

struct PolicyCase {
    const char* name;
    Provider provider;
    const char* modelId;
    // Wins over the other rules: 0 is kept as a limit, not read as unset.
    std::optional<int> explicitLimit;
    bool requiresMaxTokens;
    std::optional<int> window;
    qint64 promptBytes; // ASCII letters in the user text: a quarter of them in tokens
    // Empty means that no limit is set, as in the OpenAI row.
    std::optional<int> expected;
};

void PrintTo(const PolicyCase& c, std::ostream* os)
{
    *os << c.name;
}

class KarvexTokenPolicy : public ::testing::TestWithParam<PolicyCase> { };

TEST_P(KarvexTokenPolicy, SettlesTheOutputLimit)
{
    const PolicyCase& c = GetParam();
    Karvex::Options options;
    options.maxOutputTokens = c.explicitLimit;
    // Has no window of its own, so the one in caps is what counts.
    const Karvex::Model model{QString::fromUtf8(c.modelId), c.provider, std::nullopt, std::nullopt};
    Capabilities caps;
    caps.requiresMaxTokens = c.requiresMaxTokens;
    caps.contextWindow = c.window;
    // Overhead 2, so the prompt estimate is promptBytes / 4 + 2.
    const Karvex::ProviderPrompt prompt{QString(), QString(qsizetype(c.promptBytes), u'x')};
    EXPECT_EQ(TokenPolicy::resolvedMaxOutputTokens(options, model, prompt, caps), c.expected);
}

// Without an explicit limit, a provider that gets one receives the smaller of a default and the
// room left in the window. AnthropicTight: 200000 - 170000 = 30000, below 50000. AnthropicRoomy:
// 3992 / 4 + 2 = 1000 leaves 199000, so 50000 stands. The two Opus 4 ids start from 32000 instead,
// and get 20000 when that is all that is left. Exactly 256 left still passes: 1000 - 744.
// OpenAINoLimit gets no limit and no failure, even though its estimate of 102 exceeds the window
// of 10.
INSTANTIATE_TEST_SUITE_P(Cases, KarvexTokenPolicy,
    ::testing::Values(PolicyCase{"ExplicitZeroKept", Provider::anthropic, "claude", 0, false, 100, 4000, 0},
        PolicyCase{"ExplicitKeptPastWindow", Provider::groq, "m", 90000, true, 1000, 0, 90000},
        PolicyCase{"AnthropicRoomy", Provider::anthropic, "claude-sonnet-4", std::nullopt, false, 200000, 3992, 50000},
        PolicyCase{"AnthropicTight", Provider::anthropic, "claude-sonnet-4", std::nullopt, false, 200000,
            (170000 - 2) * 4, 30000},
        PolicyCase{
            "AnthropicNoWindow", Provider::anthropic, "claude-sonnet-4", std::nullopt, false, std::nullopt, 0, 50000},
        PolicyCase{"OpusFourCapped", Provider::anthropic, "claude-opus-4-20250514", std::nullopt, false, std::nullopt,
            0, 32000},
        PolicyCase{"OpusFourOneCapped", Provider::anthropic, "claude-opus-4-1-20250805", std::nullopt, false, 200000,
            3992, 32000},
        PolicyCase{"OpusFourOneWindowBelowCap", Provider::anthropic, "claude-opus-4-1-20250805", std::nullopt, false,
            200000, (180000 - 2) * 4, 20000},
        PolicyCase{"OnDeviceNoWindow", Provider::mlx, "m", std::nullopt, false, std::nullopt, 0, 4000},
        PolicyCase{"OpenAINoLimit", Provider::openAI, "gpt-4.1", std::nullopt, false, 10, 400, std::nullopt},
        PolicyCase{"RequiredNoWindow", Provider::groq, "m", std::nullopt, true, std::nullopt, 0, 10000},
        PolicyCase{"RequiredExactlyMinimumLeft", Provider::groq, "m", std::nullopt, true, 1000, (744 - 2) * 4, 256}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

TEST(KarvexTokenPolicyTooLong, APromptLeavingNoRoomForAnAnswerFailsBeforeAnyRequest)
{
    Capabilities caps;
    caps.contextWindow = 200000;
    const Karvex::Model model{QStringLiteral("claude-sonnet-4"), Provider::anthropic, std::nullopt, std::nullopt};
    // 199745 leaves 255 tokens, one short of the 256 that the table above accepts; 200000 leaves
    // none and 250000 overshoots the window.
    for (const qint64 estimate : {qint64(250000), qint64(200000 - 255), qint64(200000)}) {
        const Karvex::ProviderPrompt prompt{QString(), QString(qsizetype((estimate - 2) * 4), u'x')};
        try {
            TokenPolicy::resolvedMaxOutputTokens({}, model, prompt, caps);
            ADD_FAILURE() << "no failure for an estimate of " << estimate;
        } catch (const Karvex::Error& error) {
            EXPECT_EQ(error.kind(), Karvex::Error::Case::encoding);
            EXPECT_EQ(error.message(),
                QStringLiteral("The text is too long for claude-sonnet-4: about %1 tokens for a window of 200000.")
                    .arg(estimate));
        }
    }
    // The name the user reads when the model has one.
    const Karvex::Model named{QStringLiteral("m"), Provider::mlx, QStringLiteral("Qwen 3B"), 8000};
    // Must be lowered as well: the estimate is 40000 / 4 + 2 = 10002, which would fit in the
    // 200000 set above.
    caps.contextWindow = 8000;
    try {
        TokenPolicy::resolvedMaxOutputTokens({}, named, {QString(), QString(40000, u'x')}, caps);
        ADD_FAILURE();
    } catch (const Karvex::Error& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("The text is too long for Qwen 3B: about 10002 tokens")));
    }
}

} // namespace
