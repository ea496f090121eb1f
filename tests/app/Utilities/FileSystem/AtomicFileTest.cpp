/*
 * Exercises Store::AtomicFile on real temporary folders: content goes in with write and is put in
 * place by a commit. The plain commit writes to the path given at construction, while commitAsNew
 * takes a name only if nothing stands there, and after a refusal the same object can still be
 * committed under another name. The mode tests cover the two one-call helpers, whose files differ
 * in whether the umask decides their permissions.
 */
#include "Utilities/FileSystem/AtomicFile.h"

#include "TestSupport/ScopedUmask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <sys/stat.h>

namespace {

// A file that cannot be opened and an empty one both give an empty array, so callers compare with
// content that is not empty.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mask drops the file type bits and keeps the permissions. 0 stands for a failed stat, which
// no expectation here accepts.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

TEST(AtomicFileNewNames, NeverReplaceAnItemAndKeepTheContentForTheNextName)
{
    struct Case {
        const char* name;
        std::function<void(const QString& target)> occupy; // null: the name is free
    };
    const QList<Case> cases{
        {"a free name", nullptr},
        {"a file",
            [](const QString& target) {
                QFile file(target);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("old");
            }},
        {"a link to nowhere",
            [](const QString& target) { ASSERT_TRUE(QFile::link(target + QStringLiteral(".gone"), target)); }},
        {"a folder", [](const QString& target) { ASSERT_TRUE(QDir().mkpath(target)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        const QString target = temp.filePath(QStringLiteral("talk.srt"));
        const QString next = temp.filePath(QStringLiteral("talk_transcript_1.srt"));
        if (c.occupy)
            c.occupy(target);
        // QDir::System is needed for the link to nowhere, which the listing would otherwise leave
        // out.
        const QStringList before = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

        Store::AtomicFile file(target, Store::AtomicFile::Access::shared);
        file.write("new");
        const bool taken = file.commitAsNew(target);

        // An empty std::function converts to false, so only the free name is expected to be taken.
        EXPECT_EQ(taken, !c.occupy);
        if (taken) {
            EXPECT_EQ(contentOf(target), QByteArray("new"));
            continue;
        }
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
        // Nothing is written again here: the "new" from before the refusal must still be held by
        // the object.
        ASSERT_TRUE(file.commitAsNew(next));
        EXPECT_EQ(contentOf(next), QByteArray("new"));
        // Nothing hidden is left behind.
        EXPECT_TRUE(QDir(temp.path()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

class AtomicFileModes : public ::testing::TestWithParam<mode_t> { };

TEST_P(AtomicFileModes, FilesForTheUserFollowTheUmaskAndOurOwnStayPrivate)
{
    const mode_t mask = GetParam();
    const TestSupport::ScopedUmask userMask(mask);
    QTemporaryDir temp;
    const QString exported = temp.filePath(QStringLiteral("talk.srt"));
    const QString record = temp.filePath(QStringLiteral("record.plist"));
    Store::writeSharedAtomically(exported, "shared");
    Store::writeAtomically(record, "own");
    // With umask 022 this is 0644 and with 027 it is 0640, while the private record stays 0600
    // under either.
    EXPECT_EQ(modeOf(exported), 0666 & ~mask);
    EXPECT_EQ(modeOf(record), 0600u);
    EXPECT_EQ(Store::userFileMode(), 0666 & ~mask);
}

INSTANTIATE_TEST_SUITE_P(Table, AtomicFileModes, ::testing::Values(mode_t(022), mode_t(002), mode_t(077), mode_t(027)),
    [](const auto& info) { return "umask" + QString::number(info.param, 8).rightJustified(3, u'0').toStdString(); });

TEST(AtomicFileNames, AnyNameTheFolderHoldsCanBeWritten)
{
    struct Case {
        const char* what;
        QByteArray name;
    };
    const QList<Case> cases{
        {"the longest name", QByteArray(251, 'n') + ".srt"},
        {"a name that is no UTF-8", QByteArrayLiteral("caf\xe9 \xff.srt")},
    };
    // The long name has 251 + 4 = 255 bytes, the usual limit for one name on Linux, so a temporary
    // name made by lengthening it could not be created.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir temp;
        const QByteArray target = QFile::encodeName(temp.path()) + '/' + c.name;

        Store::AtomicFile replaced(target);
        replaced.write("first");
        replaced.commit();
        Store::AtomicFile taken(target, Store::AtomicFile::Access::shared);
        taken.write("second");
        EXPECT_FALSE(taken.commitAsNew(target));

        QFile file;
        // The file is opened by its bytes through fopen, because a QString cannot carry the name
        // that is no UTF-8. AutoCloseHandle lets QFile close the handle.
        ASSERT_TRUE(file.open(std::fopen(target.constData(), "r"), QIODevice::ReadOnly, QFile::AutoCloseHandle));
        EXPECT_EQ(file.readAll(), QByteArray("first"));
    }
}
