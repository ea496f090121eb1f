#pragma once

#include <QString>

#include <optional>

// An advisory lock on a folder while it is being made, so that a clean-up
// run by another process (or another part of this one) leaves it alone. The
// lock goes with the folder when it is renamed and ends with its holder,
// also when the holder is killed.
class FolderLock {
public:
    // Locks the folder at `path`; nothing when someone else holds it or the
    // folder cannot be opened.
    static std::optional<FolderLock> tryLock(const QString& path);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int descriptor);

    int m_descriptor = -1;
};
