#include "Languages.h"
#include "Vocabulary.h"

#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace WhisperRuntime::Detail;

namespace {

// ids 0..255 are the single bytes, then these words.
const std::vector<std::string> words{" hello", " world", "wonder", "ful", " wonder", "'s", " the", "the", "\xc3\xa9t",
    " caf", "\xc3\xa9", "hel", "lo", " 42"};

TokenId wordId(const std::string& word)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == word)
            return TokenId(256 + i);
    }
    return -1;
}

class WhisperTokenizer : public ::testing::Test {
protected:
    void SetUp() override { vocabulary.build(WhisperRuntimeTestSupport::makeVocabulary(words, 0), 51865); }
    Vocabulary vocabulary;
};

TEST_F(WhisperTokenizer, DecodesKnownIdsToTheirBytes)
{
    EXPECT_EQ(vocabulary.text(wordId(" hello")), " hello");
    EXPECT_EQ(vocabulary.text('A'), "A");
    EXPECT_EQ(vocabulary.text(0xc3) + vocabulary.text(0xa9), "\xc3\xa9"); // halves of one character join up
    std::string text;
    for (TokenId id : {wordId(" hello"), TokenId(','), wordId(" wonder"), wordId("ful"), wordId(" world")})
        text += vocabulary.text(id);
    EXPECT_EQ(text, " hello, wonderful world");
}

TEST_F(WhisperTokenizer, IdsMissingFromTheFileHaveNoText)
{
    EXPECT_EQ(vocabulary.text(40000), "");
    EXPECT_FALSE(vocabulary.find(""));
}

TEST_F(WhisperTokenizer, NamesTheSpecialTokens)
{
    EXPECT_EQ(vocabulary.text(vocabulary.endOfText), "<|endoftext|>");
    EXPECT_EQ(vocabulary.text(vocabulary.startOfTranscript), "<|startoftranscript|>");
    EXPECT_EQ(vocabulary.text(vocabulary.languageToken(2)), "<|de|>");
    EXPECT_EQ(vocabulary.text(vocabulary.transcribe), "<|transcribe|>");
    EXPECT_EQ(vocabulary.text(vocabulary.noTimestamps), "<|notimestamps|>");
    EXPECT_EQ(vocabulary.text(vocabulary.timestampBegin), "<|0.00|>");
    EXPECT_EQ(vocabulary.text(vocabulary.timestampBegin + 61), "<|1.22|>");
    EXPECT_EQ(vocabulary.text(vocabulary.size() - 1), "<|30.00|>");
}

struct TokenizeCase {
    std::string text;
    std::vector<TokenId> expected;
};

void PrintTo(const TokenizeCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class WhisperTokenize : public WhisperTokenizer, public ::testing::WithParamInterface<TokenizeCase> { };

TEST_P(WhisperTokenize, SplitsIntoWordsThenLongestTokens)
{
    EXPECT_EQ(vocabulary.tokenize(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, WhisperTokenize,
    ::testing::Values(TokenizeCase{" hello world", {wordId(" hello"), wordId(" world")}},
        TokenizeCase{"hello", {wordId("hel"), wordId("lo")}},
        TokenizeCase{" wonderful", {wordId(" wonder"), wordId("ful")}},
        TokenizeCase{"the world's", {wordId("the"), wordId(" world"), wordId("'s")}},
        TokenizeCase{"  hello", {TokenId(' '), wordId(" hello")}},
        TokenizeCase{" café", {wordId(" caf"), wordId("\xc3\xa9")}},
        TokenizeCase{"\xc3\xa9t\xc3\xa9", {wordId("\xc3\xa9t"), wordId("\xc3\xa9")}},
        TokenizeCase{"Hi!", {TokenId('H'), TokenId('i'), TokenId('!')}},
        TokenizeCase{" 42 the", {wordId(" 42"), wordId(" the")}}, TokenizeCase{"", {}},
        TokenizeCase{"a\n\nb", {TokenId('a'), TokenId('\n'), TokenId('\n'), TokenId('b')}}));

struct SpecialLayout {
    int size;
    bool multilingual;
    int languages;
    TokenId endOfText, startOfTranscript, translate, transcribe, previous, noSpeech, noTimestamps, timestampBegin;
};

void PrintTo(const SpecialLayout& c, std::ostream* os)
{
    *os << "vocabulary of " << c.size;
}

class WhisperSpecialTokens : public ::testing::TestWithParam<SpecialLayout> { };

TEST_P(WhisperSpecialTokens, SitWhereTheModelsExpectThem)
{
    const SpecialLayout& c = GetParam();
    Vocabulary v;
    v.build({}, c.size);
    EXPECT_EQ(v.multilingual(), c.multilingual);
    EXPECT_EQ(v.languageCount(), c.languages);
    EXPECT_EQ(v.endOfText, c.endOfText);
    EXPECT_EQ(v.startOfTranscript, c.startOfTranscript);
    EXPECT_EQ(v.translate, c.translate);
    EXPECT_EQ(v.transcribe, c.transcribe);
    EXPECT_EQ(v.previous, c.previous);
    EXPECT_EQ(v.noSpeech, c.noSpeech);
    EXPECT_EQ(v.noTimestamps, c.noTimestamps);
    EXPECT_EQ(v.timestampBegin, c.timestampBegin);
    EXPECT_EQ(v.size() - v.timestampBegin, 1501); // 0.00 to 30.00 s
    EXPECT_EQ(v.languageToken(0), c.startOfTranscript + 1);
    EXPECT_EQ(v.languageToken(c.languages), -1);
}

INSTANTIATE_TEST_SUITE_P(EveryVocabulary, WhisperSpecialTokens,
    ::testing::Values(SpecialLayout{51864, false, 99, 50256, 50257, 50357, 50358, 50360, 50361, 50362, 50363},
        SpecialLayout{51865, true, 99, 50257, 50258, 50358, 50359, 50361, 50362, 50363, 50364},
        SpecialLayout{51866, true, 100, 50257, 50258, 50359, 50360, 50362, 50363, 50364, 50365}));

TEST(WhisperLanguages, FoundByCodeNameAndOldCodes)
{
    EXPECT_EQ(findLanguage("en"), 0);
    EXPECT_EQ(findLanguage("de"), 2);
    EXPECT_EQ(findLanguage("German"), 2);
    EXPECT_EQ(findLanguage("iw"), 20);
    EXPECT_EQ(findLanguage("he"), 20);
    EXPECT_EQ(findLanguage("jw"), findLanguage("jv"));
    EXPECT_EQ(findLanguage("yue"), 99);
    EXPECT_EQ(findLanguage("haw"), 93);
    EXPECT_EQ(findLanguage("xx"), -1);
    EXPECT_EQ(findLanguage(""), -1);
    EXPECT_EQ(findLanguage(nullptr), -1);
}

} // namespace
