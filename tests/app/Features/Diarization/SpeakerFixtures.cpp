#include "SpeakerFixtures.h"

#include "Processing/Diarization/ONNX.h"

#include "TestSupport/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace SpeakerTesting {

namespace {

QString voiceSource(const Turn& turn)
{
    if (turn.hertz == 0)
        return QStringLiteral("aevalsrc=0:s=16000:d=%1").arg(turn.seconds);
    // Its pitch swings by 15 % four times a second: the bands near it move
    // and the others stay, as a voice's do.
    return QStringLiteral("aevalsrc=0.5*sin(2*PI*%1*t+%2*sin(2*PI*4*t)):s=16000:d=%3")
        .arg(turn.hertz)
        .arg(0.15 * turn.hertz / 4.0)
        .arg(turn.seconds);
}

} // namespace

QStringList turns(const QList<Turn>& turns)
{
    QStringList arguments;
    QString inputs;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << voiceSource(turns[i]);
        inputs += QStringLiteral("[%1:a]").arg(i);
    }
    arguments << QStringLiteral("-filter_complex")
              << inputs + QStringLiteral("concat=n=%1:v=0:a=1").arg(turns.size()) << QStringLiteral("-ac")
              << QStringLiteral("1") << QStringLiteral("-ar") << QStringLiteral("16000");
    return arguments;
}

QString modelFixtures()
{
    const QString folder = QStringLiteral(SPEAKER_FIXTURE_DIR);
    if (QFileInfo::exists(folder + QStringLiteral("/voices.onnx")))
        return folder;
    // Made aside and renamed into place, so test processes running at the
    // same time never read a half-made folder.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QTemporaryDir work(folder + QStringLiteral(".XXXXXX"));
    work.setAutoRemove(true);
    const QString a = work.filePath(QStringLiteral("a.wav"));
    const QString b = work.filePath(QStringLiteral("b.wav"));
    EXPECT_TRUE(TestSupport::makeMedia(turns({{voiceA, 2.0}}) << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le"), a));
    EXPECT_TRUE(TestSupport::makeMedia(turns({{voiceB, 2.0}}) << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le"), b));
    const QString made = work.filePath(QStringLiteral("models"));
    const auto result = TestSupport::runProgram(
        QStringLiteral("/usr/bin/python3"), {QStringLiteral(SPEAKER_MODEL_SCRIPT), QStringLiteral("voices"), made, a, b});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    if (!QFileInfo::exists(folder + QStringLiteral("/voices.onnx")))
        QDir().rename(made, folder);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/voices.onnx")));
    return folder;
}

void writeUnsupportedModel(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto result = TestSupport::runProgram(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(SPEAKER_MODEL_SCRIPT), QStringLiteral("unsupported"), path});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
}

void installModels(const QString& segmentation, const QString& embedding)
{
    const QString from = modelFixtures();
    removeModels();
    ASSERT_TRUE(QFile::copy(from + u'/' + segmentation, Speakers::ONNX(Speakers::ONNX::segmentation).localPath()));
    ASSERT_TRUE(QFile::copy(from + u'/' + embedding, Speakers::ONNX(Speakers::ONNX::embedding).localPath()));
}

void removeModels()
{
    for (const Speakers::ONNX& model : Speakers::ONNX::all())
        QFile::remove(model.localPath());
}

} // namespace SpeakerTesting
