/*
 * Unpacks a ZIP archive, given as a path or as bytes, in two passes. Both "extract" overloads open
 * it with libzip and hand it to "extractFrom", where "plan" first checks the names, types and
 * announced sizes of the entries and throws before a file is created. The second pass follows that
 * plan, making folders and writing files, with one running total of unpacked bytes carried from
 * entry to entry. A cancel is looked at between entries and between blocks of data, not while
 * planning.
 */
#include "Processing/Downloading/PluginArchive.h"

#include "Core/Error.h"

#include <QFile>
#include <QStringList>

#include <zip.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Downloading {

namespace {

struct ArchiveCloser {
    // The archive is opened for reading alone, so it is let go without writing anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// Closes the file on every way out of "writeEntry", including a refusal or a cancel thrown halfway
// through.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

[[noreturn]] void refuse(const QString& reason)
{
    throw Core::Error(QStringLiteral("The plugin archive is damaged or unsafe: ") + reason);
}

struct Planned {
    zip_uint64_t index = 0;
    QStringList parts; // below the destination
    bool folder = false;
    zip_uint64_t size = 0;
};

// The entry's path as parts, checked; refuses what could lead elsewhere.
QStringList checkedParts(const QString& name, const QString& topFolder)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        refuse(QStringLiteral("an entry has an absolute or unusable name"));
    QString path = name;
    // One trailing slash marks a folder and is dropped: "top/sub/" gives "top" and "sub". A second
    // slash stays, so "top//" ends in an empty part and is refused below.
    if (path.endsWith(u'/'))
        path.chop(1);
    const QStringList parts = path.split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            refuse(QStringLiteral("an entry's name leads outside its folder"));
    }
    // The path is not empty here, so the split gave at least one part to read.
    if (parts.constFirst() != topFolder)
        refuse(QStringLiteral("an entry lies outside %1").arg(topFolder));
    return parts;
}

std::vector<Planned> plan(zip_t* archive, const QString& topFolder)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count <= 0)
        refuse(QStringLiteral("it holds nothing"));
    if (count > PluginArchive::maxEntries)
        refuse(QStringLiteral("it holds more than %1 entries").arg(PluginArchive::maxEntries));
    std::vector<Planned> entries;
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)
            || !(stat.valid & ZIP_STAT_SIZE))
            refuse(QStringLiteral("an entry cannot be read"));
        const QString name = QString::fromUtf8(stat.name);
        Planned entry;
        entry.index = zip_uint64_t(i);
        entry.parts = checkedParts(name, topFolder);
        entry.folder = name.endsWith(u'/');
        entry.size = stat.size;

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes) != 0)
            refuse(QStringLiteral("an entry's attributes cannot be read"));
        if (system == ZIP_OPSYS_UNIX) {
            // The upper 16 bits hold the Unix mode: 0x81A40000 gives 0x81A4, octal 100644, whose
            // type bits say regular file. A type of 0 means none was recorded, and then the name's
            // trailing slash alone decides.
            const mode_t type = mode_t(attributes >> 16) & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                refuse(QStringLiteral("it holds a link or a special file"));
            if (type == S_IFDIR && !entry.folder)
                refuse(QStringLiteral("a folder entry is named as a file"));
            if (type == S_IFREG && entry.folder)
                refuse(QStringLiteral("a file entry is named as a folder"));
        }
        if (entry.folder && entry.size != 0)
            refuse(QStringLiteral("a folder entry holds data"));
        total += entry.size;
        // The entry's own size is tested as well as the sum: a huge size could wrap the sum round
        // to a small number, but it is over the limit by itself.
        if (entry.size > zip_uint64_t(PluginArchive::maxBytes) || total > zip_uint64_t(PluginArchive::maxBytes))
            refuse(QStringLiteral("it unpacks to more than %1 MiB").arg(PluginArchive::maxBytes / (1024 * 1024)));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Makes the folders of `parts` below `root` one at a time, none of them
