#include "Utilities/FileSystem/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
        const QStringList before = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

        Store::AtomicFile file(target, Store::AtomicFile::Access::shared);
        file.write("new");
        const bool taken = file.commitAsNew(target);

        EXPECT_EQ(taken, !c.occupy);
        if (taken) {
            EXPECT_EQ(contentOf(target), QByteArray("new"));
            continue;
        }
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
        ASSERT_TRUE(file.commitAsNew(next));
        EXPECT_EQ(contentOf(next), QByteArray("new"));
        // Nothing hidden is left behind.
        EXPECT_TRUE(QDir(temp.path()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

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
        ASSERT_TRUE(file.open(std::fopen(target.constData(), "r"), QIODevice::ReadOnly, QFile::AutoCloseHandle));
        EXPECT_EQ(file.readAll(), QByteArray("first"));
    }
}
