/*
 * Makes small audio and video files for the media tests and measures how strongly one frequency
 * sounds in rendered samples. Most files come from running ffmpeg, while the WAV with a chosen
 * header length is written byte by byte. Makers return the full path of their result inside the
 * temporary folder, which is deleted together with its Folder object. Failures are reported
 * through gtest rather than by return value, so a path comes back even when its file could not be
 * made.
 */
#include "MediaFixtures.h"

#include "TestSupport/MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace MediaFixtures {

Folder::Folder()
{
    EXPECT_TRUE(m_dir.isValid());
}

QString Folder::path(const QString& name) const
{
    return m_dir.filePath(name);
}

// ASSERT macros return from the enclosing function, which must therefore be void; callers carry on
// after a failure. The -y option lets a test reuse a name and overwrite the earlier file.
void Folder::ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                 QStringLiteral("error"), QStringLiteral("-y")}
                                                 + arguments);
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

QString Folder::tone(const QString& name, double hertz, double seconds, double amplitude, int rate)
{
    ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("aevalsrc=%1*sin(2*PI*%2*t):s=%3:d=%4").arg(amplitude).arg(hertz).arg(rate).arg(seconds),
        QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"), path(name)});
    return path(name);
}

QString Folder::wavDeclaring(const QString& name, double dataSeconds, double declaredSeconds)
{
    constexpr int rate = 8000;
    // 50 s gives 400000 frames, or 800000 bytes of samples.
    const auto frames = static_cast<quint32>(dataSeconds * rate);
    QByteArray data(static_cast<qsizetype>(frames) * 2, '\0');
    for (quint32 i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(static_cast<qint16>(8000 * std::sin(2 * M_PI * 440.0 * i / rate)), data.data() + 2 * i);
    auto u32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
    auto u16 = [](quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; };
    // Only this size follows the claim: 90 s declares 1440000 bytes however few follow. The RIFF
    // size below counts the bytes really written.
    const auto declared = static_cast<quint32>(declaredSeconds * rate * 2);
    QByteArray format = u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16);
    QByteArray body = QByteArray("WAVE") + "fmt " + u32(16) + format + "data" + u32(declared) + data;
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("RIFF") + u32(static_cast<quint32>(body.size())) + body);
    return path(name);
}

QString Folder::redThenBlueVideo(const QString& name, int rotation)
{
    const QString plain = path(QStringLiteral("plain_") + name);
    // The unrotated clip is encoded once per name and reused for further rotations.
    if (!QFile::exists(plain)) {
        ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("color=c=red:s=64x48:r=25:d=1,drawbox=x=0:y=0:w=16:h=16:c=white:t=fill[a];"
                           "color=c=blue:s=64x48:r=25:d=1,drawbox=x=0:y=0:w=16:h=16:c=white:t=fill[b];"
                           "[a][b]concat=n=2:v=1:a=0"),
            QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2"),
            QStringLiteral("-g"), QStringLiteral("10"), plain});
    }
    // The file returned here is the one prefixed "plain_", not `name`, so callers must use the
    // returned path.
    if (rotation == 0)
        return plain;
    ffmpeg({QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
        QStringLiteral("rotate=%1").arg(rotation), path(name)});
    return path(name);
}

double tonePower(const std::vector<float>& samples, double hertz, qint64 from, qint64 to, int rate)
{
    // The left channel of the frames in [from, to).
    if (to <= from)
        return 0;
    // Two floats make a frame, so both bounds are doubled; `samples` must hold at least 2 * to
    // floats.
    const std::span<const float> frames(samples.data() + 2 * from, static_cast<std::size_t>(2 * (to - from)));
    return TestSupport::tonePower(frames, 2, hertz, rate);
}

} // namespace MediaFixtures
