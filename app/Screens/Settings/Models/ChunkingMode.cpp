#include "Screens/Settings/Models/ChunkingMode.h"

#include "Models/Settings/General.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace ChunkingMode {

namespace {

struct Writes {
    bool wordTimestamps;
    bool unify;
    bool limitLength;
    std::optional<double> sentences;
};

Writes writesOf(Mode mode)
{
    switch (mode) {
    case Mode::segment:
        return {false, false, true, std::nullopt};
    case Mode::word:
        return {true, false, false, std::nullopt};
    case Mode::sentence:
        return {false, true, false, 1.0};
    case Mode::paragraph:
        return {false, true, false, 2.0};
    }
    return {false, false, true, std::nullopt};
}

} // namespace

const QList<Mode>& all()
{
    static const QList<Mode> modes{Mode::segment, Mode::word, Mode::sentence, Mode::paragraph};
    return modes;
}

QString tag(Mode mode)
{
    switch (mode) {
    case Mode::segment:
        return QStringLiteral("segment");
    case Mode::word:
        return QStringLiteral("word");
    case Mode::sentence:
        return QStringLiteral("sentence");
    case Mode::paragraph:
        return QStringLiteral("paragraph");
    }
    return {};
}

QString menuText(Mode mode)
{
    switch (mode) {
    case Mode::segment:
        return QStringLiteral("Segment");
    case Mode::word:
        return QStringLiteral("Word");
    case Mode::sentence:
        return QStringLiteral("Sentence");
    case Mode::paragraph:
        return QStringLiteral("Paragraph");
    }
    return {};
}

Mode derived(const SettingsSections::General& general)
{
    if (general.whisperWordLevelTimestamps())
        return Mode::word;
    if (general.whisperLimitLengthOfSegments())
        return Mode::segment;
    if (general.unifySegmentsToParagraphs()) {
        const double sentences = general.sentencesPerSegment();
        if (sentences > 1)
            return Mode::paragraph;
        if (sentences == 1)
            return Mode::sentence;
    }
    return Mode::segment;
}

void apply(SettingsSections::General& general, Mode mode)
{
    const Writes writes = writesOf(mode);
    general.setWhisperWordLevelTimestamps(writes.wordTimestamps);
    general.setUnifySegmentsToParagraphs(writes.unify);
    general.setWhisperLimitLengthOfSegments(writes.limitLength);
    if (writes.sentences)
        general.setSentencesPerSegment(*writes.sentences);
}

void Selection::choose(SettingsSections::General& general, Mode mode)
{
    apply(general, mode);
    m_selected = mode;
}

} // namespace ChunkingMode

namespace TranscriptionPage {

namespace {

// The whole part of `value` as text; values beyond an int show at its ends.
QString wholeText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("0");
    const double whole = std::trunc(value);
    if (whole >= double(std::numeric_limits<qint64>::max()))
        return QString::number(std::numeric_limits<qint64>::max());
    if (whole <= double(std::numeric_limits<qint64>::min()))
        return QString::number(std::numeric_limits<qint64>::min());
    return QString::number(qint64(whole));
}

} // namespace

int noiseSensitivity(double level)
{
    const double number = (-20.0 - level) / -10.0 + 5.0;
    if (std::isnan(number))
        return 0;
    if (number >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(std::trunc(number));
}

QString sentencesTitle(double sentencesPerSegment)
{
    return QStringLiteral("Sentences per paragraph: ") + wholeText(sentencesPerSegment);
}

QString maximumLengthTitle(double maximumLength)
{
    return QStringLiteral("Maximum segment length: ") + wholeText(maximumLength);
}

QString beamSizeTitle(double beamSize)
{
    // The C library's rounding (half to even), as the format promises.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", beamSize);
    return QStringLiteral("Beam size: ") + QString::fromLatin1(text);
}

QString noiseTitle(double level)
{
    return QStringLiteral("Noise sensetivity: ") + QString::number(noiseSensitivity(level));
}

} // namespace TranscriptionPage
