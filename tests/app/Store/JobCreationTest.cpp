/*
 * Checks what FilesJobStore::create leaves in the jobs folder by decoding job.plist afresh and
 * comparing it with the inputs and with the store's state in memory. Inputs are real files made
 * through the base fixture, and failures come from unusable inputs, a root that is a file, or a
 * made-up amount of free space. A function passed to create can take the place of the record's
 * write, which lets a test look at the folder in mid-creation. The last group does this from a
 * second process, kills it there and checks which leftovers are cleared away.
 */
#include "Store/Files/FilesJobStore.h"

#include "Store/Errors/Errors.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/SparseCopy.h"

#include "StoreFixture.h"

#include "TestSupport/WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

using namespace Store;
using Sonari::VoiceLanguage;

namespace {

const InputVoiceModel kModel{QStringLiteral("base-ggml"), VoiceLanguage::en};
const InputLangauge kLanguage{VoiceLanguage::en, VoiceLanguage::en};

class JobCreationTest : public StoreTest {
protected:
    // Names whatever lies in the jobs folder, hidden entries and plain files included, so that a
    // leftover staging folder or a stray file shows up in the checks and not just finished jobs.
    QStringList jobDirectories() const
    {
        return QDir(jobsRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Decodes job.plist from the disk on each call. Comparing this with the store's own answers
    // shows that the file and the memory agree; asking the store alone would not.
    static StoredJob recordOnDisk(const FilesJobStore& store)
    {
        return StoredJob::fromData(readFile(store.directory() + QStringLiteral("/job.plist")));
    }
};

TEST_F(JobCreationTest, OneInputMakesTheDirectoryTheRecordAndTheOriginal)
{
    const QUrl input = tone(QStringLiteral("Interview.m4a"), 2);
    const auto store
        = FilesJobStore::create(JobCategory::standard, {input}, jobsRoot(), std::nullopt, kModel, kLanguage);

    ASSERT_EQ(jobDirectories().size(), 1);
    const QString id = jobDirectories().first();
    // An id is an upper-case UUID without braces: 32 hexadecimal digits and 4 hyphens, 36
    // characters in all, and it doubles as the directory's name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch());
    EXPECT_EQ(store->directory(), jobsRoot() + u'/' + id);

    const StoredJob record = recordOnDisk(*store);
    EXPECT_EQ(record.id, id);
    EXPECT_EQ(record.dir, QUrl::fromLocalFile(store->directory() + u'/'));
    EXPECT_EQ(record.meta, QUrl::fromLocalFile(store->directory() + QStringLiteral("/job.plist")));
    EXPECT_EQ(record.name, QStringLiteral("Interview"));
    EXPECT_EQ(record.category, JobCategory::standard);
    EXPECT_EQ(record.inputs, QList<StoredInput>({{QStringLiteral("Interview"), QStringLiteral("m4a"), input}}));
    EXPECT_TRUE(record.segments.isEmpty());
    EXPECT_TRUE(record.tags.isEmpty());
    EXPECT_FALSE(record.isTranscoded || record.isTranscribed || record.isPinned);
    EXPECT_EQ(record.voiceModel, (StoredVoiceModel{QStringLiteral("base-ggml"), VoiceLanguage::en}));
    EXPECT_EQ(record.language, (StoredLanguage{VoiceLanguage::en, VoiceLanguage::en}));
    EXPECT_LE(record.timestamp, record.modified);
    EXPECT_EQ(record, store->job().result().stored());

    ASSERT_EQ(record.originals.size(), 1);
    const StoredArtefact& original = record.originals.first();
    const QString mediaName = QFileInfo(original.binary.toLocalFile()).fileName();
    EXPECT_TRUE(mediaName.startsWith(QStringLiteral("or_")) && mediaName.endsWith(QStringLiteral(".m4a")));
    // The prefix or_ takes 3 characters and the UUID 36, which gives the arguments of mid. The
    // metadata file reuses the id and joins the extension to it with an underscore.
    const QString idPart = mediaName.mid(3, 36);
    EXPECT_EQ(QFileInfo(original.meta.toLocalFile()).fileName(), QStringLiteral("or_%1_m4a.plist").arg(idPart));
    EXPECT_EQ(original.name, QStringLiteral("Interview"));
    EXPECT_EQ(original.ext, QStringLiteral("m4a"));
    EXPECT_EQ(original.alternate, QStringLiteral("Interview"));
    ASSERT_TRUE(original.duration.has_value());
    EXPECT_NEAR(*original.duration, 2.0, 0.1);

    // The copy is the input's bytes; its metadata file holds the same record.
    EXPECT_EQ(readFile(original.binary.toLocalFile()), readFile(input.toLocalFile()));
    const StoredArtefact::Meta meta = StoredArtefact::Meta::fromData(readFile(original.meta.toLocalFile()));
    EXPECT_EQ(meta.artefact, original);
    EXPECT_TRUE(meta.links.isEmpty());
    EXPECT_EQ(store->artefacts()->originals().size(), 1);

    const JobSnapshot snapshot = store->currentJobSnapshot().result();
    EXPECT_EQ(snapshot.revision, 1u);
    EXPECT_NEAR(snapshot.duration.value_or(0), 2.0, 0.1);
    EXPECT_EQ(snapshot.mediaKind, JobMediaKind::audio);
    EXPECT_FALSE(snapshot.hasSegments);
}

// With two inputs and no name given, the record has no name at all, as neither input can speak for
// the whole job. A name from the caller is taken as it is.
TEST_F(JobCreationTest, NamesComeFromTheCallerOrASingleInput)
{
    const QList<QUrl> two{tone(QStringLiteral("a.wav"), 1), tone(QStringLiteral("b.wav"), 1)};
    const auto unnamed = FilesJobStore::create(JobCategory::standard, two, jobsRoot(), std::nullopt, kModel, kLanguage);
    EXPECT_FALSE(recordOnDisk(*unnamed).name.has_value());
    EXPECT_EQ(StoredJob::fromData(readFile(unnamed->directory() + QStringLiteral("/job.plist"))).encode().find(u"name"),
        nullptr);

    const auto named = FilesJobStore::create(
        JobCategory::recording, two, jobsRoot(), std::nullopt, kModel, kLanguage, QStringLiteral("Call with Sam"));
    EXPECT_EQ(recordOnDisk(*named).name, QStringLiteral("Call with Sam"));
    EXPECT_EQ(recordOnDisk(*named).category, JobCategory::recording);
}

// An alternate name is the file's own name unless that holds a space or is too long; then it is
// "Original" and a number. The number counts replacements and not positions: the first and third
// inputs are replaced and get 1 and 2. The third and fourth sit on either side of the limit, as
// 101 characters are replaced and 100 are kept.
TEST_F(JobCreationTest, AlternateNamesReplaceLongOrSpacedNamesInTurn)
{
    const QString longName(101, u'x');
    const QList<QUrl> inputs{tone(QStringLiteral("Board meeting.wav"), 1), tone(QStringLiteral("notes.wav"), 1),
        tone(longName + QStringLiteral(".wav"), 1), tone(QString(100, u'y') + QStringLiteral(".wav"), 1)};
    const auto store
        = FilesJobStore::create(JobCategory::standard, inputs, jobsRoot(), std::nullopt, kModel, kLanguage);
    const QList<StoredArtefact> originals = recordOnDisk(*store).originals;
    ASSERT_EQ(originals.size(), 4);
    EXPECT_EQ(originals[0].name, QStringLiteral("Board meeting"));
    EXPECT_EQ(originals[0].alternate, QStringLiteral("Original 1"));
    EXPECT_EQ(originals[1].alternate, QStringLiteral("notes"));
    EXPECT_EQ(originals[2].alternate, QStringLiteral("Original 2"));
    EXPECT_EQ(originals[3].alternate, QString(100, u'y'));
    // Listed in creation order, whatever the names.
    const QList<LinkableArtefact> listed = store->artefacts()->originals();
    ASSERT_EQ(listed.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(listed[i].name(), originals[i].name);
}

// Offsets belong to positions in the input list, counted before missing files are dropped. Here
// 0.5 goes with gone.wav and is lost with it, b.wav keeps 1.5, and c.wav lies past the end of the
// offsets and gets none.
TEST_F(JobCreationTest, MissingInputsArePassedOverAndOffsetsStayWithTheirInputs)
{
    const QList<QUrl> inputs{QUrl::fromLocalFile(inputPath(QStringLiteral("gone.wav"))),
        tone(QStringLiteral("b.wav"), 1), tone(QStringLiteral("c.wav"), 1)};
    const auto store
        = FilesJobStore::create(JobCategory::standard, inputs, jobsRoot(), QList<double>{0.5, 1.5}, kModel, kLanguage);
    const StoredJob record = recordOnDisk(*store);
    EXPECT_EQ(record.inputs.size(), 3);
    ASSERT_EQ(record.originals.size(), 2);
    EXPECT_EQ(record.originals[0].name, QStringLiteral("b"));
    EXPECT_EQ(record.originals[0].offset, 1.5);
    EXPECT_FALSE(record.originals[1].offset.has_value());
}

// A missing file is no error. The job is made, takes its name from the input's path, and has no
// duration since there is no medium to measure.
TEST_F(JobCreationTest, AJobWhoseOnlyInputIsMissingHasNoOriginals)
{
    const QUrl missing = QUrl::fromLocalFile(inputPath(QStringLiteral("Lecture.mp3")));
    const auto store
        = FilesJobStore::create(JobCategory::standard, {missing}, jobsRoot(), std::nullopt, kModel, kLanguage);
    const StoredJob record = recordOnDisk(*store);
    EXPECT_EQ(record.inputs.size(), 1);
    EXPECT_TRUE(record.originals.isEmpty());
    EXPECT_EQ(record.name, QStringLiteral("Lecture"));
    EXPECT_FALSE(store->currentJobSnapshot().result().duration.has_value());
}

// The usable input stands first, so whatever was done for it before the second is refused has to
// be undone as well.
TEST_F(JobCreationTest, AFailedCreationLeavesNothingBehind)
{
    const QUrl good = tone(QStringLiteral("first.wav"), 1);
    writeFile(inputPath(QStringLiteral("README")), "no extension");
    try {
        FilesJobStore::create(JobCategory::standard, {good, QUrl::fromLocalFile(inputPath(QStringLiteral("README")))},
            jobsRoot(), std::nullopt, kModel, kLanguage);
        // ADD_FAILURE records the failure without throwing, so a creation that wrongly succeeds
        // does not end up in the catch block. The try is written out because the error's kind and
        // text are checked as well.
        ADD_FAILURE() << "created";
    } catch (const Errors& error) {
        EXPECT_EQ(error.kind(), Errors::Case::inputError);
        EXPECT_EQ(
            error.userMessage(), QStringLiteral("Unable to process input: unsupported input - no file extension"));
    }
    EXPECT_TRUE(jobDirectories().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(good.toLocalFile()));
}

TEST_F(JobCreationTest, AJobIsHiddenUntilItsRecordIsWritten)
{
    // What the jobs folder shows at the moment the record is written: a crash
    // there must leave no job without a record among the jobs.
    QStringList visibleWithoutRecord;
    QString writtenIn;
    // Takes the place of the function that writes the record. It notes the folder and looks for
    // visible jobs without a record before it writes, as afterwards the moment in question has
    // passed.
    const auto watch = [&](const QString& path, const QByteArray& bytes) {
        writtenIn = QFileInfo(path).dir().dirName();
        const QDir root(jobsRoot());
        // Without QDir::Hidden the filter leaves out names that begin with a dot, so a staging
        // folder doesn't count as a visible job.
        for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!QFileInfo::exists(root.filePath(name) + QStringLiteral("/job.plist")))
                visibleWithoutRecord << name;
        }
        writeAtomically(path, bytes);
    };
    const auto store = FilesJobStore::create(JobCategory::standard, {tone(QStringLiteral("Interview.wav"), 1)},
        jobsRoot(), std::nullopt, kModel, kLanguage, std::nullopt, watch);

    EXPECT_TRUE(visibleWithoutRecord.isEmpty()) << visibleWithoutRecord.join(u' ').toStdString();
    EXPECT_TRUE(writtenIn.startsWith(u'.')) << writtenIn.toStdString();
    // Once made, the job is in place under its id and nothing else is left.
    EXPECT_EQ(jobDirectories(), QStringList({store->id()}));
    const StoredJob record = recordOnDisk(*store);
    // The record was written while the folder still had its staging name, yet the paths inside
    // must name the final place. The same goes for the paths of the medium and for the metadata
    // file below.
    EXPECT_EQ(record.dir, QUrl::fromLocalFile(store->directory() + u'/'));
    ASSERT_EQ(record.originals.size(), 1);
    const StoredArtefact& original = record.originals.first();
    EXPECT_EQ(QFileInfo(original.binary.toLocalFile()).path(), store->directory());
    EXPECT_EQ(QFileInfo(original.meta.toLocalFile()).path(), store->directory());
    EXPECT_EQ(StoredArtefact::Meta::fromData(readFile(original.meta.toLocalFile())).artefact, original);
    EXPECT_EQ(store->job().result().originals().size(), 1);
}

TEST_F(JobCreationTest, ARootThatIsAFileCannotHoldJobs)
{
    const QString root = base() + QStringLiteral("/not-a-folder");
    writeFile(root, "file");
    try {
        FilesJobStore::create(
            JobCategory::standard, {tone(QStringLiteral("a.wav"), 1)}, root, std::nullopt, kModel, kLanguage);
        ADD_FAILURE() << "created";
    } catch (const Errors& error) {
        EXPECT_EQ(error.kind(), Errors::Case::unableToCreateRootDir);
        EXPECT_TRUE(
            error.userMessage().startsWith(QStringLiteral("Unable to create root directory. Original error: ")));
        EXPECT_FALSE(error.detail().isEmpty());
    }
    EXPECT_EQ(readFile(root), QByteArray("file"));
}

// This overload takes the package and its media apart: the package becomes the single input and
// gives the job its name, while the media files become the originals.
TEST_F(JobCreationTest, APackageIsTheOnlyInputAndItsMediaTheOriginals)
{
    const QString package = inputPath(QStringLiteral("Talk.ov"));
    writeFile(package + QStringLiteral("/transcript.plist"), "t");
    writeFile(package + QStringLiteral("/metadata.plist"), "m");
    const QList<QUrl> media{tone(QStringLiteral("one.wav"), 1), tone(QStringLiteral("two.m4a"), 2)};

    const auto store = FilesJobStore::create(
        JobCategory::standard, QUrl::fromLocalFile(package), media, jobsRoot(), std::nullopt, kModel, kLanguage);
    const StoredJob record = recordOnDisk(*store);
    ASSERT_EQ(record.inputs.size(), 1);
    EXPECT_EQ(record.inputs.first().name, QStringLiteral("Talk"));
    EXPECT_EQ(record.inputs.first().ext, QStringLiteral("ov"));
    ASSERT_EQ(record.originals.size(), 2);
    EXPECT_EQ(record.originals[0].name, QStringLiteral("one"));
    EXPECT_EQ(record.originals[1].ext, QStringLiteral("m4a"));
    EXPECT_EQ(record.name, QStringLiteral("Talk"));
    EXPECT_EQ(store->currentJobSnapshot().result().mediaKind, JobMediaKind::package);
    // With media of 1 and 2 seconds the job lasts 2: the lengths are not added up.
    EXPECT_NEAR(store->currentJobSnapshot().result().duration.value_or(0), 2.0, 0.1);
}

TEST_F(JobCreationTest, AFolderInputIsCopiedWithItsContent)
{
    const QString package = inputPath(QStringLiteral("Saved.ov"));
    writeFile(package + QStringLiteral("/transcript.plist"), "t");
    const auto store = FilesJobStore::create(
        JobCategory::standard, {QUrl::fromLocalFile(package)}, jobsRoot(), std::nullopt, kModel, kLanguage);
    const StoredJob record = recordOnDisk(*store);
    ASSERT_EQ(record.originals.size(), 1);
    EXPECT_EQ(readFile(record.originals.first().binary.toLocalFile() + QStringLiteral("/transcript.plist")), "t");
    EXPECT_FALSE(record.originals.first().duration.has_value());
}

TEST_F(JobCreationTest, ASparseMediumStaysSparseInTheJob)
{
    // A tone followed by a gigabyte that was never written (MPEG-4, whose
    // reader stops at the empty tail, where a WAV reader walks all of it).
    const QUrl input = tone(QStringLiteral("Sparse.m4a"), 1);
    const qint64 toneSize = QFileInfo(input.toLocalFile()).size();
    const qint64 apparent = toneSize + (1LL << 30);
    // Growing a file this way moves its end without writing data, which leaves a hole of 1 GiB on
    // file systems that support holes.
    ASSERT_TRUE(QFile::resize(input.toLocalFile(), apparent));
    // 64 MiB lies far above the tone's own bytes and far below the gigabyte, so it tells a sparse
    // file from a filled one.
    ASSERT_LT(Files::allocatedSize(input.toLocalFile()), 64LL << 20) << "this file system has no holes";

    const auto store
        = FilesJobStore::create(JobCategory::standard, {input}, jobsRoot(), std::nullopt, kModel, kLanguage);
    const StoredJob record = recordOnDisk(*store);
    ASSERT_EQ(record.originals.size(), 1);
    const QString copy = record.originals.first().binary.toLocalFile();
    EXPECT_EQ(QFileInfo(copy).size(), apparent);
    EXPECT_LT(Files::allocatedSize(copy), 64LL << 20);
    QFile original(input.toLocalFile());
    QFile copied(copy);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.read(toneSize), original.read(toneSize));
    ASSERT_TRUE(copied.seek(apparent - 4));
    EXPECT_EQ(copied.read(4), QByteArray(4, '\0'));
}

// The two media need the sum of their allocated sizes. One byte less is refused before the first
// copy, though that one alone would have fitted; exactly the sum is enough.
TEST_F(JobCreationTest, MediaThatDoNotFitAreRefusedBeforeAnythingIsCopied)
{
    const QUrl first = tone(QStringLiteral("First.wav"), 1);
    const QUrl second = tone(QStringLiteral("Second.wav"), 1);
    const qint64 needed
        = Files::allocatedSize(first.toLocalFile()) + Files::allocatedSize(second.toLocalFile());
    const QString dir = jobsRoot() + QStringLiteral("/FOLDER");
    ASSERT_TRUE(QDir().mkpath(dir));
    const auto artefacts = ArtefactManager::make(JobFolder(dir));
    const QList<StoredInput> inputs = FilesJobStore::toInputs({first, second});
    QString askedAbout;
    // Makes a free-space query that answers with a fixed number and notes which folder it was
    // asked about. The number is captured by value because the inner function outlives the call
    // that made it.
    const auto freeSpace = [&](qint64 bytes) {
        return [&askedAbout, bytes](const QString& folder) {
            askedAbout = folder;
            return bytes;
        };
    };

    try {
        FilesJobStore::toOriginals(*artefacts, inputs, std::nullopt, freeSpace(needed - 1));
        ADD_FAILURE() << "copied";
    } catch (const Errors& error) {
        EXPECT_EQ(error.kind(), Errors::Case::inputError);
        EXPECT_TRUE(error.userMessage().contains(QStringLiteral("not enough free space")))
            << error.userMessage().toStdString();
    }
    // The question has to be about the job's folder, since the inputs may lie on another file
    // system.
    EXPECT_EQ(askedAbout, dir);
    EXPECT_TRUE(QDir(dir).isEmpty());

    EXPECT_EQ(FilesJobStore::toOriginals(*artefacts, inputs, std::nullopt, freeSpace(needed)).size(), 2);
}

// No files are made for these paths: the split works on the path alone. It cuts at the last dot,
// so a.b.mp3 gives a.b and mp3, and the trailing slash of a folder's URL does not leave the name
// empty.
TEST(ToInputsTest, SplitsTheLastExtension)
{
    const QList<StoredInput> inputs = FilesJobStore::toInputs({QUrl::fromLocalFile(QStringLiteral("/x/a.b.mp3")),
        QUrl::fromLocalFile(QStringLiteral("/x/track")), QUrl::fromLocalFile(QStringLiteral("/x/Talk.ov/"))});
    ASSERT_EQ(inputs.size(), 3);
    EXPECT_EQ(inputs[0].name, QStringLiteral("a.b"));
    EXPECT_EQ(inputs[0].ext, QStringLiteral("mp3"));
    EXPECT_EQ(inputs[1].name, QStringLiteral("track"));
    EXPECT_EQ(inputs[1].ext, QString());
    EXPECT_EQ(inputs[2].name, QStringLiteral("Talk"));
    EXPECT_EQ(inputs[2].ext, QStringLiteral("ov"));
}

struct MediaKindCase {
    QStringList inputs;
    JobMediaKind expected;
};

void PrintTo(const MediaKindCase& c, std::ostream* os)
{
    *os << "[" << c.inputs.join(QStringLiteral(", ")).toStdString() << "] -> " << c.expected.name().toStdString();
}

class MediaKindTest : public ::testing::TestWithParam<MediaKindCase> { };

TEST_P(MediaKindTest, TheFirstDecidingInputWins)
{
    // Just the inputs are filled in. The extension field stays empty, so the kind has to come from
    // the file name or the URL.
    StoredJob record;
    for (const QString& name : GetParam().inputs)
        record.inputs.append(StoredInput{name, {}, QUrl::fromLocalFile(QStringLiteral("/media/") + name)});
    EXPECT_EQ(FilesJobStore::mediaKind(record), GetParam().expected);
}

// voice.m4a before clip.mp4 gives audio, as the first settles it; notes and data.xyz123 say
// nothing, so clip.mp4 after them gives video. Where no input decides, and also where there is
// none, the kind falls back to audio. The capital letters of CLIP.MOV make no difference.
INSTANTIATE_TEST_SUITE_P(Inputs, MediaKindTest,
    ::testing::Values(MediaKindCase{{}, JobMediaKind::audio}, MediaKindCase{{"talk.ov"}, JobMediaKind::package},
        MediaKindCase{{"clip.mp4"}, JobMediaKind::video}, MediaKindCase{{"CLIP.MOV"}, JobMediaKind::video},
        MediaKindCase{{"film.mkv"}, JobMediaKind::video}, MediaKindCase{{"voice.m4a"}, JobMediaKind::audio},
        MediaKindCase{{"voice.m4a", "clip.mp4"}, JobMediaKind::audio},
        MediaKindCase{{"notes", "data.xyz123", "clip.mp4"}, JobMediaKind::video},
        MediaKindCase{{"notes", "data.xyz123"}, JobMediaKind::audio}));

} // namespace

