/*
 * Builds a ZIP archive in memory with libzip and returns its bytes. Entries are added in list
 * order, and the first one libzip refuses stops the loop and discards the whole archive, so the
 * caller gets an empty array rather than a partial archive.
 */
#include "ArchiveMaker.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <zip.h>

namespace PluginFixtures {

QByteArray zipOf(const QList<ArchiveEntry>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target)
        return {};
    // Closing or discarding the archive drops its reference to the buffer; this extra one keeps
    // the buffer readable afterwards and is released at the end.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    bool ok = archive != nullptr;
    for (const ArchiveEntry& entry : entries) {
        if (!ok)
            break;
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (name.endsWith('/')) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the data when the archive closes and frees it then.
            void* copy = std::malloc(size_t(entry.data.size()) + 1);
            // The spare byte in the allocation keeps the request above zero for an empty entry.
            std::memcpy(copy, entry.data.constData(), size_t(entry.data.size()));
            zip_source_t* data = zip_source_buffer(archive, copy, zip_uint64_t(entry.data.size()), 1);
            index = data ? zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8) : -1;
            // The archive owns the source only once the add succeeds.
            if (index < 0 && data)
                zip_source_free(data);
        }
        ok = index >= 0;
        // Unix mode bits sit in the upper 16 bits of the external attributes, hence the shift.
        if (ok && entry.link)
            zip_file_set_external_attributes(
                archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    QByteArray bytes;
    if (archive && (ok ? zip_close(archive) == 0 : (zip_discard(archive), false))) {
        zip_stat_t stat;
        if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
            bytes.resize(qsizetype(stat.size));
            if (zip_source_read(target, bytes.data(), stat.size) != zip_int64_t(stat.size))
                bytes.clear();
            zip_source_close(target);
        }
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

} // namespace PluginFixtures
