/*
 * Gives store tests their common ground: a temporary folder, a fake voice model catalogue, media
 * made by ffmpeg and a filled-in job record to compare with. SetUp swaps the shared catalogue and
 * keeps what it replaces, and TearDown puts that back, so the swap lasts for one test. The helpers
 * that run outside programs wait for them and report a bad exit as a test failure, yet still
 * return a value.
 */
#include "StoreFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QUuid>

void StoreTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Only the inputs folder is made here; the folder that jobsRoot() names has to be created by
    // whoever needs it.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("inputs"))));
    m_savedCatalogue = Store::VoiceModelCatalogue::replaceShared(std::make_shared<FakeCatalogue>());
}

void StoreTest::TearDown()
{
    Store::VoiceModelCatalogue::replaceShared(m_savedCatalogue);
}

QUrl StoreTest::tone(const QString& name, double seconds) const
{
    const QString path = inputPath(name);
    QProcess ffmpeg;
    // The tone comes from ffmpeg's own sine source, so no input file is needed. With -y an
    // existing file is overwritten; 2.0 seconds becomes "duration=2".
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-ar"),
            QStringLiteral("16000"), path});
    // These checks are EXPECT because ASSERT returns without a value, which does not compile in a
    // function returning QUrl. After a failure the URL may name no file.
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    return QUrl::fromLocalFile(path);
}

void StoreTest::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray StoreTest::readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same result as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QJsonObject StoreTest::readWithPython(const QString& path)
{
    QProcess python;
    // json.dumps calls plain() only for values it cannot write itself. Types other than dates and
    // bytes raise an error there, which shows up below as a non-zero exit code.
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import json, plistlib, sys, datetime\n"
                           "def plain(o):\n"
                           "    if isinstance(o, datetime.datetime): return o.isoformat()\n"
                           "    if isinstance(o, bytes): return o.hex()\n"
                           "    raise TypeError(type(o))\n"
                           "print(json.dumps(plistlib.load(open(sys.argv[1], 'rb')), default=plain))\n"),
            path});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

Store::StoredJob StoreTest::fullRecord(const QString& dir)
{
    using namespace Store;
    // cleanPath drops a trailing slash, without which fileName() below would be empty:
    // "/jobs/ABC/" becomes "/jobs/ABC" and the id "ABC".
    const QString folder = QDir::cleanPath(dir);
    const auto in = [&](const QString& name) { return QUrl::fromLocalFile(folder + u'/' + name); };

    StoredJob job;
    job.id = QFileInfo(folder).fileName();
    job.dir = QUrl::fromLocalFile(folder + u'/');
    job.meta = in(QStringLiteral("job.plist"));
    // Both times carry odd milliseconds (.123 and .456), so a format that rounds to seconds is
    // noticed.
    job.timestamp = QDateTime::fromMSecsSinceEpoch(1709618828123LL, Qt::UTC);
    job.modified = QDateTime::fromMSecsSinceEpoch(1709619999456LL, Qt::UTC);
    job.name = QStringLiteral("Weekly sync");
    job.category = JobCategory::meeting;
    job.inputs = {StoredInput{QStringLiteral("Interview"), QStringLiteral("m4a"),
        QUrl::fromLocalFile(QStringLiteral("/home/someone/Music/Interview.m4a"))}};
    StoredArtefact original;
    original.binary = in(QStringLiteral("or_1EF00000-0000-6000-8000-000000000001.m4a"));
    original.meta = in(QStringLiteral("or_1EF00000-0000-6000-8000-000000000001_m4a.plist"));
    original.name = QStringLiteral("Interview");
    original.ext = QStringLiteral("m4a");
    original.alternate = QStringLiteral("Interview");
    original.location = ArtefactLocation{1500, 4200};
    original.offset = 2.5;
    original.duration = 30.25;
    job.originals = {original};
    job.isTranscoded = true;
    job.isTranscribed = true;
    job.voiceModel = StoredVoiceModel{QStringLiteral("large-v3-turbo-ggml"), Sonari::VoiceLanguage::de};
    job.language = StoredLanguage{Sonari::VoiceLanguage::auto_, Sonari::VoiceLanguage::de};
    const QUuid speaker = QUuid::fromString(QStringLiteral("5A2B3C4D-0000-4000-8000-00000000ABCD"));
    // The first segment has its optional values set and points to the tag below through `speaker`.
    // The second has no tag, an empty label and no comment, so tests can tell an empty value from
    // an absent one.
    job.segments = {
        StoredSegment{QStringLiteral("SEG-1"), 0, 1250, QStringLiteral("Guten Morgen."), speaker,
            QStringLiteral("Decision"), QStringLiteral("check"), original.meta},
        StoredSegment{QStringLiteral("SEG-2"), 1250, 4000, QStringLiteral("Hallo zusammen."), std::nullopt, QString(),
            std::nullopt, original.meta},
    };
    // This colour is above the signed 32-bit maximum, so it would turn negative if squeezed into
    // an int.
    job.tags = {StoredTag{speaker, QStringLiteral("Anna"), 0xFF8800FFu}};
    job.isPinned = true;
    job.downloadedURL = QUrl(QStringLiteral("https://example.org/talk?id=7"));
    job.shareLinkURL = QUrl(QStringLiteral("https://share.example.org/s/abc"));
    job.shareLinkExpiry = QDateTime::fromMSecsSinceEpoch(1712000000000LL, Qt::UTC);
    job.meetingURL = QStringLiteral("https://meet.example.org/xyz");
    job.meetingService = QStringLiteral("Meet");
    return job;
}

QMap<QString, QPair<QByteArray, qint64>> snapshotFiles(const QString& folder)
{
    QMap<QString, QPair<QByteArray, qint64>> files;
    // Hidden files are listed too. Directories are not, so an added empty folder goes unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path, {file.readAll(), QFileInfo(path).lastModified().toMSecsSinceEpoch()});
    }
    return files;
}
