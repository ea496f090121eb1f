#include "RelocatedHome.h"

#include "TestSupport/QtPrinters.h"
#include "LogCollector/RecordedLog.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/FileSystem/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using FilesTest = RelocatedHome;

// Includes broken links through QDir::System, so a stray link with a missing target would show up
// in a comparison of two listings. Hidden entries are left out.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
}

// ---- symbolic links ----

TEST_F(FilesTest, SymlinkMakesALinkInTheTemporaryFolderNamedByAnUpperCaseUuid)
{
    const QString target = home() + "/media/talk.wav";
    writeFile(target);

    const auto link = Files::symlink(QUrl::fromLocalFile(target));

    ASSERT_TRUE(link);
    const QFileInfo info(link->toLocalFile());
    EXPECT_EQ(info.absolutePath(), temp());
    // The pattern is anchored at both ends and has no lower case hex digits, so only the
    // identifier and the target's extension may make up the name.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$")
                    .match(info.fileName())
                    .hasMatch())
        << info.fileName().toStdString();
    EXPECT_TRUE(info.isSymLink());
    EXPECT_EQ(info.symLinkTarget(), target);
}

// The names must not be derived from the target, or the second link would collide with the first.
TEST_F(FilesTest, TwoLinksToTheSameFileHaveDifferentNames)
{
    const QString target = home() + "/clip.mp4";
    writeFile(target);
    const auto first = Files::symlink(QUrl::fromLocalFile(target));
    const auto second = Files::symlink(QUrl::fromLocalFile(target));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

TEST_F(FilesTest, SymlinkOfAFileWithoutExtensionHasNoExtension)
{
    // The target has no extension, so the link must not end in a lone dot either.
    const QString target = home() + "/recording";
    writeFile(target);
    const auto link = Files::symlink(QUrl::fromLocalFile(target));
    ASSERT_TRUE(link);
    EXPECT_FALSE(QFileInfo(link->toLocalFile()).fileName().contains('.'));
}

TEST_F(FilesTest, SymlinkOfAMissingFileOrAWebAddressMakesNothing)
{
    // Recording starts before the calls under test, as their messages are compared below as one
    // exact list.
    RecordedLog log;
    const QStringList before = entriesOf(temp());
    EXPECT_FALSE(Files::symlink(QUrl::fromLocalFile(home() + "/missing.wav")));
    EXPECT_FALSE(Files::symlink(QUrl("https://example.com/talk.wav")));
    EXPECT_EQ(entriesOf(temp()), before);
    // The list also fixes the order of the messages and that the path and the address appear only
    // as <private>.
    EXPECT_EQ(log.messages("orvanta.URL"),
        QStringList({"File does not exist: <private>", "This is not a file URL: <private>"}));
}

TEST_F(FilesTest, SymlinkThatCannotBeMadeIsLoggedAndAnswersNothing)
{
    const QString target = home() + "/talk.wav";
    writeFile(target);
    RecordedLog log;
    // Nothing can be linked into /proc, whoever runs the test.
    qputenv("TMPDIR", "/proc");
    EXPECT_FALSE(Files::symlink(QUrl::fromLocalFile(target)));
    EXPECT_EQ(log.messages("orvanta.Files"), QStringList({"Unable to create symbolic link: <private>"}));
}

// ---- temporary files ----

TEST_F(FilesTest, TempFileIsANameInANewFolderThatExists)
{
    const QUrl file = Files::tempFile("VideoDownloadPlugin", "zip");
    const QFileInfo info(file.toLocalFile());
    EXPECT_EQ(info.fileName(), "VideoDownloadPlugin.zip");
    EXPECT_TRUE(QFileInfo(info.absolutePath()).isDir());
    EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), temp());
    // Only the folder is created; the file name in it is left free for the caller to write.
    EXPECT_FALSE(info.exists());
}

// The new folder keeps equal names apart, so both callers get exactly the file name they asked
// for.
TEST_F(FilesTest, TempFileTwiceWithTheSameNameGivesTwoFolders)
{
    const QUrl first = Files::tempFile("plugin", "zip");
    const QUrl second = Files::tempFile("plugin", "zip");
    EXPECT_NE(QFileInfo(first.toLocalFile()).absolutePath(), QFileInfo(second.toLocalFile()).absolutePath());
}

TEST_F(FilesTest, TempFileWithoutExtensionIsTheBareName)
{
    // An empty extension adds no dot: "stamp" and not "stamp.".
    EXPECT_EQ(QFileInfo(Files::tempFile("stamp", "").toLocalFile()).fileName(), "stamp");
}

