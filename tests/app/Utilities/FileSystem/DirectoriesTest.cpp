/*
 * Pins down where the application keeps its folders, which of them come into being when asked for,
 * and what happens when something stands in their way. Most tests run in the RelocatedHome
 * fixture, where the paths hang from one relocated home; the last fixture removes that override
 * and checks the XDG base folders instead. The folder functions are asked anew after the disk or
 * the environment has changed, so the answers must follow the present state.
 */
#include "RelocatedHome.h"

#include "Utilities/FileSystem/Directories.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using DirectoriesTest = RelocatedHome;
using DirectoriesDeathTest = RelocatedHome;

TEST_F(DirectoriesTest, EverythingLivesUnderTheRelocatedHome)
{
    EXPECT_EQ(Directories::applicationSupport(), home() + "/data");
    EXPECT_EQ(Directories::models(), home() + "/data/models");
    EXPECT_EQ(Directories::plugIns(), home() + "/data/PlugIns");
    EXPECT_EQ(Directories::jobs(), home() + "/data/jobs");
    // The music folder itself: recordings go to "Orvanta" inside whichever
    // recordings folder is chosen, so the default does not name it again.
    EXPECT_EQ(Directories::recordings(), home() + "/Music");
    EXPECT_EQ(Directories::config(), home() + "/config");
    EXPECT_EQ(Directories::cache(), home() + "/cache");
}

// Asking for these two paths must leave the disk untouched. The results are dropped on purpose,
// since only the side effect matters.
TEST_F(DirectoriesTest, SupportAndRecordingsAreNeverCreated)
{
    Directories::applicationSupport();
    Directories::recordings();
    EXPECT_FALSE(QFileInfo::exists(home() + "/data"));
    EXPECT_FALSE(QFileInfo::exists(home() + "/Music"));
}

TEST_F(DirectoriesTest, ConfigAndCacheAreCreatedWhenRead)
{
    EXPECT_TRUE(QFileInfo(Directories::config()).isDir());
    EXPECT_TRUE(QFileInfo(Directories::cache()).isDir());
}

// One folder that is created on being read. The reader is held as a function so that a test can
// call it several times and change the disk in between.
struct CreatedFolder {
    const char* name;
    std::function<QString()> read;
    const char* relativePath;
};

// GoogleTest finds this by argument lookup and prints the short name in failures, instead of the
// raw bytes of the struct.
void PrintTo(const CreatedFolder& folder, std::ostream* out)
{
    *out << folder.name;
}

class CreatedFolderTest : public RelocatedHome, public ::testing::WithParamInterface<CreatedFolder> { };

TEST_P(CreatedFolderTest, ReadCreatesItWithItsParents)
{
    const QString path = GetParam().read();
    EXPECT_EQ(path, home() + "/" + GetParam().relativePath);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_P(CreatedFolderTest, ASecondReadAnswersTheSameFolder)
{
    const QString first = GetParam().read();
    // The marker file shows that the second read keeps the existing folder; a folder removed and
    // made again would have lost it.
    writeFile(first + "/kept.bin");
    EXPECT_EQ(GetParam().read(), first);
    EXPECT_TRUE(QFileInfo::exists(first + "/kept.bin"));
}

// A reader that remembered having created its folder would fail here, because the path is still
// right but the folder is gone.
TEST_P(CreatedFolderTest, AFolderDeletedBetweenReadsIsCreatedAgain)
{
    const QString first = GetParam().read();
    ASSERT_TRUE(QDir(first).removeRecursively());
    EXPECT_EQ(GetParam().read(), first);
    EXPECT_TRUE(QFileInfo(first).isDir());
}

INSTANTIATE_TEST_SUITE_P(Folders, CreatedFolderTest,
    ::testing::Values(CreatedFolder{"models", &Directories::models, "data/models"},
        CreatedFolder{"plugIns", &Directories::plugIns, "data/PlugIns"},
        CreatedFolder{"jobs", &Directories::jobs, "data/jobs"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectoriesDeathTest, APlainFileNamedModelsStopsTheApplication)
{
    writeFile(home() + "/data/models");
    EXPECT_DEATH(Directories::models(), "Fatal error: Unexpected state of application directory");
}

TEST_F(DirectoriesDeathTest, APlainFileNamedPlugInsStopsTheApplication)
{
    writeFile(home() + "/data/PlugIns");
    EXPECT_DEATH(Directories::plugIns(), "Fatal error: Unexpected state of application directory");
}

TEST_F(DirectoriesDeathTest, ASupportFolderThatCannotHoldFoldersStopsTheApplication)
{
    writeFile(home() + "/data");
    // Here the parent is the plain file, so creating the folder itself fails and the system's
    // reason ends the message. In the two tests above, the file has the folder's own name and is
    // reported as an unexpected state.
    EXPECT_DEATH(Directories::models(), "Fatal error: Unable to create application directory: Not a directory");
}

TEST_F(DirectoriesDeathTest, APlainFileNamedJobsEndsInTheCreationFailure)
{
    writeFile(home() + "/data/jobs");
    // The reason comes from the system and its wording is left open; the pattern only asks that
    // some text follows the colon.
    EXPECT_DEATH(Directories::jobs(), "Fatal error: Unable to create internal storage: [A-Za-z]");
}

TEST_F(DirectoriesTest, AMusicFolderThatIsALinkIsReportedAsItsTarget)
{
    const QString target = temp() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(target, home() + "/Music"));
    EXPECT_EQ(Directories::recordings(), target);
}

// A link whose target is missing has no real path to report, so the answer must be the link's own
// path and not an empty one.
TEST_F(DirectoriesTest, ABrokenMusicLinkLeavesTheLocationAsItIs)
{
    ASSERT_TRUE(QFile::link(temp() + "/gone", home() + "/Music"));
    EXPECT_EQ(Directories::recordings(), home() + "/Music");
}

// Without ORVANTA_HOME the folders follow the XDG base folders.
class XdgDirectoriesTest : public ::testing::Test {
protected:
    // The old values are saved before the first change. If the temporary folder is not valid, the
    // assertion returns early, nothing has been changed, and TearDown finds an empty list.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char* name : {"ORVANTA_HOME", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            m_saved.append({name, qgetenv(name)});
        qunsetenv("ORVANTA_HOME");
        qputenv("HOME", QFile::encodeName(root()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root() + "/xdg-data"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root() + "/xdg-config"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root() + "/xdg-cache"));
    }

    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            // qgetenv gives a null array for a variable that was unset and an empty one for a
            // variable set to nothing, so the two are put back differently.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    // The canonical form has its links resolved, so a temporary folder reached through a link
    // still compares equal to paths that were resolved elsewhere.
    QString root() const { return QDir(m_root.path()).canonicalPath(); }

private:
    QTemporaryDir m_root;
    QList<std::pair<const char*, QByteArray>> m_saved;
};

TEST_F(XdgDirectoriesTest, FoldersFollowTheXdgBaseFolders)
{
    EXPECT_EQ(Directories::applicationSupport(), root() + "/xdg-data/Orvanta");
    EXPECT_EQ(Directories::jobs(), root() + "/xdg-data/Orvanta/jobs");
    EXPECT_EQ(Directories::models(), root() + "/xdg-data/Orvanta/models");
    EXPECT_EQ(Directories::config(), root() + "/xdg-config/Orvanta");
    EXPECT_EQ(Directories::cache(), root() + "/xdg-cache/Orvanta");
    // The XDG variables set above all point into folders named xdg-*, so this path can only come
    // from HOME.
    EXPECT_EQ(Directories::recordings(), root() + "/Music");
}

} // namespace
