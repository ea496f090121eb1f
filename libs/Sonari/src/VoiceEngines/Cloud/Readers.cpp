/*
 * Turns the JSON answers of transcription services into timed tokens, and tokens into segments.
 * Each reader parses the body with parseJson(), which throws on anything but JSON, then picks out
 * texts and times and puts the space between two words at the front of the later one, so that the
 * token texts can simply be joined. The readers differ in strictness: the ElevenLabs one throws on
 * a member of the wrong type, while the others skip entries they cannot use. Text without times
 * goes through spreadOverSentences().
 */
#include "VoiceEngines/Cloud/Readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace Sonari::VoiceEngines::Cloud {

namespace {

// A tab is a control character in Unicode, not a space separator, so the category test alone would
// miss it.
bool isSpaceToTrim(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// A member that may be left out (or null) but must have its type when
// given.
std::optional<double> optionalNumber(const QJsonObject& object, const QString& name, const QString& where)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw UnreadableAnswer(QStringLiteral("“%1” of %2 is not a number").arg(name, where));
    return value.toDouble();
}

// The characters before which ElevenLabs words take no space.
bool joinsPreviousWord(QChar c)
{
    static const QString joining = QStringLiteral(".,!?;:'\")]}\u2026\u2014-");
    return joining.contains(c);
}

} // namespace

QJsonDocument parseJson(const QByteArray& body)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw UnreadableAnswer(
            QStringLiteral("it is not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    return document;
}

QString trimSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceToTrim(text[begin]))
        ++begin;
    // For a text of spaces only, the first loop has already moved begin up to end, so this one
    // does not run and the result is empty.
    while (end > begin && isSpaceToTrim(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QList<Dorvel::Token>> readDeepgramWords(const QByteArray& body)
{
    const QJsonDocument document = parseJson(body);
    // A missing member reads as undefined, and undefined as an empty object, so the chain can be
    // followed to its end and tested once there.
    const QJsonValue channels = document.object().value(u"results").toObject().value(u"channels");
    if (!document.isObject() || !channels.isArray() || channels.toArray().isEmpty()
        || !channels.toArray().first().isObject())
        return std::nullopt;
    const QJsonValue alternatives = channels.toArray().first().toObject().value(u"alternatives");
    if (!alternatives.isArray() || alternatives.toArray().isEmpty() || !alternatives.toArray().first().isObject())
        return std::nullopt;
    const QJsonValue words = alternatives.toArray().first().toObject().value(u"words");
    if (!words.isArray())
        return std::nullopt;

    QList<Dorvel::Token> tokens;
    const QJsonArray list = words.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject word = list[i].toObject();
        QString text;
        if (word.value(u"punctuated_word").isString())
            text = word.value(u"punctuated_word").toString();
        else if (word.value(u"word").isString())
            text = word.value(u"word").toString();
        else
            continue;
        // A word lacking either time is dropped rather than placed at a made-up one.
        if (!word.value(u"start").isDouble() || !word.value(u"end").isDouble())
            continue;
        // The space follows the word's place in the answer, not the count
        // of words kept.
        if (i != 0)
            text.prepend(u' ');
        tokens.append(Dorvel::Token{text, word.value(u"start").toDouble(), word.value(u"end").toDouble()});
    }
    return tokens;
}

QList<Dorvel::Token> readElevenLabsWords(const QByteArray& body)
{
    const QJsonDocument document = parseJson(body);
    if (!document.isObject())
        throw UnreadableAnswer(QStringLiteral("it is not a JSON object"));
    const QJsonObject answer = document.object();
    if (!answer.value(u"text").isString())
        throw UnreadableAnswer(QStringLiteral("“text” is missing or not a string"));
    if (!answer.value(u"words").isArray())
        throw UnreadableAnswer(QStringLiteral("“words” is missing or not a list"));
    const QJsonValue languageCode = answer.value(u"language_code");
    if (!languageCode.isUndefined() && !languageCode.isNull() && !languageCode.isString())
        throw UnreadableAnswer(QStringLiteral("“language_code” is not a string"));
    // Called only for its type check: it throws when the member is given but is not a number, and
    // the value itself is not used.
    optionalNumber(answer, QStringLiteral("language_probability"), QStringLiteral("the answer"));

    QList<Dorvel::Token> tokens;
    const QJsonArray words = answer.value(u"words").toArray();
    // An answer that marks its items' types carries the spaces between
    // words as items of their own, and none where the language writes
    // none (Japanese, Chinese, Thai): they are followed, never guessed.
    bool typed = false;
    // One item with a type is enough to treat the whole answer as typed.
    for (const QJsonValue& word : words)
        typed = typed || word.toObject().value(u"type").isString();
    bool spaced = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (!words[i].isObject())
            throw UnreadableAnswer(QStringLiteral("word %1 is not an object").arg(i));
        const QJsonObject word = words[i].toObject();
        const QString where = QStringLiteral("word %1").arg(i);
        if (!word.value(u"text").isString())
            throw UnreadableAnswer(QStringLiteral("“text” of %1 is missing or not a string").arg(where));
        const std::optional<double> start = optionalNumber(word, QStringLiteral("start"), where);
        const std::optional<double> end = optionalNumber(word, QStringLiteral("end"), where);
        // The item yields no token; it only makes the next word start with a space. Its text and
        // times have been checked above like those of a word.
        if (typed && word.value(u"type").toString() == u"spacing") {
            spaced = true;
            continue;
        }
        QString text = trimSpaces(word.value(u"text").toString());
        // Leaves before `spaced` is cleared, so a space seen earlier still reaches the next word
        // that has text.
        if (text.isEmpty())
            continue;
        // In a typed answer "Hello", a spacing item and "world" give "Hello" and " world". In an
        // untyped one "Hello" and "," give "Hello" and ",", because a comma joins the word before
        // it. front() needs the empty texts to be gone by now.
        const bool space = typed ? spaced && !tokens.isEmpty() : i != 0 && !joinsPreviousWord(text.front());
        if (space)
            text.prepend(u' ');
        spaced = false;
        // A word without a start is put at 0, and one without an end gets no length: start 2.5
        // alone gives 2.5 to 2.5.
        const double startTime = start.value_or(0.0);
        tokens.append(Dorvel::Token{text, startTime, end.value_or(startTime)});
    }
    // Only an empty list falls back on the whole text. A list whose items were all blank gives no
    // tokens.
    if (words.isEmpty() && !answer.value(u"text").toString().isEmpty())
        tokens.append(Dorvel::Token{answer.value(u"text").toString(), 0.0, 0.0});
    return tokens;
}

