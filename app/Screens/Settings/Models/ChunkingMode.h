#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace SettingsSections {
class General;
}

// How the Transcription settings page cuts transcripts into segments. The
// mode is not stored: it is read back from the four settings it writes.
namespace ChunkingMode {

enum class Mode { segment, word, sentence, paragraph };

// The picker's entries, in menu order.
const QList<Mode>& all();
// "segment", "word", "sentence", "paragraph".
QString tag(Mode mode);
// "Segment", "Word", "Sentence", "Paragraph".
QString menuText(Mode mode);

// The mode the settings describe: word timestamps win, then the length
// limit; unified paragraphs of more than one sentence are paragraphs, of
// exactly one sentences; anything else cuts by segment.
Mode derived(const SettingsSections::General& general);

// Writes the mode's settings through their setters (each sends its usage
// signal, also when nothing changes): word timestamps, unification and the
// length limit, then the sentence count for the two modes that fix it.
void apply(SettingsSections::General& general, Mode mode);

// The page's own choice, which decides the extra row of the segment group:
// none until the picker first comes on screen.
class Selection {
public:
    std::optional<Mode> selected() const { return m_selected; }

    // The picker came on screen: the choice follows the settings.
    void pickerShown(const SettingsSections::General& general) { m_selected = derived(general); }
    // The user chose `mode`: its settings are written.
    void choose(SettingsSections::General& general, Mode mode);

    // Whether the "Sentences per paragraph" or "Maximum segment length"
    // row shows.
    bool showsSentencesRow() const { return m_selected == Mode::paragraph; }
    bool showsMaximumLengthRow() const { return m_selected == Mode::segment; }

private:
    std::optional<Mode> m_selected;
};

} // namespace ChunkingMode

namespace TranscriptionPage {

// The number "Noise sensetivity: " shows for a level in decibels: 1 at -60,
// 3 at -40, 5 at -20, cut toward zero in between.
int noiseSensitivity(double level);

// "Sentences per paragraph: 2", "Maximum segment length: 300",
// "Beam size: 3" and "Noise sensetivity: 3" for the stored values.
QString sentencesTitle(double sentencesPerSegment);
QString maximumLengthTitle(double maximumLength);
QString beamSizeTitle(double beamSize);
QString noiseTitle(double level);

inline constexpr const char* greedyStrategy = "WHISPER_SAMPLING_GREEDY";
inline constexpr const char* beamSearchStrategy = "WHISPER_SAMPLING_BEAM_SEARCH";

} // namespace TranscriptionPage
