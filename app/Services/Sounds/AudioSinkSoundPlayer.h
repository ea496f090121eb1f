#pragma once

#include "Services/Sounds/SoundPlayer.h"

#include <QTemporaryDir>

#include <memory>

// Decodes a sound resource with FFmpeg and plays it through a `QAudioSink`
// on the default output. Without an output device it logs and stays quiet.
class AudioSinkSoundPlayer final : public SoundPlayer {
protected:
    void playResource(const QString& name) override;

private:
    QString extract(const QString& name);

    std::unique_ptr<QTemporaryDir> m_files;
};
