/*
 * Cleans recognised text, applies find-and-replace rules, breaks text into paragraphs or lyric
 * lines, and detects and counts sentence ends. The patterns are compiled on first use and kept,
 * and one that fails to compile ends the program. Replacement across two segments first looks for
 * one match over the boundary, then runs the plain replacement on what remains of the current
 * text. Detection and counting share a terminator list and the emoji ranges, but detection
 * compares endings while counting compares single characters.
 */
#include "Dorvel/TextUtils.h"

#include "Characters.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <array>
#include <cstdio>

namespace Dorvel::TextUtils {

namespace {

// The patterns keep the meaning they have in ICU syntax: \p{Blank} is
// spelled [\t\p{Zs}], \s is [\t\n\f\r\p{Z}] and \S its complement, and \w
// is the Unicode word class.
QRegularExpression compile(const QString& pattern)
{
    // This option is what makes \w Unicode-aware; without it the "É" in "Fin. Été" would not count
    // as the start of a word.
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid())
        qFatal("Invalid text pattern %s: %s", qUtf8Printable(pattern), qUtf8Printable(expression.errorString()));
    return expression;
}

const QRegularExpression& sentenceSplitRegex()
{
    // The two groups keep the text on either side while the blanks between them are dropped: in
    // "Go. Now" they hold "." and "N". "3.5" has no blank after the point and stays whole.
    static const QRegularExpression expression = compile(QStringLiteral(R"(([.?!]+['"]*)[\t\p{Zs}]+(\w))"));
    return expression;
}

const QRegularExpression& lyricsLineSplitRegex()
{
    static const QRegularExpression expression = compile(QStringLiteral(R"(([\w\p{P}])[\t\p{Zs}]+([A-Z]))"));
    return expression;
}

const QRegularExpression& lyricsSectionStartRegex()
{
    static const QRegularExpression expression = compile(QStringLiteral(R"([\t\n\f\r\p{Z}]+\[)"));
    return expression;
}

const QRegularExpression& lyricsSectionEndRegex()
{
    static const QRegularExpression expression = compile(QStringLiteral(R"((\[[^\t\n\f\r\p{Z}]+\])[\t\n\f\r\p{Z}]+)"));
    return expression;
}

const QRegularExpression& squareBracketTokenRegex()
{
    // Only capitals, underscores and spaces may stand inside, so "[BLANK_AUDIO]" matches and
    // "[Verse 1]" does not.
    static const QRegularExpression expression = compile(QStringLiteral(R"(\[[A-Z_ ]+\])"));
    return expression;
}

const QRegularExpression& roundBracketTokenRegex()
{
    // Lower case is accepted here but digits are not: "(door slams)" matches, "(2 times)" does
    // not.
    static const QRegularExpression expression = compile(QStringLiteral(R"(\([A-Z a-z_]+\))"));
    return expression;
}

const QRegularExpression& asteriskTokenRegex()
{
    static const QRegularExpression expression = compile(QStringLiteral(R"(\*[A-Z_ a-z]+\*)"));
    return expression;
}

// Entries longer than one character can match only as endings, in isTerminated; isTerminator gets
// one character at a time.
constexpr std::array<QStringView, 17> terminators{
    u".",
    u"?",
    u"!",
    u"...",
    u"\n",
    u".\"",
    u"?\"",
    u"!\"",
    u".'",
    u"?'",
    u"!'",
    u".\u201D",
    u"?\u201D",
    u"!\u201D",
    u".\u2019",
    u"?\u2019",
    u"!\u2019",
};

bool isTerminator(QStringView character)
{
    for (QStringView terminator : terminators) {
        if (character == terminator)
            return true;
    }
    return false;
}

bool isWhiteSpace(QStringView character)
{
    // Two units are enough for the first scalar, even as a surrogate pair. Only that scalar is
    // tested, so the single character "\r\n" is white space by its "\r".
    const QList<uint> scalars = character.left(2).toUcs4();
    return !scalars.isEmpty() && QChar::isSpace(scalars.first());
}

bool isBracketed(QStringView text)
{
    return (text.startsWith(u'[') && text.endsWith(u']')) || (text.startsWith(u'(') && text.endsWith(u')'))
        || (text.startsWith(u'*') && text.endsWith(u'*'));
}

bool startsWithBlank(const QString& text)
{
    return !text.isEmpty() && Characters::isBlank(text.front().unicode());
}

} // namespace