// through a link.
void makeFolders(const QString& root, const QStringList& parts)
{
    QString path = root;
    for (const QString& part : parts) {
        path += u'/' + part;
        const QByteArray native = QFile::encodeName(path);
        // A folder that is already there is accepted, since several entries share parents. "lstat"
        // does not follow links, so a link to a folder counts as a link and is refused.
        if (::mkdir(native.constData(), 0700) == 0)
            continue;
        struct stat info;
        if (errno != EEXIST || ::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            refuse(QStringLiteral("a folder cannot be made"));
    }
}

void writeEntry(zip_t* archive, const Planned& entry, const QString& destination, zip_uint64_t& written,
    const std::stop_token& stop)
{
    // The parents are made from the file's own path, so an archive without folder entries, or with
    // them listed after their files, still unpacks.
    makeFolders(destination, entry.parts.mid(0, entry.parts.size() - 1));
    const QString path = destination + u'/' + entry.parts.join(u'/');
    Descriptor out;
    // O_EXCL makes the open fail when the path exists, so a second entry of the same name is
    // refused instead of overwriting the first.
    out.fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out.fd < 0)
        refuse(QStringLiteral("an entry is there twice or cannot be written"));
    const Entry file(zip_fopen_index(archive, entry.index, 0));
    if (!file)
        refuse(QStringLiteral("an entry cannot be opened"));
    std::vector<char> buffer(64 * 1024);
    zip_uint64_t fileBytes = 0;
    for (;;) {
        if (stop.stop_requested())
            throw Core::CancelledError();
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0)
            refuse(QStringLiteral("an entry is damaged (%1)").arg(QString::fromUtf8(zip_file_strerror(file.get()))));
        // Reading goes on until 0 and does not stop at the announced size, because libzip compares
        // the CRC at the end of the data and reports a mismatch as a failed read.
        if (got == 0)
            break;
        fileBytes += zip_uint64_t(got);
        written += zip_uint64_t(got);
        // Tested before the block is written, so data beyond the announced size or the overall
        // limit does not reach the disk.
        if (fileBytes > entry.size || written > zip_uint64_t(PluginArchive::maxBytes))
            refuse(QStringLiteral("an entry holds more than it announces"));
        const char* data = buffer.data();
        zip_int64_t left = got;
        // One call may take less than it was offered: if 40000 of 65536 bytes go out, the next
        // round offers the remaining 25536.
        while (left > 0) {
            const ssize_t step = ::write(out.fd, data, size_t(left));
            if (step < 0) {
                if (errno == EINTR)
                    continue;
                throw Core::Error(QStringLiteral("Unable to write the plugin's files: ") + QString::fromLocal8Bit(strerror(errno)));
            }
            data += step;
            left -= step;
        }
    }
    if (fileBytes != entry.size)
        refuse(QStringLiteral("an entry holds less than it announces"));
}

void extractFrom(zip_t* archive, const QString& destination, const QString& topFolder, const std::stop_token& stop)
{
    // The plan must be complete before the loop starts; merging the two would leave files behind
    // from an archive whose later entry is refused.
    const std::vector<Planned> entries = plan(archive, topFolder);
    zip_uint64_t written = 0;
    for (const Planned& entry : entries) {
        if (stop.stop_requested())
            throw Core::CancelledError();
        if (entry.folder)
            makeFolders(destination, entry.parts);
        else
            writeEntry(archive, entry, destination, written, stop);
    }
}

} // namespace

void PluginArchive::extract(
    const QString& archivePath, const QString& destination, const QString& topFolder, std::stop_token stop)
{
    int error = 0;
    // ZIP_CHECKCONS adds libzip's stricter consistency checks, so an archive with contradicting
    // headers fails to open.
    const Archive archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&details));
        zip_error_fini(&details);
        refuse(reason);
    }
    extractFrom(archive.get(), destination, topFolder, stop);
}

void PluginArchive::extract(
    const QByteArray& bytes, const QString& destination, const QString& topFolder, std::stop_token stop)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the memory with the caller: libzip reads straight from "bytes",
    // which must stay unchanged until the archive is closed at the end of this call.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        refuse(QStringLiteral("it cannot be read"));
    }
    const Archive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        // A successful open takes the source over, and closing the archive frees it. After a
        // failed open it is still ours to free.
        zip_source_free(source);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        refuse(reason);
    }
    zip_error_fini(&error);
    extractFrom(archive.get(), destination, topFolder, stop);
}

} // namespace Downloading
