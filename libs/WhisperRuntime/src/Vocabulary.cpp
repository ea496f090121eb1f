/*
 * Lays out a model's token ids from its vocabulary size alone, then turns text into regular token
 * ids. build must run first: it fills the table of texts by id and the reverse map that the
 * lookups read. tokenize cuts the text into pieces by byte class and hands each to tokenizeWord,
 * which spells it with the longest texts in the map. Special tokens stay out of that map, so a
 * marker typed in the input is spelt as plain text.
 */
#include "Vocabulary.h"

#include "Languages.h"

#include <algorithm>
#include <cstdio>

namespace WhisperRuntime::Detail {

namespace {

enum class ByteClass { Space, Letter, Digit, Other };

// Bytes of multi-byte UTF-8 characters count as letters, so words in any
// script stay together.
ByteClass classify(unsigned char c)
{
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
        return ByteClass::Space;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80)
        return ByteClass::Letter;
    if (c >= '0' && c <= '9')
        return ByteClass::Digit;
    return ByteClass::Other;
}

// Length of an English contraction suffix at the start of `s`, or 0.
std::size_t contractionLength(std::string_view s)
{
    // Only the start is compared, with no check for a word end, so "'tis" gives 2 and is split
    // into "'t" and "is". Capitals such as "'S" give 0.
    if (s.size() < 2 || s[0] != '\'')
        return 0;
    for (std::string_view suffix : {"'re", "'ve", "'ll"}) {
        if (s.substr(0, 3) == suffix)
            return 3;
    }
    switch (s[1]) {
    case 's':
    case 't':
    case 'm':
    case 'd':
        return 2;
    default:
        return 0;
    }
}

} // namespace

void Vocabulary::build(std::vector<std::string> fileTokens, int size)
{
    // Size 51865, for example, is multilingual: endOfText 50257, 99 languages, translate 50358 and
    // timestampBegin 50364, which leaves 1501 timestamps up to id 51864.
    m_multilingual = size > englishSize;
    endOfText = m_multilingual ? 50257 : 50256;
    startOfTranscript = endOfText + 1;
    // 51765 = the regular tokens (50256 or 50257) plus the fixed specials and
    // the 1501 timestamps, so the rest are language tokens.
    m_languageCount = size - 51765 - (m_multilingual ? 1 : 0);
    translate = startOfTranscript + m_languageCount + 1;
    transcribe = translate + 1;
    startOfLm = translate + 2;
    previous = translate + 3;
    noSpeech = translate + 4;
    noTimestamps = translate + 5;
    timestampBegin = translate + 6;

    m_texts.assign(std::size_t(size), std::string());
    // Surplus file tokens are cut off so that they cannot land on special ids; with too few, the
    // remaining regular ids keep empty texts.
    const std::size_t regular = std::min<std::size_t>(fileTokens.size(), std::size_t(endOfText));
    for (std::size_t i = 0; i < regular; ++i)
        m_texts[i] = std::move(fileTokens[i]);

    auto name = [](const char* text) {
        std::string result = "<|";
        result.append(text);
        result.append("|>");
        return result;
    };
    m_texts[std::size_t(endOfText)] = name("endoftext");
    m_texts[std::size_t(startOfTranscript)] = name("startoftranscript");
    // The qualifier is needed because plain languageCount means the member function in this scope.
    for (int i = 0; i < m_languageCount; ++i)
        m_texts[std::size_t(startOfTranscript + 1 + i)]
            = name(i < Detail::languageCount ? languages[i].code : "unknown");
    m_texts[std::size_t(translate)] = name("translate");
    m_texts[std::size_t(transcribe)] = name("transcribe");
    m_texts[std::size_t(startOfLm)] = name("startoflm");
    m_texts[std::size_t(previous)] = name("startofprev");
    m_texts[std::size_t(noSpeech)] = name("nospeech");
    m_texts[std::size_t(noTimestamps)] = name("notimestamps");
    for (TokenId id = timestampBegin; id < size; ++id) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "<|%.2f|>", double(id - timestampBegin) * 0.02);
        m_texts[std::size_t(id)] = buffer;
    }

    m_ids.clear();
    m_longest = 0;
    // Ids without a text are skipped, so an empty text never matches. m_longest bounds the search
    // in tokenizeWord.
    for (TokenId id = 0; id < endOfText; ++id) {
        const std::string& text = m_texts[std::size_t(id)];
        if (text.empty())
            continue;
        m_ids.emplace(text, id); // the first id wins when a text repeats
        m_longest = std::max(m_longest, text.size());
    }
}

std::optional<TokenId> Vocabulary::find(std::string_view text) const
{
    const auto it = m_ids.find(std::string(text));
    if (it == m_ids.end())
        return std::nullopt;
    return it->second;
}

void Vocabulary::tokenizeWord(std::string_view word, std::vector<TokenId>& out) const
{
    std::size_t i = 0;
    while (i < word.size()) {
        bool matched = false;
        // Longest first, and a choice is never undone: if " wonder" and "ful" are known and
        // nothing longer fits, " wonderful" becomes those two tokens.
        for (std::size_t length = std::min(m_longest, word.size() - i); length > 0; --length) {
            if (const auto id = find(word.substr(i, length))) {
                out.push_back(*id);
                i += length;
                matched = true;
                break;
            }
        }
        if (!matched)
            ++i; // a byte the vocabulary lacks cannot be spelt; it is left out
    }
}

std::vector<TokenId> Vocabulary::tokenize(std::string_view text) const
{
    std::vector<TokenId> tokens;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t contraction = contractionLength(text.substr(i))) {
            tokenizeWord(text.substr(i, contraction), tokens);
            i += contraction;
            continue;
        }
        std::size_t start = i;
        std::size_t j = i;
        // A single space joins the word that follows it.
        if (at(i) == ' ' && i + 1 < text.size() && classify(at(i + 1)) != ByteClass::Space)
            j = i + 1;
        const ByteClass kind = classify(at(j));
        std::size_t end = j;
        // Three spaces before "b" give a piece of two spaces, then " b". A lone newline before a
        // word stays a piece of its own, as giving it up would leave the loop stuck.
        if (kind == ByteClass::Space) {
            while (end < text.size() && classify(at(end)) == ByteClass::Space)
                ++end;
            // A run of spaces before a word leaves its last character to it.
            if (end < text.size() && end - start > 1)
                --end;
        } else {
            // The contraction test matters for runs of symbols: "!!'s" stops after "!!".
            while (end < text.size() && classify(at(end)) == kind && contractionLength(text.substr(end)) == 0)
                ++end;
            // Reached when a joined space is followed by a contraction: " 's" becomes " '" and
            // then "s".
            if (end == j)
                ++end;
        }
        tokenizeWord(text.substr(start, end - start), tokens);
        i = end;
    }
    return tokens;
}

} // namespace WhisperRuntime::Detail
