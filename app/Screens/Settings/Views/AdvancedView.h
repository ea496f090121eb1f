#pragma once

#include "Screens/Settings/Models/ChunkingMode.h"

#include <QWidget>

class QComboBox;
class Settings;

// The Transcription page: pre-processing and its noise level, speaker
// detection, duplicate removal, how transcripts are cut into segments, the
// whisper decoding options and automatic titles. Every control edits the
// General and speaker-detection sections in place; the page is rebuilt when
// the root replaces either section.
class AdvancedView : public QWidget {
    Q_OBJECT

public:
    explicit AdvancedView(Settings& settings, QWidget* parent = nullptr);

    // The page's own chunking choice (not stored).
    const ChunkingMode::Selection& chunkingSelection() const { return m_chunking; }

private:
    void build();
    QWidget* chunkingGroup();
    void showChunkingRows();

    Settings& m_settings;
    ChunkingMode::Selection m_chunking;
    QWidget* m_content = nullptr;
    QWidget* m_sentencesRow = nullptr;
    QWidget* m_maximumLengthRow = nullptr;
};
