#pragma once

#include <QString>
#include <QUrl>

namespace Store {

// One job directory as a store opened it, and the one place that turns
// addresses read from the job's own files (the record's "originals" and
// segment sources, a metadata file's "binary", "meta" and links) into paths.
//
// Such an address only names a file: the file of that name in this
// directory is used, wherever the address pointed, so a moved or copied job
// keeps working in its new place and nothing outside it is ever read or
// written through its files. An address that names no plain file, or whose
// file here is a symbolic link leading out of the directory, is refused.
class JobFolder {
public:
    // `path` is made absolute and clean; it need not exist yet.
    explicit JobFolder(const QString& path);
    // A directory being made at `path` that will then be moved to `home`:
    // files are made at `path`, while the addresses written into them name
    // their place in `home`.
    static JobFolder staging(const QString& path, const QString& home);

    const QString& path() const { return m_path; }
    // The directory's address, with a trailing separator.
    QUrl url() const;
    // "job.plist" in this directory: the only place the record is written.
    QString recordPath() const;
    QUrl recordUrl() const;
    // The address to record for `path`, a file in this directory.
    QUrl address(const QString& path) const;

    // `fileName` in this directory. Throws Store::Errors::outsideJobDirectory
    // unless it is a plain file name.
    QString child(const QString& fileName) const;

    // The path in this directory that `address` stands for (see above).
    // Throws Store::Errors::outsideJobDirectory when it is refused.
    QString resolve(const QUrl& address) const;

    // Throws Store::Errors::outsideJobDirectory when `path`, a path in this
    // directory, is a symbolic link that leads out of it (or nowhere).
    void checkStaysInside(const QString& path) const;

    friend bool operator==(const JobFolder& a, const JobFolder& b) { return a.m_path == b.m_path; }

private:
    QString m_path;
    // Where the directory lives once made; its own path for any other.
    QString m_home;
};

} // namespace Store
