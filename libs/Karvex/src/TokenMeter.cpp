/*
 * Estimates how many tokens a text costs without a tokenizer. The text is walked by grapheme
 * cluster: a cluster holding a character from the wide ranges counts as one token, and the UTF-8
 * bytes of the other clusters are summed and counted as four to a token. A prompt's estimate adds
 * its two texts and a small overhead chosen by capabilities.
 */
#include "Karvex/TokenMeter.h"

#include <QTextBoundaryFinder>

#include <array>
#include <utility>

namespace Karvex {

namespace {

// Both ends included.
constexpr std::array<std::pair<char32_t, char32_t>, 10> wideRanges{{
    {0x1100, 0x11FF}, // Hangul Jamo
    {0x3040, 0x30FF}, // Hiragana and Katakana
    {0x3130, 0x318F}, // Hangul Compatibility Jamo
    {0x31F0, 0x31FF}, // Katakana Phonetic Extensions
    {0x3400, 0x4DBF}, // CJK Extension A
    {0x4E00, 0x9FFF}, // CJK Unified Ideographs
    {0xAC00, 0xD7AF}, // Hangul Syllables
    {0x20000, 0x2A6DF}, // CJK Extension B
    {0x2A700, 0x2EBEF}, // CJK Extensions C to F
    {0x30000, 0x3134F}, // CJK Extension G
}};

bool isWide(char32_t scalar)
{
    for (const auto& [first, last] : wideRanges) {
        if (scalar >= first && scalar <= last)
            return true;
    }
    return false;
}

int utf8Length(char32_t scalar)
{
    return scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
}

} // namespace

qint64 TokenMeter::estimateTokens(const QString& text)
{
    if (text.isEmpty())
        return 0;
    qint64 wide = 0;
    qint64 otherBytes = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at 0, so the first call gives the end of the first cluster; after the last
    // one it returns -1, which ends the loop.
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; start = end, end = graphemes.toNextBoundary()) {
        const QStringView cluster = QStringView(text).sliced(start, end - start);
        qint64 bytes = 0;
        bool counted = false;
        for (qsizetype i = 0; i < cluster.size(); ++i) {
            char32_t scalar = cluster[i].unicode();
            if (QChar::isHighSurrogate(scalar) && i + 1 < cluster.size() && cluster[i + 1].isLowSurrogate()) {
                scalar = QChar::surrogateToUcs4(cluster[i].unicode(), cluster[i + 1].unicode());
                // The low half was consumed with the high one; without this step it would be
                // counted again as a lone surrogate.
                ++i;
            } else if (QChar::isSurrogate(scalar))
                scalar = 0xFFFD; // written as the replacement character
            if (isWide(scalar)) {
                // One wide character settles the cluster and its bytes are dropped, so a Hangul
                // syllable spelled as three Jamo is one token, not three.
                counted = true;
                break;
            }
            bytes += utf8Length(scalar);
        }
        if (counted)
            ++wide;
        else
            otherBytes += bytes;
    }
    // Adding 3 rounds up. "hello 世界" has 2 wide clusters and 6 other bytes, giving 2 + 9 / 4 = 4.
    return wide + (otherBytes + 3) / 4;
}

int TokenMeter::promptOverhead(const Capabilities& caps)
{
    // The order matters: with both flags set, this one wins.
    if (caps.supportsInstructionsField)
        return 4;
    if (caps.needsTopLevelSystem)
        return 6;
    return 2;
}

qint64 TokenMeter::estimatePromptTokens(const QString& system, const QString& user, const Capabilities& caps)
{
    // Each text is rounded up on its own, and the overhead is added even when both are empty.
    return estimateTokens(system) + estimateTokens(user) + promptOverhead(caps);
}

} // namespace Karvex