QList<Dorvel::Token> readTranscriptionJson(
    const QByteArray& body, const std::function<std::optional<double>()>& duration)
{
    const QJsonDocument document = parseJson(body);
    QList<Dorvel::Token> tokens;
    if (!document.isObject())
        return tokens;
    const QJsonObject answer = document.object();

    // Reads one word or segment, which differ only in the name of their text member. Nothing comes
    // back for an entry without text or without both times, and the callers skip it.
    const auto entry = [](const QJsonValue& value, QStringView textName) -> std::optional<Dorvel::Token> {
        const QJsonObject object = value.toObject();
        const QJsonValue text = object.value(textName);
        const QJsonValue start = object.value(u"start");
        const QJsonValue end = object.value(u"end");
        if (!value.isObject() || !text.isString() || !start.isDouble() || !end.isDouble())
            return std::nullopt;
        const QString trimmed = trimSpaces(text.toString());
        if (trimmed.isEmpty())
            return std::nullopt;
        return Dorvel::Token{trimmed, start.toDouble(), end.toDouble()};
    };

    const QJsonValue words = answer.value(u"words");
    // An empty list falls through to the segments. A list with items is final, even if none of
    // them proves usable.
    if (words.isArray() && !words.toArray().isEmpty()) {
        const QJsonArray list = words.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            std::optional<Dorvel::Token> token = entry(list[i], u"word");
            if (!token)
                continue;
            // Goes by the place in the list, so when item 0 is skipped, item 1 still starts with a
            // space. The segments below go by the tokens kept instead, so their first token never
            // gets one.
            if (i != 0)
                token->value.prepend(u' ');
            tokens.append(*token);
        }
        return tokens;
    }
    const QJsonValue segments = answer.value(u"segments");
    // Any list, even an empty one, settles the answer here; the plain text is read only when there
    // is no list of segments.
    if (segments.isArray()) {
        for (const QJsonValue& segment : segments.toArray()) {
            std::optional<Dorvel::Token> token = entry(segment, u"text");
            if (!token)
                continue;
            if (!tokens.isEmpty())
                token->value.prepend(u' ');
            tokens.append(*token);
        }
        return tokens;
    }
    if (answer.value(u"text").isString()) {
        const QString text = answer.value(u"text").toString();
        // The length is asked for only at this point, since finding it may mean reading the file's
        // container. The function itself may be empty.
        const std::optional<double> seconds = duration ? duration() : std::nullopt;
        if (seconds && *seconds > 0)
            return spreadOverSentences(text, *seconds);
        tokens.append(Dorvel::Token{text, 0.0, 0.0});
    }
    return tokens;
}

