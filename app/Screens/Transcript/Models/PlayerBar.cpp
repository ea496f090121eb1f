#include "Screens/Transcript/Models/PlayerBar.h"

#include "Screens/Transcript/Models/PlayerControl.h"
#include "Models/TrascribeJob/Transcript/Tags.h"
#include "Utilities/Analytics/Analytics.h"

#include <QSet>
#include <QUuid>

#include <cmath>
#include <limits>

namespace TranscriptView {

float PlayerBar::rawValue(PlaybackSpeed speed)
{
    switch (speed) {
    case PlaybackSpeed::half:
        return 0.5f;
    case PlaybackSpeed::slightlySlower:
        return 0.75f;
    case PlaybackSpeed::normal:
        return 1.0f;
    case PlaybackSpeed::slightlyFaster:
        return 1.25f;
    case PlaybackSpeed::faster:
        return 1.5f;
    case PlaybackSpeed::muchFaster:
        return 1.75f;
    case PlaybackSpeed::twice:
        return 2.0f;
    }
    return 1.0f;
}

PlayerBar::PlaybackSpeed PlayerBar::speedFor(float rate)
{
    for (const PlaybackSpeed speed : allSpeeds) {
        if (rawValue(speed) == rate)
            return speed;
    }
    return PlaybackSpeed::normal;
}

PlayerBar::PlaybackSpeed PlayerBar::next(PlaybackSpeed speed)
{
    const auto index = std::size_t(speed);
    return allSpeeds[(index + 1) % allSpeeds.size()];
}

QString PlayerBar::buttonLabel(PlaybackSpeed speed)
{
    const QChar times(0x00D7);
    switch (speed) {
    case PlaybackSpeed::half:
        return QStringLiteral("0.5") + times;
    case PlaybackSpeed::slightlySlower:
        return QStringLiteral("0.7") + times;
    case PlaybackSpeed::normal:
        return QStringLiteral("1") + times;
    case PlaybackSpeed::slightlyFaster:
        return QStringLiteral("1.2") + times;
    case PlaybackSpeed::faster:
        return QStringLiteral("1.5") + times;
    case PlaybackSpeed::muchFaster:
        return QStringLiteral("1.7") + times;
    case PlaybackSpeed::twice:
        return QStringLiteral("2") + times;
    }
    return QString();
}

QString PlayerBar::menuTitle(PlaybackSpeed speed)
{
    if (speed == PlaybackSpeed::normal)
        return tr("Normal      ");
    return buttonLabel(speed);
}

QString PlayerBar::volumeSymbol(float volume)
{
    if (volume >= 1.25f)
        return QStringLiteral("speaker.wave.3.fill");
    if (volume >= 0.75f)
        return QStringLiteral("speaker.wave.2.fill");
    if (volume > 0.0f)
        return QStringLiteral("speaker.wave.1.fill");
    return QStringLiteral("speaker.slash.fill");
}

std::optional<QString> PlayerBar::clockText(double seconds, bool withHours)
{
    if (!std::isfinite(seconds) || std::abs(seconds) >= double(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    const auto whole = std::int64_t(std::trunc(seconds));
    const std::int64_t magnitude = whole < 0 ? -whole : whole;
    const QString sign = whole < 0 ? QStringLiteral("-") : QString();
    const auto two = [](std::int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (withHours)
        return sign + two(magnitude / 3600) + QLatin1Char(':') + two(magnitude / 60 % 60) + QLatin1Char(':')
            + two(magnitude % 60);
    return sign + two(magnitude / 60) + QLatin1Char(':') + two(magnitude % 60);
}

std::optional<std::int64_t> PlayerBar::millisOf(double seconds)
{
    const double millis = seconds * 1000;
    // The largest double below 2^63 still converts; 2^63 itself does not.
    if (!std::isfinite(millis) || millis >= 9223372036854775808.0 || millis < -9223372036854775808.0)
        return std::nullopt;
    return std::int64_t(millis);
}

QString PlayerBar::errorMessage()
{
    return tr("This audio cannot be played");
}

QString PlayerBar::noSpeakersHelp()
{
    return tr("No speakers assigned to segments");
}

PlayerBar::PlayerBar(PlayerControl* player, Model::TranscriptPtr transcript, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_transcript(std::move(transcript))
{
    if (m_player) {
        for (const auto signal : {&PlayerControl::currentTimeChanged, &PlayerControl::isPlayingChanged,
                 &PlayerControl::currentProgressChanged, &PlayerControl::durationChanged, &PlayerControl::rateChanged,
                 &PlayerControl::volumeChanged, &PlayerControl::outputNoticeChanged})
            connect(m_player, signal, this, &PlayerBar::changed);
        connect(m_player, &PlayerControl::errorChanged, this, &PlayerBar::followError);
    }
    if (m_transcript) {
        connect(m_transcript.get(), &Model::Transcript::visibleSegmentsChanged, this, &PlayerBar::changed);
        if (m_transcript->tags())
            connect(m_transcript->tags().get(), &Model::Tags::allChanged, this, &PlayerBar::changed);
    }
    if (m_player)
        m_error = m_player->errorText();
}

void PlayerBar::setHoveredSegment(Model::VisibleSegmentPtr segment)
{
    if (segment == m_hoveredSegment)
        return;
    m_hoveredSegment = std::move(segment);
    Q_EMIT changed();
}

std::optional<double> PlayerBar::hoveredSegmentStart() const
{
    if (!m_hoveredSegment || !m_player)
        return std::nullopt;
    const std::optional<double> duration = m_player->duration();
    if (!duration)
        return std::nullopt;
    const double fraction = double(m_hoveredSegment->startTimeMillis()) / (*duration * 1000);
    // A zero or indefinite duration places no mark.
    if (!std::isfinite(fraction))
        return std::nullopt;
    return fraction;
}

QString PlayerBar::elapsedText() const
{
    const double elapsed = m_seekTime.value_or(m_player ? m_player->currentTime() : 0.0);
    const std::optional<double> duration = m_player ? m_player->duration() : std::nullopt;
    const bool withHours = duration && *duration > 3600;
    return clockText(elapsed, withHours).value_or(QStringLiteral("00:00"));
}

QString PlayerBar::remainingText() const
{
    const double elapsed = m_seekTime.value_or(m_player ? m_player->currentTime() : 0.0);
    const std::optional<double> duration = m_player ? m_player->duration() : std::nullopt;
    const bool withHours = duration && *duration > 3600;
    double remaining = duration && std::isfinite(*duration) ? *duration - elapsed : 0.0;
    // A clock that ran past the end shows nothing left rather than "--".
    if (remaining < 0)
        remaining = 0;
    const std::optional<QString> text = clockText(remaining, withHours);
    return text ? tr("-%1").arg(*text) : QStringLiteral("-00:00");
}

std::optional<QString> PlayerBar::previewText() const
{
    if (!m_seekTime || !m_transcript)
        return std::nullopt;
    const std::optional<std::int64_t> millis = millisOf(*m_seekTime);
    if (!millis)
        return std::nullopt;
    const QList<Model::VisibleSegmentPtr> found = m_transcript->segments(*millis);
    if (found.isEmpty())
        return std::nullopt;
    return found.first()->text();
}

bool PlayerBar::hasEnoughSpeakers() const
{
    if (!m_transcript)
        return false;
    for (const Model::VisibleSegmentPtr& segment : m_transcript->visibleSegments()) {
        if (segment->tag() && segment->tag()->content() != Model::Tag::unknownName())
            return true;
    }
    return false;
}

QString PlayerBar::nextSpeakerHelp() const
{
    return hasEnoughSpeakers() ? QString() : noSpeakersHelp();
}

PlayerBar::PlaybackSpeed PlayerBar::speed() const
{
    return speedFor(m_player ? m_player->rate() : 1.0f);
}

QString PlayerBar::volumeSymbol() const
{
    return volumeSymbol(m_player ? m_player->volume() : 1.0f);
}

std::optional<QString> PlayerBar::error() const
{
    if (m_error.isEmpty())
        return std::nullopt;
    return m_error;
}

void PlayerBar::togglePlayback()
{
    if (!m_player)
        return;
    if (m_player->isPlaying())
        m_player->pause();
    else
        m_player->play();
}

void PlayerBar::goBackward()
{
    if (m_player)
        m_player->goBackward();
}

void PlayerBar::goForward()
{
    if (m_player)
        m_player->goForward();
}

void PlayerBar::skipToNextSpeaker()
{
    if (!m_player || !m_transcript)
        return;
    const std::optional<std::int64_t> millis = millisOf(m_player->currentTime());
    if (!millis)
        return;
    const QList<Model::VisibleSegmentPtr> here = m_transcript->segments(*millis);
    if (here.isEmpty())
        return;
    if (const Model::VisibleSegmentPtr next = m_transcript->nextSpeakerSegment(here.last()->id()))
        m_player->seek(double(next->startTimeMillis()) / 1000);
    Analytics::instance().track(QStringLiteral("App_Transcript_Player_skipToNextSpeaker_clicked"));
}

void PlayerBar::handleSeek(double fraction, bool inProgress)
{
    if (!m_player)
        return;
    if (inProgress) {
        if (m_player->isPlaying()) {
            m_wasPlayingBeforeSeek = true;
            m_player->pause();
        }
        const std::optional<double> duration = m_player->duration();
        m_seekTime = duration ? std::round(fraction * *duration * 1e6) / 1e6 : 0.0;
        Q_EMIT changed();
        return;
    }
    m_player->seekToProgress(fraction);
    m_seekTime.reset();
    if (m_wasPlayingBeforeSeek) {
        m_wasPlayingBeforeSeek = false;
        m_player->play();
    }
    Q_EMIT changed();
}

void PlayerBar::cycleSpeed()
{
    if (!m_player)
        return;
    m_player->setRate(rawValue(next(speed())));
    Analytics::instance().track(QStringLiteral("App_Transcript_Player_playbackSpeed_clicked"));
}

void PlayerBar::chooseSpeed(PlaybackSpeed speed)
{
    if (m_player)
        m_player->setRate(rawValue(speed));
}

void PlayerBar::volumeClicked()
{
    Analytics::instance().track(QStringLiteral("App_Transcript_Player_volumeControl_clicked"));
}

void PlayerBar::followError()
{
    const QString now = m_player ? m_player->errorText() : QString();
    if (now == m_error)
        return;
    const bool appears = m_error.isEmpty() && !now.isEmpty();
    m_error = now;
    if (appears) {
        Analytics::instance().track(
            QStringLiteral("App_Transcript_Player_error"), {{QStringLiteral("error"), m_error}});
        Analytics::instance().trackError(QStringLiteral("player-error"), m_error);
    }
    Q_EMIT errorChanged();
    Q_EMIT changed();
}

} // namespace TranscriptView
