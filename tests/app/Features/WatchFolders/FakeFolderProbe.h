#pragma once

#include "Features/WatchFolders/Services/FolderProbe.h"

#include <QSet>
#include <QString>

// Answers from the sets the test fills; the trash test is the real rule over
// places the test names.
class FakeFolderProbe final : public WatchFolders::FolderProbe {
public:
    explicit FakeFolderProbe(WatchFolders::TrashFolders trash)
        : m_trash(std::move(trash))
    {
    }

    QSet<QString> existing;
    QSet<QString> unreadable;

    bool exists(const QString& path) const override { return existing.contains(path); }
    bool isInTrash(const QString& path) const override { return m_trash.contain(path); }
    bool isReadable(const QString& path) const override { return !unreadable.contains(path); }

private:
    WatchFolders::TrashFolders m_trash;
};
