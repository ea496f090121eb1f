#include "TestSupport/MediaFixtures.h"

#include <QJsonDocument>
#include <QProcess>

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

} // namespace TestSupport
