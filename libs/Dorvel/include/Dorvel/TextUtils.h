#pragma once

#include "Dorvel/TextCell.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <concepts>
#include <optional>
#include <utility>

// The text toolbox shared by the segment builder, the post-processor, the
// transcript, export and dictation. Every operation is a pure function, safe
// from any thread; the regular expressions are compiled once, on first use.
//
// Positions and lengths are UTF-16 units; "characters" are user-perceived
// characters. Blanks are the tab and the space separators (Zs); line breaks
// are LF, VT, FF, CR, U+0085, U+2028 and U+2029.
namespace Dorvel::TextUtils {

// The separator between paragraphs when cells or parts are joined.
inline constexpr QStringView DEFAULT_DELIMETER = u"\n\n";

struct FindReplaceRule {
    QString original;
    QString replacement;
    bool caseSensitive = false;

    friend bool operator==(const FindReplaceRule&, const FindReplaceRule&) = default;
};

enum class BreakApproach {
    Text, // sentences
    Lyrics, // sentences, lines and bracketed section headers
};

// The shape `split` hands its broken text back in, and how that shape is
// joined back into one text.
template <typename O>
concept BreakOrganisation = requires(const QString& input, const typename O::Result& result, QStringView delimiter)
{
    {
        O::organize(input)
        } -> std::same_as<typename O::Result>;
    {
        O::unify(result, delimiter)
        } -> std::same_as<QString>;
};

// The broken text as it is; the delimiter is not used.
struct Unified {
    using Result = QString;
    static Result organize(const QString& input) { return input; }
    static QString unify(const Result& result, QStringView) { return result; }
};

// The paragraphs between the "\n\n" separators; empty ones stay.
struct Separated {
    using Result = QStringList;
    static Result organize(const QString& input);
    static QString unify(const Result& result, QStringView delimiter);
};

// The paragraphs as numbered cells, cell k being paragraph k (from 0).
struct Cells {
    using Result = QList<TextCell>;
    static Result organize(const QString& input);
    static QString unify(const Result& result, QStringView delimiter);
};

// Cleans a recognised segment text: trims it, drops it whole (empty result)
// when it equals an ignore-list term in any letter case or is one bracketed,
// parenthesised or starred non-speech mark, and otherwise removes such marks
// and ">>" from inside it.
QString filter(const QString& text, const QStringList& ignoreList);

// Every rule in order, each replacing every occurrence of its text, as plain
// text.
QString applyReplacements(const QString& text, const QList<FindReplaceRule>& replacements);

struct ReplacementResult {
    std::optional<QString> previousSegment;
    QString text;

    friend bool operator==(const ReplacementResult&, const ReplacementResult&) = default;
};

// The rules applied to `text` and also across the boundary with the segment
// before it: a rule whose text begins at the end of `previousSegment` and
// ends at the start of `text` ("New" | "York City" for "New York") puts its
// replacement into the previous text, and the matched characters, with one
// blank after them, leave the current text ("I live in NYC" | "City").
// Without a previous segment the previous result is the empty text.
ReplacementResult applyReplacements(
    const QString& text, const std::optional<QString>& previousSegment, const QList<FindReplaceRule>& replacements);

namespace detail {
QString breakText(const QString& text, BreakApproach approach);
}

// Cuts running text into sentences (and, for lyrics, lines and section
// headers), paragraphs apart by an empty line, in the shape `into` gives.
template <BreakOrganisation O> typename O::Result split(const QString& text, BreakApproach approach, O = {})
{
    return O::organize(detail::breakText(text, approach));
}

inline QString split(const QString& text, BreakApproach approach)
{
    return split(text, approach, Unified{});
}

template <BreakOrganisation O> QString unify(const typename O::Result& result, QStringView delimiter, O = {})
{
    return O::unify(result, delimiter);
}

// Whether a piece of text ends a sentence.
namespace TerminatorDetector {
// The text ends with a sentence terminator (".", "?", "!", "...", a line
// feed, or ".", "?", "!" before a closing quotation mark), or, trimmed,
// with an emoji.
bool isTerminated(const QString& text);
// `character` is one user-perceived character.
bool isEmoji(QStringView character);
// Terminators and emoji groups (one emoji repeated, with any white space
// between) in the text.
qsizetype countTerminationUnits(const QString& text);
} // namespace TerminatorDetector

} // namespace Dorvel::TextUtils
