#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace WhisperRuntime::Detail {

using TokenId = std::int32_t;

// The token texts of a model and the ids of its special tokens. Regular
// tokens are byte strings (their concatenation is the UTF-8 text); the
// special tokens follow the regular ones: end of text, start of transcript,
// one per language, the task and prompt markers, then the timestamps in
// steps of 0.02 s.
class Vocabulary {
public:
    static constexpr int englishSize = 51864;

    // `fileTokens` are the texts stored in the model file for the first ids;
    // `size` is the model's vocabulary size (at least englishSize).
    void build(std::vector<std::string> fileTokens, int size);

    int size() const { return int(m_texts.size()); }
    const std::string& text(TokenId id) const { return m_texts[std::size_t(id)]; }
    bool contains(TokenId id) const { return id >= 0 && id < size(); }

    bool multilingual() const { return m_multilingual; }
    int languageCount() const { return m_languageCount; }
    // -1 when the model has no token for that language.
    TokenId languageToken(int languageId) const
    {
        return languageId >= 0 && languageId < m_languageCount ? startOfTranscript + 1 + languageId : -1;
    }
    bool isLanguageToken(TokenId id) const
    {
        return id > startOfTranscript && id <= startOfTranscript + m_languageCount;
    }

    // The id of a regular token with exactly this text.
    std::optional<TokenId> find(std::string_view text) const;

    // Splits text into words the way byte-level tokenizers do (contractions,
    // letters, digits, other symbols, each with an optional leading space),
    // then each word into the longest known tokens from the left.
    std::vector<TokenId> tokenize(std::string_view text) const;

    TokenId endOfText = 0;
    TokenId startOfTranscript = 0;
    TokenId translate = 0;
    TokenId transcribe = 0;
    TokenId startOfLm = 0;
    TokenId previous = 0;
    TokenId noSpeech = 0;
    TokenId noTimestamps = 0;
    TokenId timestampBegin = 0;

private:
    void tokenizeWord(std::string_view word, std::vector<TokenId>& out) const;

    std::vector<std::string> m_texts;
    std::unordered_map<std::string, TokenId> m_ids;
    std::size_t m_longest = 0;
    bool m_multilingual = false;
    int m_languageCount = 0;
};

} // namespace WhisperRuntime::Detail
