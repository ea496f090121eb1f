/*
 * Runs a pulseaudio daemon as a child process, with its socket in a temporary folder, and plays
 * test tones into it. The constructor points PULSE_SERVER at that socket, so pactl, paplay and
 * ffmpeg started from here reach this server without being told. Players go through one helper
 * that compares the server's stream count before and after the start. The destructor ends the
 * players, then the daemon, and puts the old address back. Two free functions write a tone file
 * and measure the level of samples.
 */
#include "SoundServerFixture.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace RecordingTest {

PrivateSoundServer::PrivateSoundServer(bool withOutputs)
{
    // Read before it is overwritten. An unset variable reads as empty, which is why an empty value
    // is restored by unsetting it.
    m_savedAddress = qgetenv("PULSE_SERVER");
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        return;
    const QString socket = m_dir.filePath(QStringLiteral("native"));
    // -n skips the default startup script, so only the modules named here load. Staying in the
    // foreground keeps the daemon a child that m_daemon can end, and the idle time of -1 keeps it
    // running without clients.
    QStringList arguments { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
        QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"), QStringLiteral("-L"),
        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket };
    if (withOutputs)
        arguments << QStringLiteral("-L") << QStringLiteral("module-null-sink sink_name=speakers rate=48000");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Runtime files and settings go to the temporary folder, apart from those of the user's own
    // server.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    m_daemon.setProcessEnvironment(environment);
    // Its warnings (run as root, no session bus) are no news here.
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    m_daemon.start(QStringLiteral("pulseaudio"), arguments);
    if (!m_daemon.waitForStarted())
        return;
    // Set before the wait, because the pactl used as a probe finds the server through it.
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    // The socket's file appears before the server answers on it; on a busy
    // machine the first commands would be refused.
    const auto answers = [] { return TestSupport::runProgram(QStringLiteral("pactl"), {QStringLiteral("info")}).exitCode == 0; };
    // The file is checked first, so no pactl is started before the socket exists. After 30 s the
    // old address returns and m_started stays false; the destructor still ends the daemon.
    if (!TestSupport::waitUntil([&] { return QFile::exists(socket) && answers(); }, std::chrono::seconds(30))) {
        if (m_savedAddress.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_savedAddress);
        return;
    }
    m_started = true;
    if (!withOutputs)
        return;
    // The sink comes first: mic1 takes the sink's monitor as its master, which exists only once
    // the sink does.
    pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=micsink"),
        QStringLiteral("rate=48000") });
    // pactl prints the new module's index and a line break; trimmed, it can be passed to
    // unload-module.
    m_microphoneModule = pactl({ QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                     QStringLiteral("source_name=mic1"), QStringLiteral("master=micsink.monitor"),
                                     QStringLiteral("source_properties=device.description=TestMic") })
                             .trimmed();
    pactl({ QStringLiteral("set-default-sink"), QStringLiteral("speakers") });
    pactl({ QStringLiteral("set-default-source"), QStringLiteral("mic1") });
}

PrivateSoundServer::~PrivateSoundServer()
{
    for (auto& player : m_players) {
        player->kill();
        player->waitForFinished();
    }
    // Skipped when the daemon never ran or kill() has already ended it. Otherwise it is asked to
    // end first and killed only if it does not.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished()) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
    if (m_savedAddress.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", m_savedAddress);
}

// Returns once the process is gone. PULSE_SERVER keeps naming the dead server until the destructor
// runs.
void PrivateSoundServer::kill()
{
    m_daemon.kill();
    m_daemon.waitForFinished();
}

// A failing command marks the test as failed but does not stop it; whatever was printed is still
// returned.
QString PrivateSoundServer::pactl(const QStringList& arguments)
{
    const auto result = TestSupport::runProgram(QStringLiteral("pactl"), arguments);
    EXPECT_EQ(result.exitCode, 0) << arguments.join(QLatin1Char(' ')).toStdString() << ": " << result.err.constData();
    return QString::fromUtf8(result.out);
}

// The short list has one line per playing stream, so line breaks are counted. A pactl that prints
// nothing counts as 0.
int PrivateSoundServer::streams()
{
    const auto result = TestSupport::runProgram(QStringLiteral("pactl"), { QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") });
    return static_cast<int>(result.out.count('\n'));
}

// The count is taken before the start: with one stream playing, the new one must make it two. A
// player whose stream does not appear in time gives false but stays in the list, so it keeps its
// index and is ended with the others.
bool PrivateSoundServer::startPlayer(const QString& program, const QStringList& arguments)
{
    const int before = streams();
    auto player = std::make_unique<QProcess>();
    player->start(program, arguments);
    if (!player->waitForStarted())
        return false;
    m_players.push_back(std::move(player));
    return TestSupport::waitUntil([&] { return streams() > before; });
}

bool PrivateSoundServer::play(const QString& path, const QString& sink)
{
    return startPlayer(QStringLiteral("paplay"), { QStringLiteral("--device=") + sink, path });
}

// The ended player stays in the list, so the indexes of later ones do not shift.
void PrivateSoundServer::stopPlayer(std::size_t index)
{
    ASSERT_LT(index, m_players.size());
    m_players[index]->kill();
    m_players[index]->waitForFinished();
}

// -re feeds the tone at playing speed, so it lasts its 60 s. No device is named, which leaves the
// choice to the server's default output.
bool PrivateSoundServer::playWithFfmpeg(double hertz, double amplitude)
{
    return startPlayer(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("aevalsrc=%1*sin(2*PI*%2*t):s=48000:d=60").arg(amplitude).arg(hertz),
            // A short buffer: the server plays it at once rather than after
            // two seconds of prebuffering.
            QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-buffer_duration"), QStringLiteral("100"),
            QStringLiteral("tone") });
}

QString toneFile(const QString& folder, double hertz, double amplitude)
{
    // The name holds only the frequency, so the same folder and frequency give the same path
    // whatever the amplitude.
    const QString path = QDir(folder).filePath(QStringLiteral("tone-%1.wav").arg(hertz));
    TestSupport::makeMedia({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("aevalsrc=%1*sin(2*PI*%2*t)|%1*sin(2*PI*%2*t):s=48000:d=30").arg(amplitude).arg(hertz),
                               QStringLiteral("-c:a"), QStringLiteral("pcm_f32le") },
        path);
    return path;
}

double rmsLevel(const std::vector<float>& samples)
{
    double sum = 0;
    for (float sample : samples)
        sum += static_cast<double>(sample) * sample;
    // Ten times the logarithm of the mean square equals twenty times that of its root: a
    // full-scale sine has 0.5 and gives about -3 dB. The floor of 1e-16 turns silence into -160
    // instead of minus infinity, and the count of at least 1 does the same for no samples.
    return 10 * std::log10(std::max(sum / static_cast<double>(std::max<std::size_t>(samples.size(), 1)), 1e-16));
}

} // namespace RecordingTest
