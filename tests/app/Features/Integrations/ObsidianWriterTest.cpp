#include "IntegrationsTesting.h"
#include "Features/Integrations/Services/Sender.h"

#include "TestSupport/ScopedUmask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Integrations;

namespace {

QString contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(missing)");
}

class ObsidianWriterTest : public ::testing::Test {
protected:
    ObsidianWriterTest() { QDir(vaultPath()).mkpath(QStringLiteral(".")); }

    QString vaultPath() const { return m_dir.filePath(QStringLiteral("vault")); }
    ObsidianConfig config(const QString& folder = QString()) const { return {vaultPath(), folder}; }

    // Every file and folder in the vault, hidden ones included, relative.
    QStringList vaultEntries() const
    {
        QStringList entries;
        QDirIterator it(vaultPath(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.append(QDir(vaultPath()).relativeFilePath(it.next()));
        entries.sort();
        return entries;
    }

    QString write(const QString& title, const QString& content, const ObsidianConfig& target)
    {
        return sender.sendToObsidian(title, content, target, now);
    }

    QTemporaryDir m_dir;
    Sender sender;
    QDateTime now{QDate(2025, 3, 14), QTime(9, 26)};
};

TEST_F(ObsidianWriterTest, WritesANewNoteEveryTimeAndNeverReplacesOne)
{
    const QString first = write(QStringLiteral("Team sync: Q3/Q4?"), QStringLiteral("one"), config(QStringLiteral("/Meetings")));
    EXPECT_EQ(first, vaultPath() + QStringLiteral("/Meetings/Team sync- Q3-Q4-.md"));
    const QString second = write(QStringLiteral("Team sync: Q3/Q4?"), QStringLiteral("two"), config(QStringLiteral("/Meetings")));
    EXPECT_EQ(second, vaultPath() + QStringLiteral("/Meetings/Team sync- Q3-Q4- (2).md"));
    EXPECT_EQ(contentOf(first), QStringLiteral("one"));
    EXPECT_EQ(contentOf(second), QStringLiteral("two"));
    // No temporary file is left beside them.
    EXPECT_EQ(vaultEntries(),
        (QStringList{QStringLiteral("Meetings"), QStringLiteral("Meetings/Team sync- Q3-Q4- (2).md"),
            QStringLiteral("Meetings/Team sync- Q3-Q4-.md")}));
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class NoteModes : public ObsidianWriterTest, public ::testing::WithParamInterface<std::pair<mode_t, mode_t>> { };

TEST_P(NoteModes, FollowTheUsersUmaskAsTheirOtherFilesDo)
{
    const auto [umask, mode] = GetParam();
    const TestSupport::ScopedUmask userMask(umask);
    const QString note = write(QStringLiteral("Standup"), QStringLiteral("text"), config(QStringLiteral("Notes")));
    EXPECT_EQ(modeOf(note), mode) << std::oct << "under the umask " << umask;
}

INSTANTIATE_TEST_SUITE_P(Table, NoteModes,
    ::testing::Values(std::pair<mode_t, mode_t>{022, 0644}, std::pair<mode_t, mode_t>{002, 0664},
        std::pair<mode_t, mode_t>{077, 0600}),
    [](const auto& info) { return "umask" + QString::number(info.param.first, 8).rightJustified(3, u'0').toStdString(); });

TEST_F(ObsidianWriterTest, NamesStaySafeFileNames)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  \n "), QStringLiteral("Untitled 2025-03-14 09-26.md")},
        {QStringLiteral("..hidden"), QStringLiteral("hidden.md")},
        {QStringLiteral("a\tb\u0085c"), QStringLiteral("a-b-c.md")},
        {QStringLiteral("***"), QStringLiteral("---.md")},
        // What the vault reads as a heading, a block or a link is left out.
        {QStringLiteral("Plan #2 ^ref [[Garden]]"), QStringLiteral("Plan 2 ref Garden.md")},
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(write(title, QStringLiteral("x"), config()).toStdString(), QString(vaultPath() + u'/' + name).toStdString());

    const QString longTitle = QString(300, QChar(0x00E9));
    const QString path = write(longTitle, QStringLiteral("x"), config());
    EXPECT_LE(QFileInfo(path).fileName().toUtf8().size(), 255);
    EXPECT_TRUE(path.endsWith(QStringLiteral(".md")));
    const QString again = write(longTitle, QStringLiteral("x"), config());
    EXPECT_LE(QFileInfo(again).fileName().toUtf8().size(), 255);
    EXPECT_TRUE(again.endsWith(QStringLiteral(" (2).md"))) << again.toStdString();
}

TEST_F(ObsidianWriterTest, RefusesEveryWayOutOfTheVaultAndUnusableVaults)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("outside"));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("outside")), vaultPath() + QStringLiteral("/Out")));
    const QString readOnly = m_dir.filePath(QStringLiteral("readonly"));
    QDir().mkpath(readOnly);
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);

    const std::pair<ObsidianConfig, const char*> cases[] = {
        {config(QStringLiteral("../outside")), "\"..\""},
        {config(QStringLiteral("Notes/../../outside")), "\"..\""},
        {config(QStringLiteral("Out")), "outside the vault"},
        {config(QStringLiteral("Out/deeper")), "outside the vault"},
        {{m_dir.filePath(QStringLiteral("missing")), QString()}, "does not exist"},
        {{readOnly, QString()}, "read-only"},
        {{QStringLiteral("relative/vault"), QString()}, "Choose the vault"},
    };
    for (const auto& [target, reason] : cases) {
        try {
            write(QStringLiteral("Note"), QStringLiteral("x"), target);
            ADD_FAILURE() << "wrote into " << target.vault.toStdString() << " / " << target.folder.toStdString();
        } catch (const IntegrationError& error) {
            EXPECT_EQ(error.kind(), IntegrationError::Kind::obsidianAPIError);
            EXPECT_TRUE(error.userMessage().startsWith(QStringLiteral("Could not write the Obsidian note: ")));
            EXPECT_TRUE(error.userMessage().contains(QString::fromUtf8(reason))) << error.what();
        }
    }
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("outside"))).isEmpty());
    EXPECT_EQ(vaultEntries(), QStringList{QStringLiteral("Out")});
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(ObsidianWriterTest, TheTestLeavesTheVaultAsItWas)
{
    QDir(vaultPath()).mkpath(QStringLiteral("Notes"));
    const QStringList before = vaultEntries();
    sender.testObsidian(config(QStringLiteral("Notes/New")));
    EXPECT_EQ(vaultEntries(), before);
    EXPECT_THROW(sender.testObsidian(config(QStringLiteral("../x"))), IntegrationError);
    EXPECT_THROW(sender.testObsidian({m_dir.filePath(QStringLiteral("missing")), QString()}), IntegrationError);
}

} // namespace
