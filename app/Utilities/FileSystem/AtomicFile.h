#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace Store {

// The mode of a new file the user saves: read and write for everybody, less
// what the process's umask withholds.
mode_t userFileMode();

// A file replaced in one step: the new content goes to a hidden temporary
// file in the same directory and only `commit` (after the bytes reached the
// disk) renames it over the target. Until then the target is untouched, so
// a writer that fails or dies half-way leaves the old content readable.
// A temporary that was not committed is removed with the object. A symbolic
// link at the target is replaced, not followed. The temporary is named after
// the target unless that name would be too long for the folder; it then
// takes a short name of its own, so that any name the folder can hold can
// be written. Throws Core::Error.
class AtomicFile {
public:
    // Who may read the file: the application's own records stay private to
    // the user; files written for the user (exports) get the mode of any
    // file the user saves.
    enum class Access { owner, shared };

    explicit AtomicFile(QString path, Access access = Access::owner);
    // The target's path as the file system takes it, byte for byte (a name
    // that is no UTF-8 stays as it is).
    explicit AtomicFile(QByteArray path, Access access = Access::owner);
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const QByteArray& bytes);
    void commit();
    // Gives the content the name `path`, in the target's folder, unless an
    // item already has that name: answers false then, and the content waits
    // for another name. Never replaces anything, even an item that appears
    // while this runs.
    bool commitAsNew(const QString& path);
    bool commitAsNew(const QByteArray& path);

private:
    [[noreturn]] void fail(int error);
    // Puts the written bytes on the disk and closes the temporary.
    void finishWriting();
    void discard();

    QByteArray m_path;
    QByteArray m_temporary;
    int m_fd = -1;
};

// Replaces the file at `path` with `bytes` through an AtomicFile: readers see
// the old content or the new, never a part of it.
void writeAtomically(const QString& path, const QByteArray& bytes);
// The same for a file written for the user (an export): readable by others.
void writeSharedAtomically(const QString& path, const QByteArray& bytes);

} // namespace Store
