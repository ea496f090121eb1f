#pragma once

#include "TestSupport/MediaFixtures.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace RecordingTest {

// A sound server of the test's own, so it may switch outputs and unload
// microphones without disturbing other tests: the null sink "speakers" is
// the default output, and mic1 ("TestMic", the default input) hears what is
// played into the null sink "micsink". While it lives, PULSE_SERVER names it
// for this process and the programs it starts.
class PrivateSoundServer {
public:
    // `withOutputs` false: a server without any output.
    explicit PrivateSoundServer(bool withOutputs = true);
    ~PrivateSoundServer();

    // False when pulseaudio is not installed or did not start.
    bool started() const { return m_started; }
    // Runs pactl against this server; its output, or a test failure.
    QString pactl(const QStringList& arguments);
    // Ends the server, as a crash of it would.
    void kill();
    // The module index of mic1, for unloading it.
    const QString& microphoneModule() const { return m_microphoneModule; }

    // Plays `path` (a WAV file) on `sink` with paplay until the server
    // ends; true once its stream plays.
    bool play(const QString& path, const QString& sink);
    // Ends the `index`-th player started (from 0).
    void stopPlayer(std::size_t index);
    // Plays a tone with ffmpeg's own client on the default output, likewise.
    bool playWithFfmpeg(double hertz, double amplitude);

private:
    bool startPlayer(const QString& program, const QStringList& arguments);
    int streams();

    QTemporaryDir m_dir;
    QProcess m_daemon;
    bool m_started = false;
    QByteArray m_savedAddress;
    QString m_microphoneModule;
    std::vector<std::unique_ptr<QProcess>> m_players;
};

// A 30 s WAV tone of `hertz` at peak `amplitude` on both channels, 48 kHz
// float stereo, in `folder`.
QString toneFile(const QString& folder, double hertz, double amplitude);

using TestSupport::decodeTrack;
using TestSupport::strongestTone;

// Root mean square of `samples` in dBFS.
double rmsLevel(const std::vector<float>& samples);

} // namespace RecordingTest