QStringList Separated::organize(const QString& input)
{
    // Keeping empty parts lets unify with the same delimiter rebuild the input exactly, and gives
    // empty paragraphs an index of their own in Cells.
    return input.split(DEFAULT_DELIMETER.toString(), Qt::KeepEmptyParts);
}

QString Separated::unify(const Result& result, QStringView delimiter)
{
    return result.join(delimiter);
}

QList<TextCell> Cells::organize(const QString& input)
{
    const QStringList paragraphs = Separated::organize(input);
    QList<TextCell> cells;
    cells.reserve(paragraphs.size());
    for (qsizetype k = 0; k < paragraphs.size(); ++k)
        cells.append(TextCell{k, paragraphs.at(k)});
    return cells;
}

QString Cells::unify(const Result& result, QStringView delimiter)
{
    QString text;
    // Cells are joined in list order and their stored index is not consulted, so a reordered list
    // gives reordered text.
    for (qsizetype k = 0; k < result.size(); ++k) {
        if (k > 0)
            text += delimiter;
        text += result.at(k).value;
    }
    return text;
}

QString filter(const QString& text, const QStringList& ignoreList)
{
    const QString trimmed = Characters::trimmedBlanksAndLineBreaks(text).toString();

    const QString lowered = trimmed.toLower();
    for (const QString& term : ignoreList) {
        // A term must equal the whole trimmed text, case aside: "thank you" drops "Thank you" but
        // leaves "Thank you all".
        if (lowered == term.toLower())
            return {};
    }

    // Tested before the patterns run, because it accepts more than they do: "[Verse 1]" is dropped
    // here although the square bracket pattern would leave it.
    if (isBracketed(trimmed))
        return {};

    // A mark taken from the middle leaves the spaces on both sides of it.
    QString cleaned = trimmed;
    cleaned.remove(squareBracketTokenRegex());
    cleaned.remove(roundBracketTokenRegex());
    cleaned.remove(asteriskTokenRegex());
    cleaned.remove(QStringLiteral(">>"), Qt::CaseSensitive);
    // Removing a mark can bare a blank at either end: "[MUSIC] Hi" is " Hi" before this second
    // trim.
    return Characters::trimmedBlanksAndLineBreaks(cleaned).toString();
}

QString applyReplacements(const QString& text, const QList<FindReplaceRule>& replacements)
{
    QString result = text;
    if (result.isEmpty())
        return result;
    for (const FindReplaceRule& rule : replacements) {
        // Nothing to find; replacing "" would put the replacement between
        // every two characters.
        if (rule.original.isEmpty())
            continue;
        // Each rule works on the result of the one before, so "a" to "b" followed by "b" to "c"
        // turns "a" into "c".
        result.replace(rule.original, rule.replacement, rule.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }
    return result;
}

ReplacementResult applyReplacements(
    const QString& text, const std::optional<QString>& previousSegment, const QList<FindReplaceRule>& replacements)
{
    // With nothing to apply, an absent previous segment stays absent; the next branch returns an
    // empty string in its place.
    if (text.isEmpty() || replacements.isEmpty())
        return {previousSegment, text};
    if (!previousSegment)
        return {QString(), applyReplacements(text, replacements)};
    const QString& previous = *previousSegment;
    if (previous.isEmpty())
        return {previous, applyReplacements(text, replacements)};

    // Matches are looked for in the two texts joined by one space, which
    // stands for the boundary. The first rule, in list order, whose match
    // covers the boundary takes the previous text's matched characters into
    // its replacement; the current text then loses exactly its own matched
    // characters and the one blank that followed them. Later rules do not
    // reach across again: the text they would match is already rewritten.
    const QString joined = previous + u' ' + text;
    // This is the index of the joining space, so the current text starts at boundary + 1 in the
    // joined string.
    const qsizetype boundary = previous.size();
    QString newPrevious = previous;
    QString rest = text;

    for (const FindReplaceRule& rule : replacements) {
        if (rule.original.isEmpty())
            continue;
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (!rule.caseSensitive)
            options |= QRegularExpression::CaseInsensitiveOption;
        // Escaping makes the rule match literally: a "." in it finds a full stop and not just any
        // character.
        const QRegularExpression pattern(QRegularExpression::escape(rule.original), options);
        if (!pattern.isValid()) {
            std::printf("Error applying cross-segment replacement: %s\n", qUtf8Printable(pattern.errorString()));
            std::fflush(stdout);
            continue;
        }

        bool reachedAcross = false;
        QRegularExpressionMatchIterator matches = pattern.globalMatch(joined);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype start = match.capturedStart();
            const qsizetype end = match.capturedEnd();
            // Matches arrive in ascending order, so once one starts at the boundary or later, no
            // further match can cover it.
            if (start >= boundary)
                break;
            if (end <= boundary)
                continue;
            // With "in New", "York city" and a rule from "New York" to "NYC", the boundary is 6
            // and the match runs from 3 to 11. The previous text becomes "in NYC", and the current
            // text from index 11 - 6 - 1 = 4 is " city", which then loses its blank.
            newPrevious = previous.left(start) + rule.replacement;
            rest = text.mid(end - boundary - 1);
            if (startsWithBlank(rest))
                rest.remove(0, 1);
            reachedAcross = true;
            break;
        }
        if (reachedAcross)
            break;
    }

    // The full rule list runs over the remaining current text, while the previous text is returned
    // without another pass.
    return {newPrevious, applyReplacements(rest, replacements)};
}