// ---- file and folder tests ----

struct EntryCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing. It runs inside
    // the test, when the home folder exists, and gets that folder as root.
    QString (*make)(const QString& root); // answers the address text to test
    bool isFile;
    bool isDir;
};

// Gives failures the short case name; the struct holds a function pointer that would tell a reader
// nothing.
void PrintTo(const EntryCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class EntryTest : public RelocatedHome, public ::testing::WithParamInterface<EntryCase> { };

TEST_P(EntryTest, IsFileAndIsDirTellEntriesApart)
{
    // The address is parsed from text again, so percent escapes have to be undone before the disk
    // is asked.
    const QUrl url(GetParam().make(home()));
    EXPECT_EQ(Files::isFile(url), GetParam().isFile);
    EXPECT_EQ(Files::isDir(url), GetParam().isDir);
}

QString makeFile(const QString& root, const QString& name)
{
    QFile file(root + "/" + name);
    file.open(QIODevice::WriteOnly);
    // Full encoding turns "my talk.wav" into "my%20talk.wav", which is what the case about the
    // encoded space depends on.
    return QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded);
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryTest,
    ::testing::Values(
        EntryCase{"WebAddress", [](const QString&) { return QString("https://example.com/file.txt"); }, false, false},
        EntryCase{"MissingPath", [](const QString& root) { return QUrl::fromLocalFile(root + "/missing").toString(); },
            false, false},
        EntryCase{"Directory", [](const QString& root) { return QUrl::fromLocalFile(root).toString(); }, false, true},
        EntryCase{"RegularFile", [](const QString& root) { return makeFile(root, "file.txt"); }, true, false},
        EntryCase{
            "PercentEncodedSpace", [](const QString& root) { return makeFile(root, "my talk.wav"); }, true, false},
        EntryCase{"LinkToFile",
            [](const QString& root) {
                // The link is judged by what it points to, so a link to a file counts as a file
                // and, in the next case, a link to a folder as a folder.
                makeFile(root, "target.txt");
                QFile::link(root + "/target.txt", root + "/link");
                return QUrl::fromLocalFile(root + "/link").toString();
            },
            true, false},
        EntryCase{"LinkToDirectory",
            [](const QString& root) {
                QDir().mkpath(root + "/folder");
                QFile::link(root + "/folder", root + "/link");
                return QUrl::fromLocalFile(root + "/link").toString();
            },
            false, true},
        EntryCase{"BrokenLink",
            [](const QString& root) {
                // The link itself exists but its target does not, so it is neither a file nor a
                // folder.
                QFile::link(root + "/gone", root + "/link");
                return QUrl::fromLocalFile(root + "/link").toString();
            },
            false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- paths as the file system gives them ----

TEST(NativePaths, GoThroughAnAddressByteForByte)
{
    struct Case {
        const char* what;
        QByteArray path;
    };
    // The third path holds bytes that no UTF-8 text contains, and the fourth holds %, # and ?,
    // which would be read as an escape, a fragment and a query if they were not encoded.
    const QList<Case> cases{
        {"plain", QByteArrayLiteral("/media/talk.wav")},
        {"UTF-8", QByteArrayLiteral("/media/caf\xc3\xa9 \xe2\x80\x93 talk.wav")},
        {"no UTF-8", QByteArrayLiteral("/media/caf\xe9 \xff\xfe.wav")},
        {"what addresses escape", QByteArrayLiteral("/media/100% #1 ?a=b.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QUrl url = Files::urlOfNativePath(c.path);
        EXPECT_TRUE(url.isLocalFile());
        EXPECT_EQ(Files::nativePath(url), c.path);
        // Written out and read back, as records keep it.
        EXPECT_EQ(Files::nativePath(QUrl(url.toString())), c.path);
        // A path a QString holds gives the address it always gave.
        const QString text = QFile::decodeName(c.path);
        // A path that changes when decoded and encoded again, such as the one that is no UTF-8,
        // has no faithful QString to compare with and is skipped.
        if (QFile::encodeName(text) == c.path)
            EXPECT_EQ(url, QUrl::fromLocalFile(text));
    }
    // An address that is not local gives an empty path.
    EXPECT_TRUE(Files::nativePath(QUrl(QStringLiteral("https://example.com/talk.wav"))).isEmpty());
}

// ---- the shared cache ----

TEST_F(FilesTest, ResolveSharedNamesTheFileInTheGroupsCache)
{
    const auto url = Files::resolveShared("recording.m4a");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), home() + "/shared/group.ltd.tamsel.orvanta/recording.m4a");
    // Resolving only builds the address: neither the file nor the cache folder has to exist, and
    // neither is created.
    EXPECT_FALSE(QFileInfo::exists(home() + "/shared"));
}

class UnsafeSharedNameTest : public RelocatedHome, public ::testing::WithParamInterface<const char*> { };

TEST_P(UnsafeSharedNameTest, ANameThatLeavesTheCacheResolvesToNothing)
{
    EXPECT_FALSE(Files::resolveShared(QString::fromUtf8(GetParam())));
}

// The names are refused for being empty, for being a dot entry or for containing a slash.
// "sub/file.m4a" would stay inside the cache and is refused all the same.
INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeSharedNameTest, ::testing::Values("", ".", "..", "../../.ssh/id_rsa", "sub/file.m4a", "/etc/passwd"));

class SharedCacheGroupTest : public RelocatedHome {
protected:
    // The application info is shared by the whole process, so it is reset before the base fixture
    // is taken down; otherwise later tests would run with the info set here.
    void TearDown() override
    {
        AppInfo::setMain(std::nullopt);
        RelocatedHome::TearDown();
    }
};

TEST_F(SharedCacheGroupTest, WithoutAGroupNameNothingIsResolved)
{
    // The info has an identifier but no OVGroup entry, and the identifier must not be used in its
    // place.
    AppInfo::setMain(AppInfo(QJsonObject{{"CFBundleIdentifier", "ltd.tamsel.orvanta"}}));
    RecordedLog log;
    EXPECT_FALSE(Files::resolveShared("recording.m4a"));
    EXPECT_TRUE(log.messages("orvanta.Files").contains("Unable to determine app group name"));
}

TEST_F(SharedCacheGroupTest, AGroupNameThatIsNoFolderNameResolvesNothing)
{
    // The group name becomes part of a path, so one with ".." would lead out of the shared folder;
    // it is refused even though the file name is harmless.
    AppInfo::setMain(AppInfo(QJsonObject{{"OVGroup", "../elsewhere"}}));
    RecordedLog log;
    EXPECT_FALSE(Files::resolveShared("recording.m4a"));
    EXPECT_EQ(
        log.messages("orvanta.Files"), QStringList({"Unable to resolve group container using: [group: ../elsewhere"}));
}

// ---- bookmarks ----

TEST_F(FilesTest, AFreshBookmarkResolvesToItsItemAndItself)
{
    QDir().mkpath(home() + "/Recordings");
    const auto bookmark = Files::bookmarkData(QUrl::fromLocalFile(home() + "/Recordings"));
    ASSERT_TRUE(bookmark);

    const auto resolved = Files::resolveBookmark(*bookmark);

    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url.toLocalFile(), home() + "/Recordings");
    // A bookmark that is still right comes back unchanged, so a caller can compare the two to see
    // whether it has to store a new one.
    EXPECT_EQ(resolved->bookmark, bookmark);
}

TEST_F(FilesTest, AStaleBookmarkIsRenewedForWhereTheItemIsNow)
{
    QDir().mkpath(temp() + "/disk/Recordings");
    ASSERT_TRUE(QFile::link(temp() + "/disk", home() + "/mounted"));
    // A bookmark is the encoded path of its item. This one goes through the link "mounted", so it
    // still leads to the folder but is not its real path.
    const QByteArray stale = QFile::encodeName(home() + "/mounted/Recordings");

    const auto resolved = Files::resolveBookmark(stale);

    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url.toLocalFile(), temp() + "/disk/Recordings");
    ASSERT_TRUE(resolved->bookmark);
    EXPECT_EQ(*resolved->bookmark, QFile::encodeName(temp() + "/disk/Recordings"));
    // The renewed bookmark has to be stable: resolving it once more must give the same bytes and
    // not another renewal.
    EXPECT_EQ(Files::resolveBookmark(*resolved->bookmark)->bookmark, resolved->bookmark);
}