namespace {

// A job creation killed half-way, in a process of its own.
class StaleStagingTest : public JobCreationTest {
protected:
    // The helper sleeps without end once it is in the write, so it has to be killed here when a
    // test stopped early. It goes before the base class tears down, because it works inside the
    // jobs folder.
    void TearDown() override
    {
        if (m_helper.state() != QProcess::NotRunning) {
            m_helper.kill();
            m_helper.waitForFinished();
        }
        JobCreationTest::TearDown();
    }

    // Starts the helper and waits until it is inside the record write; the
    // staging folder it made.
    QString startCreation()
    {
        m_helper.start(QStringLiteral(JOB_CREATION_HELPER), {jobsRoot()});
        // The wait also ends when the helper exits, so one that fails at its start doesn't use up
        // the whole time. An empty name tells the caller that no single staging folder was found.
        if (!TestSupport::waitUntil([&] { return m_helper.readAllStandardOutput().contains("writing") || done(); }))
            return {};
        const QStringList staging = stagingFolders();
        return staging.size() == 1 ? staging.first() : QString();
    }

    bool done() const { return m_helper.state() == QProcess::NotRunning; }

    // The names begin with a dot, so without QDir::Hidden this list would be empty even with a
    // staging folder there.
    QStringList stagingFolders() const
    {
        return QDir(jobsRoot()).entryList({QStringLiteral(".creating-*")}, QDir::Dirs | QDir::Hidden);
    }

