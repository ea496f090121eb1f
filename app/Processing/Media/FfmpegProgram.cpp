#include "Processing/Media/FfmpegProgram.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

namespace Media {

namespace {

// Splits complete lines off the front of `pending`, at line feeds and
// carriage returns alike.
template <typename F> void takeLines(QByteArray& pending, F&& onLine)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const char c = pending.at(i);
        if (c != '\n' && c != '\r')
            continue;
        const QByteArray line = pending.mid(start, i - start);
        if (!line.trimmed().isEmpty())
            onLine(line);
        start = i + 1;
    }
    pending.remove(0, start);
}

// The filter that brings `stream` to `layout`; empty when it is there already
// (or nothing is asked).
QString toLayout(const AudioStream& stream, const std::optional<MixLayout>& layout)
{
    if (!layout || layout->name.isEmpty() || stream.channelLayout == layout->name)
        return QString();
    if (stream.channels == 1 && layout->channels >= 2)
        return QStringLiteral("pan=%1|c0=c0|c1=c0").arg(layout->name);
    return QStringLiteral("aformat=channel_layouts=%1").arg(layout->name);
}

} // namespace

QString FfmpegOutcome::lastLogLine() const
{
    return log.trimmed().section(QLatin1Char('\n'), -1).trimmed();
}

QString FfmpegOutcome::state() const
{
    switch (end) {
    case End::Exited:
        return QStringLiteral("exited with code %1").arg(exitCode);
    case End::Crashed:
        return QStringLiteral("crashed");
    case End::Cancelled:
        return QStringLiteral("cancelled");
    case End::NotStarted:
        return QStringLiteral("not started: %1").arg(startError);
    }
    return QStringLiteral("Unknown");
}

QStringList ffmpegRunnerOptions()
{
    // Statistics every 10 ms: a conversion reports progress in steps of whole
    // percents, which coarser reports of a fast run would jump over.
    return {QStringLiteral("-nostdin"), QStringLiteral("-progress"), QStringLiteral("pipe:1"),
        QStringLiteral("-stats_period"), QStringLiteral("0.01")};
}

QString ffmpegFileArgument(const QString& path)
{
    return QLatin1String("file:") + QFileInfo(path).absoluteFilePath();
}

QString levelKeepingMix(qsizetype inputs)
{
    return QStringLiteral("amix=inputs=%1:duration=longest:normalize=0,alimiter=limit=1:level=0:latency=1").arg(inputs);
}

QStringList mixInputs(const QList<MixSource>& sources, const std::optional<MixLayout>& layout)
{
    QStringList arguments;
    QString links;
    QString graph;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const MixSource& source = sources.at(i);
        arguments << QStringLiteral("-i") << ffmpegFileArgument(source.path);
        const QString stream = QStringLiteral("%1:a:%2").arg(i).arg(source.stream.audioIndex);
        const QString conversion = toLayout(source.stream, layout);
        if (conversion.isEmpty()) {
            links += QLatin1Char('[') + stream + QLatin1Char(']');
            continue;
        }
        const QString converted = QStringLiteral("[in%1]").arg(i);
        graph += QLatin1Char('[') + stream + QLatin1Char(']') + conversion + converted + QLatin1Char(';');
        links += converted;
    }
    if (sources.size() == 1 && graph.isEmpty())
        return arguments << QStringLiteral("-map") << QStringLiteral("0:a:%1").arg(sources.first().stream.audioIndex);
    graph += links + levelKeepingMix(sources.size()) + QLatin1String("[mix]");
    return arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map") << QStringLiteral("[mix]");
}

FfmpegOutcome runFfmpeg(
    const QStringList& arguments, const std::function<bool()>& cancelled, const FfmpegCallbacks& callbacks)
{
    FfmpegOutcome outcome;
    QProcess process;
    process.setProgram(QStringLiteral("ffmpeg"));
    process.setArguments(ffmpegRunnerOptions() + arguments);
    // Debian's ffmpeg loads OpenBLAS (through a speech-recognition filter it
    // is built with), whose pool of one thread per core spins as the program
    // starts and ends: a third of a second and several cores wasted on every
    // conversion, which needs no linear algebra at all.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("OPENBLAS_NUM_THREADS")))
        environment.insert(QStringLiteral("OPENBLAS_NUM_THREADS"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        outcome.startError = process.errorString();
        return outcome;
    }

    QByteArray statistics;
    QByteArray log;
    QStringList logLines;
    const auto readOutput = [&] {
        statistics += process.readAllStandardOutput();
        takeLines(statistics, [&](const QByteArray& line) {
            const QByteArray field = line.trimmed();
            if (!field.startsWith("out_time_us="))
                return;
            bool ok = false;
            const qint64 micros = field.mid(12).toLongLong(&ok);
            if (!ok || micros < 0)
                return; // "N/A" before the first frame
            outcome.lastSeconds = double(micros) / 1e6;
            if (callbacks.onProgress)
                callbacks.onProgress(*outcome.lastSeconds);
        });
        log += process.readAllStandardError();
        takeLines(log, [&](const QByteArray& line) {
            const QString text = QString::fromUtf8(line);
            logLines.append(text);
            if (callbacks.onLog)
                callbacks.onLog(text);
        });
    };

    QElapsedTimer tick;
    tick.start();
    while (process.state() != QProcess::NotRunning) {
        if (cancelled && cancelled()) {
            process.kill();
            process.waitForFinished(-1);
            outcome.end = FfmpegOutcome::End::Cancelled;
            outcome.log = logLines.join(QLatin1Char('\n'));
            return outcome;
        }
        process.waitForReadyRead(int(std::clamp<qint64>(100 - tick.elapsed(), 1, 100)));
        readOutput();
        if (tick.elapsed() >= 100) {
            if (callbacks.onTick)
                callbacks.onTick();
            tick.restart();
        }
    }
    process.waitForFinished(-1);
    readOutput();
    // A last line without its line end.
    statistics.append('\n');
    log.append('\n');
    readOutput();

    outcome.log = logLines.join(QLatin1Char('\n'));
    if (process.exitStatus() == QProcess::NormalExit) {
        outcome.end = FfmpegOutcome::End::Exited;
        outcome.exitCode = process.exitCode();
    } else {
        outcome.end = FfmpegOutcome::End::Crashed;
    }
    return outcome;
}

} // namespace Media
