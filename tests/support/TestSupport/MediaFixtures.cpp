#include "TestSupport/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <cmath>
#include <cstring>

#include <unistd.h>

#include <gtest/gtest.h>

namespace TestSupport {

ProcessResult runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(30'000))
        return result;
    process.closeWriteChannel();
    process.waitForFinished(300'000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool makeMedia(const QStringList& arguments, const QString& output)
{
    const ProcessResult result = runProgram(QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y")}
            + arguments + QStringList{QStringLiteral("file:") + output});
    if (result.exitCode != 0) {
        ADD_FAILURE() << "ffmpeg could not make " << output.toStdString() << ": " << result.err.toStdString();
        return false;
    }
    return true;
}

QStringList tone(int hertz, double seconds, int sampleRate)
{
    const QString source = hertz > 0
        ? QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(hertz).arg(sampleRate).arg(seconds)
        : QStringLiteral("anullsrc=r=%1:cl=mono:d=%2").arg(sampleRate).arg(seconds);
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
}

QJsonObject ffprobe(const QString& path, const QString& entries)
{
    const ProcessResult result = runProgram(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), entries, QStringLiteral("-of"),
            QStringLiteral("json"), QStringLiteral("file:") + path});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return QJsonDocument::fromJson(result.out).object();
}

int childProcesses(const QString& name)
{
    int count = 0;
    const QRegularExpression parent(QStringLiteral("\\nPPid:\\s*%1\\n").arg(::getpid()));
    const QRegularExpression named(QStringLiteral("^Name:\\s*%1\\n").arg(QRegularExpression::escape(name)));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(status.readAll());
        if (text.contains(parent) && text.contains(named) && !text.contains(QLatin1String("\nState:\tZ")))
            ++count;
    }
    return count;
}

double tonePower(std::span<const float> samples, std::size_t stride, double hertz, int rate)
{
    const double coefficient = 2 * std::cos(2 * M_PI * hertz / rate);
    double previous = 0;
    double beforePrevious = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < samples.size(); i += stride, ++count) {
        const double value = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = value;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return count > 0 ? power / (static_cast<double>(count) * static_cast<double>(count)) : 0;
}

std::vector<float> decodeTrack(const QString& path, int stream)
{
    const auto result = runProgram(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
            QStringLiteral("0:a:%1").arg(stream), QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-af"),
            QStringLiteral("pan=mono|c0=c0"), QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-") });
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    std::vector<float> samples(static_cast<std::size_t>(result.out.size()) / sizeof(float));
    std::memcpy(samples.data(), result.out.constData(), samples.size() * sizeof(float));
    return samples;
}

double strongestTone(const std::vector<float>& samples, const std::vector<double>& candidates)
{
    double best = 0;
    double bestPower = -1;
    for (double hertz : candidates) {
        const double power = tonePower(samples, 1, hertz);
        if (power > bestPower) {
            bestPower = power;
            best = hertz;
        }
    }
    return best;
}

qint64 wavDataSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return -1;
    for (;;) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return -1;
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("data"))
            return size;
        if (!file.seek(file.pos() + size + (size & 1)))
            return -1;
    }
}

QString recogniserFolder(const QString& root, bool installed)
{
    const QString folder = root + (installed ? QStringLiteral("/recogniser") : QStringLiteral("/no-recogniser"));
    if (!installed)
        return folder;
    EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/en-us")));
    for (const char* name : {"en-us.lm.bin", "cmudict-en-us.dict"}) {
        QFile file(folder + u'/' + QLatin1StringView(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name;
    }
    return folder;
}

} // namespace TestSupport