    QProcess m_helper;
};

TEST_F(StaleStagingTest, OnlyWhatAKilledCreationLeftIsRemoved)
{
    const QString staging = startCreation();
    ASSERT_FALSE(staging.isEmpty()) << m_helper.readAllStandardError().toStdString();

    // Beside it: a finished job and hidden folders that are no staging
    // folders, which stay whatever happens.
    const auto finished = FilesJobStore::create(JobCategory::standard, {}, jobsRoot(), std::nullopt, kModel, kLanguage);
    ASSERT_TRUE(QDir(jobsRoot()).mkdir(QStringLiteral(".trash")));
    // The cut-off lies five seconds ahead, which makes the folders just created count as old. Age
    // then protects nothing, and what stays does so for another reason, such as the lock.
    const auto later = [] { return QDateTime::currentDateTimeUtc().addSecs(5); };

    // While the creation runs, its folder is locked and stays.
    FilesJobStore::removeStaleStagingFolders(jobsRoot(), later());
    EXPECT_EQ(stagingFolders(), QStringList{staging});

    // QProcess::kill sends SIGKILL on Unix, so the helper can't tidy up: its staging folder stays
    // behind with no running process to hold it.
    m_helper.kill();
    ASSERT_TRUE(m_helper.waitForFinished());
    ASSERT_EQ(m_helper.exitStatus(), QProcess::CrashExit);

    // Newer than this process: a creation that may just have begun stays.
    FilesJobStore::removeStaleStagingFolders(jobsRoot(), QDateTime::currentDateTimeUtc().addSecs(-3600));
    EXPECT_EQ(stagingFolders(), QStringList{staging});

    // The arguments are as in the first call; what has changed is that the helper is dead, and now
    // the folder goes.
    FilesJobStore::removeStaleStagingFolders(jobsRoot(), later());
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_TRUE(QFileInfo(finished->directory() + QStringLiteral("/job.plist")).isFile());
    EXPECT_TRUE(QFileInfo(jobsRoot() + QStringLiteral("/.trash")).isDir());
}

} // namespace