namespace detail {

QString breakText(const QString& text, BreakApproach approach)
{
    QString broken = text;
    broken.replace(sentenceSplitRegex(), QStringLiteral("\\1\n\n\\2"));
    // The lyric steps work on each other's output: "la. [Chorus] We go" first gets a line break
    // before "We", then a blank line before "[Chorus]", and finally the single break after "]" is
    // widened to a blank line.
    if (approach == BreakApproach::Lyrics) {
        broken.replace(lyricsLineSplitRegex(), QStringLiteral("\\1\n\\2"));
        broken.replace(lyricsSectionStartRegex(), QStringLiteral("\n\n["));
        broken.replace(lyricsSectionEndRegex(), QStringLiteral("\\1\n\n"));
    }
    // Each trim runs once and in this order, so "\n  Hi" loses its line break but keeps the two
    // blanks.
    return Characters::trimmedLineBreaks(Characters::trimmedBlanks(broken)).toString();
}

} // namespace detail

namespace TerminatorDetector {

bool isTerminated(const QString& text)
{
    // Endings are compared on the untrimmed text because a line feed is itself a terminator and
    // trimming would remove it.
    for (QStringView terminator : terminators) {
        if (text.endsWith(terminator))
            return true;
    }
    // The trimmed text serves the emoji test alone: "Hi. " with its trailing blank is not
    // terminated here, while SentenceStrategy trims blanks before it calls.
    const QString trimmed = Characters::trimmedBlanksAndLineBreaks(text).toString();
    if (trimmed.isEmpty())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    finder.toEnd();
    // Stepping back one grapheme from the end gives the start of the last character, so an emoji
    // built from several code points is tested whole.
    const qsizetype lastStart = finder.toPreviousBoundary();
    return isEmoji(QStringView(trimmed).sliced(lastStart));
}

bool isEmoji(QStringView character)
{
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr std::array<Range, 9> ranges{{
        {0x1F300, 0x1F64F},
        {0x1F680, 0x1F6FF},
        {0x1F1E6, 0x1F1FF},
        {0x2600, 0x27BF},
        {0xFE00, 0xFE0F},
        {0x1F900, 0x1F9FF},
        {0x1F018, 0x1F270},
        {0x238C, 0x2454},
        {0x20D0, 0x20FF},
    }};
    // One scalar within a range is enough: U+00A9 followed by U+FE0F passes by its second scalar.
    for (const uint scalar : character.toUcs4()) {
        for (const Range& range : ranges) {
            if (scalar >= range.first && scalar <= range.last)
                return true;
        }
    }
    return false;
}

qsizetype countTerminationUnits(const QString& text)
{
    const QList<QStringView> characters = Characters::split(text);
    qsizetype count = 0;
    qsizetype i = 0;
    while (i < characters.size()) {
        const QStringView character = characters.at(i);
        if (isTerminator(character)) {
            ++count;
            ++i;
        } else if (isEmoji(character)) {
            // The same emoji repeated, white space allowed between the
            // repetitions, counts once.
            ++count;
            qsizetype next = i + 1;
            for (;;) {
                qsizetype k = next;
                while (k < characters.size() && isWhiteSpace(characters.at(k)))
                    ++k;
                // The position moves on only when a repeat is found, so white space skipped in
                // vain is read again by the outer loop. An emoji, a line feed and the same emoji
                // count 1; an emoji, a line feed and "Hi" count 2, as the line feed is a
                // terminator.
                if (k < characters.size() && characters.at(k) == character)
                    next = k + 1;
                else
                    break;
            }
            i = next;
        } else {
            ++i;
        }
    }
    return count;
}

} // namespace TerminatorDetector

} // namespace Dorvel::TextUtils
