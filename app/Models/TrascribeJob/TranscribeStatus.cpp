/*
 * Moves a job's status from stage to stage and signals its observers at each assignment. A change
 * of stage resets the progress and keeps a start time only for the transcription; the remaining
 * time is projected from these two. One table holds the text of each stage and serves the lookups
 * in both directions.
 */
#include "Models/TrascribeJob/TranscribeStatus.h"

#include <array>
#include <utility>

namespace Model {

namespace {

// A stage added to the enum needs a row here and a larger count, or its raw value is a null
// string.
constexpr std::array<std::pair<TranscribeStatus::Stage, const char*>, 7> rawValues{{
    {TranscribeStatus::Stage::transcripting, "Transcripting..."},
    {TranscribeStatus::Stage::transcoding, "Transcoding..."},
    {TranscribeStatus::Stage::detectingSpeakers, "Detecting speakers..."},
    {TranscribeStatus::Stage::cancelled, "Cancelled"},
    {TranscribeStatus::Stage::failed, "Failed"},
    {TranscribeStatus::Stage::done, "Done"},
    {TranscribeStatus::Stage::none, "None"},
}};

} // namespace

QString TranscribeStatus::rawValue(Stage stage)
{
    for (const auto& [candidate, text] : rawValues) {
        if (candidate == stage)
            return QString::fromLatin1(text);
    }
    return {};
}

std::optional<TranscribeStatus::Stage> TranscribeStatus::fromRawValue(QStringView text)
{
    for (const auto& [stage, raw] : rawValues) {
        if (text == QLatin1StringView(raw))
            return stage;
    }
    return std::nullopt;
}

TranscribeStatus::Stage TranscribeStatus::next(Stage stage)
{
    switch (stage) {
    case Stage::none:
        return Stage::transcoding;
    case Stage::transcoding:
        return Stage::transcripting;
    // No case returns detectingSpeakers, so that stage is entered only by passing it to
    // progress().
    case Stage::transcripting:
    case Stage::detectingSpeakers:
        return Stage::done;
    case Stage::cancelled:
    case Stage::failed:
    case Stage::done:
        break;
    }
    return stage;
}

TranscribeStatus::TranscribeStatus(Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_description(rawValue(Stage::none))
{
}

bool TranscribeStatus::isActive() const
{
    return m_stage == Stage::transcripting || m_stage == Stage::transcoding || m_stage == Stage::detectingSpeakers;
}

std::optional<double> TranscribeStatus::estimatedTimeRemaining() const
{
    // The negated comparison also turns away a NaN, and the bound keeps the division below away
    // from zero.
    if (!m_startTime || !(m_progress > 0.01))
        return std::nullopt;
    const double elapsed = static_cast<double>(m_startTime->msecsTo(m_clock.now())) / 1000.0;
    // With 30 s elapsed at progress 0.25 the whole run is put at 120 s, which leaves 90 s.
    return elapsed / m_progress - elapsed;
}

void TranscribeStatus::progress(Stage stage, const std::optional<QString>& details, const Callback& callback)
{
    // Comes before the early return so that a stage already held can still change its text.
    if (details)
        setDescription(*details);
    if (stage == m_stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
    m_progress = 0;
    Q_EMIT progressChanged();
    setDescription(details ? *details : rawValue(stage));
    // Leaving the transcription clears the start time, which silences the estimate in the other
    // stages.
    m_startTime = stage == Stage::transcripting ? std::optional(m_clock.now()) : std::nullopt;
    // Runs last, so the callback finds the new stage complete.
    if (callback)
        callback(m_stage);
}

void TranscribeStatus::progress(double value)
{
    // Stored as given, without clamping to the range 0 to 1.
    m_progress = value;
    Q_EMIT progressChanged();
}

void TranscribeStatus::progress(double value, const std::optional<QString>& description)
{
    progress(value);
    if (description)
        setDescription(*description);
}

void TranscribeStatus::setDescription(const QString& text)
{
    m_description = text;
    Q_EMIT descriptionChanged();
}

} // namespace Model
