// Writes the starting inputs of the property-list reader's fuzz target into a
// folder: a full job record and an artefact's metadata in the binary form,
// and the same record in the XML form.
#include "Store/Model/StoredArtefact.h"
#include "Store/Model/StoredJob.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>

#include <cstdio>

namespace {

// True only when every byte was taken. An existing file is overwritten, but the folder must
// already exist, because QFile does not create it.
bool save(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Exits with 2 for a wrong call, 1 when a seed could not be saved and 0 when all were.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The trailing slash lets file names be appended directly and makes the address built from it
    // name a folder.
    const QString dir = QStringLiteral("/jobs/0F0E0D0C-0B0A-4009-8807-060504030201/");

    // Used three times below: in the job's originals, through its `meta` address in the segments,
    // and alone as the metadata seed.
    Store::StoredArtefact original;
    original.binary = QUrl::fromLocalFile(dir + QStringLiteral("or_1.wav"));
    original.meta = QUrl::fromLocalFile(dir + QStringLiteral("or_1_wav.plist"));
    original.name = QStringLiteral("Interview");
    original.ext = QStringLiteral("wav");
    original.alternate = QStringLiteral("Interview");
    original.duration = 61.5;

    Store::StoredJob job;
    job.id = QStringLiteral("0F0E0D0C-0B0A-4009-8807-060504030201");
    job.dir = QUrl::fromLocalFile(dir);
    job.meta = QUrl::fromLocalFile(dir + QStringLiteral("job.plist"));
    job.timestamp = QDateTime::fromMSecsSinceEpoch(1709618828123LL, Qt::UTC);
    job.modified = job.timestamp.addSecs(90);
    // Puts non-ASCII letters and a U+0000 into one text. The zero is joined as a QChar so that it
    // cannot end a literal.
    job.name = QStringLiteral("Grüße") + QChar(0) + QStringLiteral(" interview");
    job.inputs = {Store::StoredInput{QStringLiteral("Interview"), QStringLiteral("wav"),
        QUrl::fromLocalFile(QStringLiteral("/home/user/Interview.wav"))}};
    job.originals = {original};
    job.voiceModel.variant = QStringLiteral("base-ggml");
    const QUuid speaker = QUuid::fromString(QStringLiteral("{0000000A-0000-4000-8000-000000000001}"));
    // Varies the optional fields so that the seed holds them both set and unset: odd segments have
    // the speaker, even ones none, and only segment 3 has a note. Segment 3 runs from 3000 to
    // 3900.
    for (int i = 0; i < 20; ++i) {
        job.segments.append(Store::StoredSegment{QStringLiteral("S%1").arg(i), i * 1000, i * 1000 + 900,
            QStringLiteral("Segment number %1").arg(i), i % 2 ? std::optional<QUuid>(speaker) : std::nullopt,
            std::nullopt, i == 3 ? std::optional<QString>(QStringLiteral("note")) : std::nullopt, original.meta});
    }
    // The same id as in the odd segments, so their speaker has a matching tag.
    job.tags = {Store::StoredTag{speaker, QStringLiteral("Ann"), 0x112233FFu}};
    // Lies beyond what signed 32-bit seconds from 2001 can tell.
    job.shareLinkExpiry = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);

    bool ok = save(folder + QStringLiteral("/job-record"), job.toData());
    // `&& ok` comes last so that this seed is saved even when the one before it failed.
    ok = save(folder + QStringLiteral("/artefact-metadata"), Store::StoredArtefact::Meta{original, {}}.toData()) && ok;
    // Written by hand, not made from `job`: a short list that brings in the XML elements for text,
    // dates, integers, reals, data and true, with an escaped ampersand.
    ok = save(folder + QStringLiteral("/xml-record"),
             QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>id</key><string>X</string><key>timestamp</key><date>2024-03-05T06:07:08Z</date>"
                               "<key>segments</key><array><dict><key>start</key><integer>0</integer>"
                               "<key>content</key><string>a &amp; b</string><key>ratio</key><real>0.5</real>"
                               "</dict></array><key>flag</key><true/><key>data</key><data>AAEC</data>"
                               "</dict></plist>\n"))
        && ok;
    return ok ? 0 : 1;
}