class BadBookmarkTest : public RelocatedHome, public ::testing::WithParamInterface<const char*> { };

TEST_P(BadBookmarkTest, DataThatResolvesToNoItemGivesNothingAndIsLogged)
{
    RecordedLog log;
    EXPECT_FALSE(Files::resolveBookmark(QByteArray(GetParam())));
    const QStringList messages = log.messages("orvanta.Files");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith("Error while resolving bookmark: ")) << messages.first().toStdString();
}

// The first three are no absolute paths; the last is well formed but names nothing on the disk.
// They share one outcome: no result and a single message.
INSTANTIATE_TEST_SUITE_P(
    Data, BadBookmarkTest, ::testing::Values("", "not a bookmark", "relative/path", "/no/such/folder/anywhere"));

TEST_F(FilesTest, OnlyExistingLocalItemsHaveBookmarks)
{
    EXPECT_FALSE(Files::bookmarkData(QUrl("https://example.com/")));
    EXPECT_FALSE(Files::bookmarkData(QUrl::fromLocalFile(home() + "/missing")));
}

// ---- panels ----

class RecordingPanels : public FilePanels {
public:
    std::optional<QUrl> runSavePanel(const SaveOptions& options) override
    {
        save = options;
        return answer;
    }

    std::optional<QUrl> runOpenPanel(const OpenOptions& options) override
    {
        open = options;
        return answer;
    }

