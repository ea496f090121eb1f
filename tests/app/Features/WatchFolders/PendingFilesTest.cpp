#include "Features/WatchFolders/Services/PendingFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using WatchFolders::PendingFiles;

namespace {

class PendingFilesStore : public ::testing::Test {
protected:
    QString store() const { return m_dir.filePath(QStringLiteral("pending.sqlite")); }

    QTemporaryDir m_dir;
    const QString inbox = QStringLiteral("/watched/Inbox");
    const QString other = QStringLiteral("/watched/Other");
    const QByteArray first = QByteArrayLiteral("/watched/Inbox/b.wav");
    const QByteArray second = QByteArrayLiteral("/watched/Inbox/caf\xe9 \xff.wav");
    const QByteArray third = QByteArrayLiteral("/watched/Inbox/a.wav");
};

} // namespace

TEST_F(PendingFilesStore, KeepsEachFolderInArrivalOrderByteForByteAcrossAReopen)
{
    {
        PendingFiles pending(store());
        pending.add(inbox, {first, second});
        pending.add(other, {QByteArrayLiteral("/watched/Other/x.wav")});
        // Found again: it keeps its place.
        pending.add(inbox, {third, first});
        pending.remove({QByteArrayLiteral("/watched/Other/x.wav")});
    }

    PendingFiles reopened(store());
    EXPECT_EQ(reopened.pathsIn(inbox), QList<QByteArray>({first, second, third}));
    EXPECT_TRUE(reopened.pathsIn(other).isEmpty());
}

TEST_F(PendingFilesStore, AFolderNoLongerWatchedLosesItsFilesButNotTheOneInWork)
{
    {
        PendingFiles pending(store());
        pending.add(inbox, {first});
        pending.add(other, {QByteArrayLiteral("/watched/Other/x.wav"), QByteArrayLiteral("/watched/Other/y.wav")});
        pending.setJob(QByteArrayLiteral("/watched/Other/y.wav"), QStringLiteral("/jobs/A"));

        pending.keepOnly({inbox});
    }

    PendingFiles reopened(store());
    EXPECT_EQ(reopened.pathsIn(inbox), QList<QByteArray>{first});
    EXPECT_EQ(reopened.pathsIn(other), QList<QByteArray>{QByteArrayLiteral("/watched/Other/y.wav")});
}
