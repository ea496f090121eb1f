// Tries the file side of a recording, with or without a sound server:
//   record_cli --synthetic --folder DIR [--name PREFIX] [--seconds N]
//     records a 440 Hz tone on "voice" (mono) and a 660 Hz tone on "system"
//     (stereo) in real time, through a ring and drain per source into the
//     writer, and prints the file's path when it starts and when it is done;
//   record_cli --folder DIR [--name PREFIX] [--seconds N]
//              [--microphone SOURCE] [--system-audio [--app BINARY]]
//     records the sound server's source SOURCE on "voice" and what the
//     default output plays (or only the application BINARY) on "system",
//     printing the path likewise;
//   record_cli --recover DIR
//     cuts the files a crash left unfinished in DIR back to whole fragments.

#include "Core/Error.h"
#include "Features/Recording/Services/Drain.h"
#include "Features/Recording/Services/FileWriter.h"
#include "Features/Recording/Services/SystemBridge.h"
#include "Features/Recording/Services/VoiceBridge.h"
#include "Utilities/CoreAudio/PulseConnection.h"

#include <QString>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using namespace Recording;
using Clock = std::chrono::steady_clock;

constexpr int sampleRate = 48000;
constexpr int framesPerChunk = sampleRate / 100;

int usage()
{
    std::fprintf(stderr,
        "usage: record_cli --synthetic --folder DIR [--name PREFIX] [--seconds N]\n"
        "       record_cli --folder DIR [--name PREFIX] [--seconds N] [--microphone SOURCE] [--system-audio [--app BINARY]]\n"
        "       record_cli --recover DIR\n");
    return 2;
}

// Stores a tone into `drain` in 10 ms chunks, each when its time has come,
// as a capture callback would.
void produceTone(Drain& drain, int channels, double frequency, Clock::time_point until, const std::atomic<bool>& stop)
{
    std::vector<float> chunk(static_cast<std::size_t>(framesPerChunk * channels));
    int64_t frame = 0;
    auto due = Clock::now();
    while (!stop.load() && due < until) {
        for (int i = 0; i < framesPerChunk; ++i) {
            const float value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * double(frame + i) / sampleRate));
            for (int c = 0; c < channels; ++c)
                chunk[static_cast<std::size_t>(i * channels + c)] = value;
        }
        drain.store(chunk, channels, due.time_since_epoch());
        frame += framesPerChunk;
        due += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(due);
    }
}

int recordSynthetic(const QString& folder, const QString& prefix, double seconds)
{
    FileWriter writer(folder, prefix);
    writer.addTrack(TrackID { QStringLiteral("voice") }, { 1, sampleRate, 128000 });
    writer.addTrack(TrackID { QStringLiteral("system") }, { 2, sampleRate, 256000 });
    std::printf("%s\n", qUtf8Printable(writer.outputPath()));
    std::fflush(stdout);

    const auto sink = [&writer](const AudioChunk& chunk) { writer.write(chunk); };
    Drain voice(TrackID { QStringLiteral("voice") }, sink);
    Drain system(TrackID { QStringLiteral("system") }, sink);
    voice.start();
    system.start();

    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::atomic<bool> stop = false;
    std::jthread voiceSource([&] { produceTone(voice, 1, 440, until, stop); });
    std::jthread systemSource([&] { produceTone(system, 2, 660, until, stop); });
    voiceSource.join();
    systemSource.join();
    voice.stop();
    system.stop();
    std::printf("%s\n", qUtf8Printable(writer.finish()));
    return 0;
}

struct LiveSources {
    QString microphone;
    bool systemAudio = false;
    QString application;
};

int recordLive(const QString& folder, const QString& prefix, double seconds, const LiveSources& sources)
{
    PulseConnection& server = PulseConnection::shared();
    FileWriter writer(folder, prefix);
    if (!sources.microphone.isEmpty())
        writer.addTrack(TrackID { QStringLiteral("voice") }, { 1, sampleRate, 128000 });
    if (sources.systemAudio)
        writer.addTrack(TrackID { QStringLiteral("system") }, { 2, sampleRate, 256000 });
    std::printf("%s\n", qUtf8Printable(writer.outputPath()));
    std::fflush(stdout);

    const std::atomic<bool> paused = false;
    VoiceBridge voice(server, paused, writer, {}, std::nullopt);
    SystemBridge system(server, paused, writer, {}, std::nullopt);
    if (!sources.microphone.isEmpty())
        voice.start(sources.microphone);
    if (sources.systemAudio)
        system.start(sources.application);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    voice.stop();
    system.stop();
    std::printf("%s\n", qUtf8Printable(writer.finish()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QString folder;
    QString prefix;
    double seconds = 10;
    bool synthetic = false;
    QString recoverFolder;
    LiveSources live;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == QLatin1String("--synthetic"))
            synthetic = true;
        else if (arg == QLatin1String("--folder") && hasValue)
            folder = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--name") && hasValue)
            prefix = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--seconds") && hasValue)
            seconds = QString::fromLocal8Bit(argv[++i]).toDouble();
        else if (arg == QLatin1String("--microphone") && hasValue)
            live.microphone = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--system-audio"))
            live.systemAudio = true;
        else if (arg == QLatin1String("--app") && hasValue)
            live.application = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--recover") && hasValue)
            recoverFolder = QString::fromLocal8Bit(argv[++i]);
        else
            return usage();
    }
    if (prefix.isEmpty())
        prefix = synthetic ? QStringLiteral("Synthetic recording") : QStringLiteral("Recording");
    try {
        if (!recoverFolder.isEmpty()) {
            FileWriter::recover(recoverFolder);
            return 0;
        }
        if (synthetic && !folder.isEmpty() && seconds > 0)
            return recordSynthetic(folder, prefix, seconds);
        if (!synthetic && !folder.isEmpty() && seconds > 0 && (!live.microphone.isEmpty() || live.systemAudio))
            return recordLive(folder, prefix, seconds, live);
    } catch (const Core::Error& error) {
        std::fprintf(stderr, "record_cli: %s\n", qUtf8Printable(error.userMessage()));
        return 1;
    }
    return usage();
}
