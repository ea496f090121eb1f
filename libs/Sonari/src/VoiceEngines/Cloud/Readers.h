#pragma once

#include "Dorvel/Segment.h"
#include "Dorvel/SegmentsBuilder.h"
#include "Dorvel/Token.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Sonari::VoiceEngines::Cloud {

// An answer that is not JSON or lacks what its service always sends.
class UnreadableAnswer : public std::runtime_error {
public:
    explicit UnreadableAnswer(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , m_reason(reason)
    {
    }
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

// The body as JSON; throws `UnreadableAnswer` when it is not JSON.
QJsonDocument parseJson(const QByteArray& body);

// Removes the Unicode space separators and tabs (not line breaks) at both
// ends.
QString trimSpaces(const QString& text);

// Deepgram: results.channels[0].alternatives[0].words; nothing when that
// path is missing or either array is empty. Throws when the body is not JSON.
std::optional<QList<Dorvel::Token>> readDeepgramWords(const QByteArray& body);

// ElevenLabs: "text" and "words" required, member types checked. Throws.
QList<Dorvel::Token> readElevenLabsWords(const QByteArray& body);

// Groq and OpenAI: "words", else "segments", else "text". Text alone (the
// gpt-4o models give no times) is spread over the audio's `duration` as
// sentences (`spreadOverSentences`), or is one token at 0 when the length is
// unknown. Throws only when the body is not JSON.
QList<Dorvel::Token> readTranscriptionJson(
    const QByteArray& body, const std::function<std::optional<double>()>& duration = {});

// One token per sentence of `text`, the sentences sharing `seconds` in
// proportion to their lengths, so a player can follow text that came
// without times.
QList<Dorvel::Token> spreadOverSentences(const QString& text, double seconds);

// The segments of `tokens` under `strategy`, or paragraphs of 3 sentences
// when none is given.
QList<Dorvel::Segment> segmentsOf(const QList<Dorvel::Token>& tokens,
    const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy);

} // namespace Sonari::VoiceEngines::Cloud
