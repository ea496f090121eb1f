/*
 * Describes a job directory's media files by metadata files beside them and joins artefacts by
 * labelled links. Creating one picks a time-ordered identifier, derives both file names, saves the
 * record and then adds links, which needs the metadata file being changed on disk. Reading
 * resolves an address inside the folder, parses the metadata and wraps it with its paths and this
 * manager. Operations that touch metadata files take the manager's lock once, then use helpers
 * such as those ending in Locked, which expect it held: one thread cannot take it twice.
 */
#include "Store/Files/ArtefactManager.h"

#include "Utilities/Media/MediaDuration.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Store/Files/RecordFile.h"
#include "Utilities/UUID/UUIDv6.h"

#include "Core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcArtefacts, "orvanta.Store.Artefacts")
}

namespace Store {

namespace {

// These shape the file names on disk as well as the record, so changing them affects how existing
// files are found.
const QString kTranscodingLabel = QStringLiteral("tc");
const QString kTranscodingExt = QStringLiteral("wav");

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// Has its own lock, taken inside the manager's by the calls here. It never calls back into the
// manager, so the two locks keep one order.
void ArtefactManager::Saver::save(const StoredArtefact::Meta& meta, const QString& path)
{
    const std::lock_guard lock(m_mutex);
    writeAtomically(path, meta.toData());
}

// Uses new because std::make_shared cannot reach the private constructor. Shared ownership is
// required: wrapping a record calls shared_from_this, which throws for an object no shared_ptr
// holds.
std::shared_ptr<ArtefactManager> ArtefactManager::make(const JobFolder& folder)
{
    return std::shared_ptr<ArtefactManager>(new ArtefactManager(folder));
}

ArtefactManager::ArtefactManager(JobFolder folder)
    : m_folder(std::move(folder))
{
}

StoredArtefact::Meta ArtefactManager::readMeta(const QString& path) const
{
    // Checked before the file is opened, so a path leading out of the job directory is refused
    // unread.
    m_folder.checkStaysInside(path);
    return StoredArtefact::Meta::fromData(readRecordFile(path));
}

LinkableArtefact ArtefactManager::make(const StoredArtefact& record, const QString& binaryPath, const QString& metaPath)
{
    return LinkableArtefact(record, binaryPath, metaPath, shared_from_this());
}

// The file that was read is the artefact's metadata file, whatever its record
// says its "meta" is.
LinkableArtefact ArtefactManager::fromMetaFile(const QString& path)
{
    const StoredArtefact record = readMeta(path).artefact;
    return make(record, m_folder.resolve(record.binary), path);
}

// Takes the record as given without reading its metadata file, and so needs no lock.
LinkableArtefact ArtefactManager::linkable(const StoredArtefact& stored)
{
    return make(stored, m_folder.resolve(stored.binary), m_folder.resolve(stored.meta));
}

LinkableArtefact ArtefactManager::artefactAt(const QUrl& metaAddress)
{
    const std::lock_guard lock(m_mutex);
    return fromMetaFile(m_folder.resolve(metaAddress));
}

StoredArtefact ArtefactManager::newStoredArtefactLocked(const ArtefactKind& kind, const QString& name,
    const QString& ext, const QString& alternate, const std::optional<ArtefactLocation>& location,
    std::optional<double> offset, QString* binaryPath, QString* metaPath)
{
    // With label "t" and extension "wav" the names become t_ID.wav and t_ID_wav.plist. The
    // identifier must be time-ordered, because all() sorts by file name to get creation order.
    // Both paths are set before any return, as callers use them whichever record comes back.
    const QString id = UUID::text(UUID::timeOrdered());
    *binaryPath = m_folder.child(kind.label() + u'_' + id + u'.' + ext);
    *metaPath = m_folder.child(kind.label() + u'_' + id + u'_' + ext + QStringLiteral(".plist"));

    // An existing metadata file wins: its record comes back, the given name, location and offset
    // go unused, and nothing stored is overwritten.
    if (QFileInfo(*metaPath).isFile())
        return readMeta(*metaPath).artefact;

    StoredArtefact record;
    record.binary = m_folder.address(*binaryPath);
    record.meta = m_folder.address(*metaPath);
    record.name = name;
    record.ext = ext;
    record.alternate = alternate;
    record.location = location;
    record.offset = offset;
    // Saved before returning, since linkLocked reads this file when the caller joins the new
    // artefact to another.
    m_saver.save(StoredArtefact::Meta{record, {}}, *metaPath);
    return record;
}

StoredArtefact ArtefactManager::newStoredArtefact(const ArtefactKind& kind, const QString& name, const QString& ext,
    const QString& alternate, const std::optional<ArtefactLocation>& location, std::optional<double> offset)
{
    const std::lock_guard lock(m_mutex);
    QString binaryPath;
    QString metaPath;
    return newStoredArtefactLocked(kind, name, ext, alternate, location, offset, &binaryPath, &metaPath);
}

StoredArtefact ArtefactManager::newStoredArtefact(const ArtefactKind& kind, const QString& name, const QString& ext,
    const std::optional<ArtefactLocation>& location, std::optional<double> offset)
{
    // Takes no lock itself: the overload it calls does, and locking twice would deadlock.
    return newStoredArtefact(kind, name, ext, name, location, offset);
}

LinkableArtefact ArtefactManager::newArtefact(const ArtefactKind& kind, const QString& name, const QString& ext)
{
    const std::lock_guard lock(m_mutex);
    QString binaryPath;
    QString metaPath;
    const StoredArtefact record
        = newStoredArtefactLocked(kind, name, ext, name, std::nullopt, std::nullopt, &binaryPath, &metaPath);
    return make(record, binaryPath, metaPath);
}

LinkableArtefact ArtefactManager::newArtefact(const ArtefactKind& kind, const QString& name, const QString& ext,
    const ArtefactLocation& location, const LinkableArtefact& source)
{
    const std::lock_guard lock(m_mutex);
    QString binaryPath;
    QString metaPath;
    const StoredArtefact record
        = newStoredArtefactLocked(kind, name, ext, name, location, std::nullopt, &binaryPath, &metaPath);
    const LinkableArtefact artefact = make(record, binaryPath, metaPath);
    // Each call rewrites the file of its first argument, so both metadata files must exist by now.
    // The first link lets original() walk back to the source, the second leads from the source to
    // what was cut from it.
    linkLocked(artefact, source, SourceLink());
    linkLocked(source, artefact, LabledLink(kind.label()));
    return artefact;
}

StoredArtefact ArtefactManager::newStoredTranscodingLocked(
    const LinkableArtefact& artefact, const QString& name, QString* binaryPath, QString* metaPath)
{
    const QString id = UUID::text(UUID::timeOrdered());
    *binaryPath = m_folder.child(kTranscodingLabel + u'_' + id + u'.' + kTranscodingExt);
    *metaPath = m_folder.child(kTranscodingLabel + u'_' + id + u'_' + kTranscodingExt + QStringLiteral(".plist"));

    StoredArtefact record;
    if (QFileInfo(*metaPath).isFile()) {
        record = readMeta(*metaPath).artefact;
    } else {
        record.binary = m_folder.address(*binaryPath);
        record.meta = m_folder.address(*metaPath);
        record.name = name;
        record.ext = kTranscodingExt;
        // Alternate name and offset come from the artefact being converted; its location and
        // duration are not carried over.
        record.alternate = artefact.alternate();
        record.offset = artefact.offset();
        m_saver.save(StoredArtefact::Meta{record, {}}, *metaPath);
    }
    const LinkableArtefact transcoding = make(record, *binaryPath, *metaPath);
    // Links are stored beside the record in the metadata file, not in it, so the record returned
    // below is still current after both calls.
    linkLocked(artefact, transcoding, TranscodingLink());
    linkLocked(transcoding, artefact, OriginalLink());
    return record;
}

StoredArtefact ArtefactManager::newStoredTranscoding(const LinkableArtefact& artefact, const QString& name)
{
    const std::lock_guard lock(m_mutex);
    QString binaryPath;
    QString metaPath;
    return newStoredTranscodingLocked(artefact, name, &binaryPath, &metaPath);
}

LinkableArtefact ArtefactManager::newTranscoding(const LinkableArtefact& artefact, const QString& name)
{
    const std::lock_guard lock(m_mutex);
    QString binaryPath;
    QString metaPath;
    const StoredArtefact record = newStoredTranscodingLocked(artefact, name, &binaryPath, &metaPath);
    return make(record, binaryPath, metaPath);
}

LinkableArtefact ArtefactManager::newTranscoding(const LinkableArtefact& artefact)
{
    return newTranscoding(artefact, artefact.name());
}

QList<LinkableArtefact> ArtefactManager::all(const ArtefactKind& kind)
{
    const std::lock_guard lock(m_mutex);
    const QDir directory(m_folder.path());
    // A missing directory would otherwise list as empty and look like a job without artefacts.
    if (!directory.exists())
        throw Core::Error(QStringLiteral("Unable to list the job directory \"%1\".").arg(m_folder.path()));

    // The label and its separator: the label "t" does not take in "tc_" files.
    const QString prefix = kind.label() + u'_';
    QList<LinkableArtefact> found;
    const QStringList entries
        = directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (!entry.startsWith(prefix) || !entry.endsWith(QStringLiteral(".plist")))
            continue;
        // Caught per file, so one damaged metadata file costs just its own artefact and the rest
        // are still listed.
        try {
            found.append(fromMetaFile(m_folder.child(entry)));
        } catch (const std::exception& error) {
            qCWarning(lcArtefacts).noquote() << QStringLiteral("OOPSIE: ") + QString::fromUtf8(error.what());
        }
    }
    // The names share the prefix and continue with the time-ordered identifier, so plain text
    // order is creation order.
    std::stable_sort(found.begin(), found.end(), [](const LinkableArtefact& a, const LinkableArtefact& b) {
        return fileNameOf(a.metaPath()) < fileNameOf(b.metaPath());
    });
    return found;
}

QList<LinkableArtefact> ArtefactManager::originals()
{
    return all(OriginalArtefactKind());
}

QList<QUrl> ArtefactManager::linkedAddresses(const LinkableArtefact& artefact, const QString& label) const
{
    // A label the file lacks gives an empty list, not an error.
    return readMeta(artefact.metaPath()).links.value(label);
}

// Follows the first address under the label and ignores the rest: with a and b listed, it leads to
// a. Since linkLocked appends, adding another link later does not change where a single link
// leads.
std::optional<LinkableArtefact> ArtefactManager::followLocked(const QString& label, const LinkableArtefact& artefact)
{
    const QList<QUrl> addresses = linkedAddresses(artefact, label);
    if (addresses.isEmpty())
        return std::nullopt;
    return fromMetaFile(m_folder.resolve(addresses.first()));
}

LinkableArtefact ArtefactManager::original(const LinkableArtefact& artefact)
{
    const std::lock_guard lock(m_mutex);
    // Links the manager makes only point back to older artefacts; a metadata
    // file that was changed to link in a circle must not loop forever.
    QSet<QString> visited;
    LinkableArtefact current = artefact;
    for (;;) {
        if (visited.contains(current.metaPath())) {
            throw Core::Error(
                QStringLiteral("The artefact links of \"%1\" lead in a circle.").arg(fileNameOf(artefact.metaPath())));
        }
        visited.insert(current.metaPath());
        // Take a clip with source T, where T has original O. The clip has no "original", so the
        // walk moves to T, finds O there and returns it without asking for an original of O.
        if (auto original = followLocked(OriginalLink().label(), current))
            return *original;
        auto source = followLocked(SourceLink().label(), current);
        // The chain ends here. The file is read anew, because the caller's copy may be older than
        // what it holds.
        if (!source)
            return fromMetaFile(current.metaPath());
        current = *source;
    }
}

void ArtefactManager::linkLocked(const LinkableArtefact& from, const LinkableArtefact& to, const Link& as)
{
    // The file as it is now, not the caller's copy of the record, which may
    // predate a measured duration or other links.
    StoredArtefact::Meta meta = readMeta(from.metaPath());
    // Appends without looking for the same address, so linking a pair twice lists the target
    // twice.
    meta.links[as.label()].append(to.meta());
    m_saver.save(meta, from.metaPath());
}

void ArtefactManager::link(const LinkableArtefact& from, const LinkableArtefact& to, const Link& as)
{
    const std::lock_guard lock(m_mutex);
    linkLocked(from, to, as);
}

std::optional<LinkableArtefact> ArtefactManager::link(const SingleLink& link, const LinkableArtefact& artefact)
{
    const std::lock_guard lock(m_mutex);
    return followLocked(link.label(), artefact);
}

// Unlike all(), lets one unreadable linked file end the whole call, so the caller gets the
// complete list or an error. Order is that in which the links were added.
QList<LinkableArtefact> ArtefactManager::link(const ListLink& link, const LinkableArtefact& artefact)
{
    const std::lock_guard lock(m_mutex);
    QList<LinkableArtefact> linked;
    for (const QUrl& address : linkedAddresses(artefact, link.label()))
        linked.append(fromMetaFile(m_folder.resolve(address)));
    return linked;
}

std::optional<double> ArtefactManager::calculateDuration(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return Media::measureDuration(path);
}

// Must run before the artefact is linked: the metadata file is replaced whole, with an empty set
// of links. Both addresses are resolved first, so one outside the folder is refused before any
// probing.
StoredArtefact ArtefactManager::calculateDurationAndUpdate(const StoredArtefact& artefact)
{
    const QString binaryPath = m_folder.resolve(artefact.binary);
    const QString metaPath = m_folder.resolve(artefact.meta);
    // Measured outside the lock: probing a long file takes a while.
    StoredArtefact measured = artefact;
    // Replaces an earlier duration, also with nothing when the medium has none. If the probe
    // throws, the metadata file stays as it was, since saving comes after.
    measured.duration = calculateDuration(QUrl::fromLocalFile(binaryPath));

    const std::lock_guard lock(m_mutex);
    m_saver.save(StoredArtefact::Meta{measured, {}}, metaPath);
    return measured;
}

} // namespace Store