QList<Dorvel::Token> spreadOverSentences(const QString& text, double seconds)
{
    // A sentence ends at . ! ? or … before a space or the end, and always
    // after the full-width marks of languages written without spaces.
    static const QString ends = QStringLiteral(".!?\u2026");
    static const QString fullWidthEnds = QStringLiteral("\u3002\uff01\uff1f");
    QStringList pieces; // each with the spaces before it, as the text has them
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        current += text[i];
        // In "It is 3.14. Yes!" the first dot has a digit after it and ends nothing; the second
        // has a space after it and ends the sentence. The pieces are "It is 3.14." and " Yes!".
        const bool atSpaceOrEnd = i + 1 == text.size() || text[i + 1].isSpace();
        if (fullWidthEnds.contains(text[i]) || (ends.contains(text[i]) && atSpaceOrEnd)) {
            pieces.append(current);
            current.clear();
        }
    }
    // Keeps the text after the last mark. It is empty when the text ends with a mark, and the loop
    // below drops it.
    pieces.append(current);

    struct Sentence {
        QString text;
        bool spaced;
    };
    QList<Sentence> sentences;
    qsizetype total = 0;
    for (const QString& piece : std::as_const(pieces)) {
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty())
            continue;
        // The space is remembered apart from the text, so it does not count towards the sentence's
        // share of the time.
        sentences.append({trimmed, !sentences.isEmpty() && piece.front().isSpace()});
        total += trimmed.size();
    }

    QList<Dorvel::Token> tokens;
    qsizetype before = 0;
    for (const Sentence& sentence : std::as_const(sentences)) {
        // "Go. See it." over 20 seconds has lengths 3 and 7, so the sentences run from 0 to 6 and
        // from 6 to 20. Each start is computed from the same count as the end before it, so no gap
        // opens. The total is above 0 here, because blank pieces were left out.
        const double start = seconds * double(before) / double(total);
        before += sentence.text.size();
        const double end = seconds * double(before) / double(total);
        tokens.append(Dorvel::Token{sentence.spaced ? u' ' + sentence.text : sentence.text, start, end});
    }
    return tokens;
}

QList<Dorvel::Segment> segmentsOf(const QList<Dorvel::Token>& tokens,
    const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy)
{
    // Declared before the builder, so it is destroyed after it.
    const auto paragraphs = Dorvel::SegmentsBuilder::SegmentationStrategyFactory::paragraph(3);
    Dorvel::SegmentsBuilder builder(strategy ? *strategy : *paragraphs);
    for (const Dorvel::Token& token : tokens)
        builder.append(token);
    builder.complete();
    return builder.segments();
}

} // namespace Sonari::VoiceEngines::Cloud