    // Set by the test before the call; left empty, it stands for a panel that the user cancelled.
    std::optional<QUrl> answer;
    // Empty until a panel of that kind has run, so a test can tell "never asked" from "asked with
    // default options".
    std::optional<SaveOptions> save;
    std::optional<OpenOptions> open;
};

class PanelTest : public RelocatedHome {
protected:
    // The base fixture comes up first and goes down last, so the panels are in place only while
    // the relocated home exists.
    void SetUp() override
    {
        RelocatedHome::SetUp();
        FilePanels::setShared(m_panels);
    }

    void TearDown() override
    {
        // The shared slot outlives the test, so it is cleared here; a later test would otherwise
        // get this fixture's answers.
        FilePanels::setShared(nullptr);
        RelocatedHome::TearDown();
    }

    // Shared between the fixture and the slot, which lets a test set the answer before the call
    // and read the options after it.
    std::shared_ptr<RecordingPanels> m_panels = std::make_shared<RecordingPanels>();
};

// Types are compared by their identifiers, so a failure prints readable names in order.
QStringList identifiersOf(const QList<UTType>& types)
{
    QStringList identifiers;
    for (const UTType& type : types)
        identifiers.append(type.identifier());
    return identifiers;
}

TEST_F(PanelTest, AcceptedInputTypesComeInTheirOrder)
{
    EXPECT_EQ(identifiersOf(Files::acceptedInputTypes()),
        QStringList({"public.audio", "public.video", "public.audiovisual-content", "org.matroska.mkv",
            "ltd.tamsel.orvanta.package"}));
}

TEST_F(PanelTest, PickAFileOffersOneFileOfTheAcceptedInputTypes)
{
    m_panels->answer = QUrl::fromLocalFile("/media/talk.wav");

    // The chosen address must be handed on untouched; nothing exists at that path, so the answer
    // cannot depend on the disk.
    EXPECT_EQ(Files::pickAFile(), m_panels->answer);

    // The options are read through the optional below, so the test has to stop here if no panel
    // was opened.
    ASSERT_TRUE(m_panels->open);
    EXPECT_EQ(identifiersOf(m_panels->open->allowedTypes), identifiersOf(Files::acceptedInputTypes()));
    EXPECT_FALSE(m_panels->open->allowsMultipleSelection);
    EXPECT_FALSE(m_panels->open->canChooseDirectories);
}

TEST_F(PanelTest, SaveAFileAsksForAPlaceLimitedToTheTypes)
{
    m_panels->answer = QUrl::fromLocalFile("/exports/Interview.m4a");

    EXPECT_EQ(Files::saveAFile("Interview", {UTType::m4a()}), m_panels->answer);

    ASSERT_TRUE(m_panels->save);
    EXPECT_EQ(m_panels->save->suggestedName, "Interview");
    EXPECT_EQ(m_panels->save->message, "Select folder where to export the file");
    EXPECT_TRUE(m_panels->save->canCreateDirectories);
    EXPECT_EQ(identifiersOf(m_panels->save->allowedTypes), QStringList({"public.mpeg-4-audio"}));
}

// An empty answer from the panel must reach the caller as no address, not as an empty one.
TEST_F(PanelTest, CancelledPanelsAnswerNothing)
{
    m_panels->answer = std::nullopt;
    EXPECT_FALSE(Files::pickAFile());
    EXPECT_FALSE(Files::saveAFile("Interview", {UTType::mp4()}));
}

TEST_F(FilesTest, WithoutADesktopThePanelsAnswerNothing)
{
    EXPECT_FALSE(Files::pickAFile());
    EXPECT_FALSE(Files::saveAFile("Interview", {UTType::mp4()}));
}

} // namespace
