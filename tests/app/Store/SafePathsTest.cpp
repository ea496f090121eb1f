/*
 * Checks that a job store keeps to its own directory even when addresses, metadata links, symbolic
 * links or the job record itself point elsewhere. The first tests call JobFolder::resolve on plain
 * paths, with no job on disk. The others share a fixture that creates a real job, plants a
 * well-formed artefact in a sibling folder and takes a snapshot of that folder. Each of them then
 * doctors the job's files, and teardown compares the sibling folder with the snapshot, so test
 * bodies need not check the outside files themselves.
 */
#include "Store/Errors/Errors.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Files/JobFolder.h"

#include "StoreFixture.h"

#include "Core/Error.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Store;
using Sonari::VoiceLanguage;

namespace {

struct AddressCase {
    const char* name;
    QUrl address;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// AddressCase. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedAddressTest : public ::testing::TestWithParam<AddressCase> { };

TEST_P(RefusedAddressTest, NamesNoFileInTheJobDirectory)
{
    const JobFolder folder(QStringLiteral("/jobs/ABC"));
    // A plain EXPECT_THROW would accept any Errors value; catching it by hand lets the kind be
    // checked too.
    try {
        folder.resolve(GetParam().address);
        ADD_FAILURE() << "resolved";
    } catch (const Errors& error) {
        EXPECT_EQ(error.kind(), Errors::Case::outsideJobDirectory);
    }
}

// The web address ends in a usable file name, so it has to be refused for not being a local file.
// The others leave no file name to look up: ".." is the parent, and the rest end in a slash or are
// empty.
INSTANTIATE_TEST_SUITE_P(Addresses, RefusedAddressTest,
    ::testing::Values(AddressCase{"web address", QUrl(QStringLiteral("https://example.org/or_1_wav.plist"))},
        AddressCase{"parent", QUrl(QStringLiteral("file:///jobs/ABC/.."))},
        AddressCase{"directory", QUrl(QStringLiteral("file:///jobs/ABC/"))},
        AddressCase{"root", QUrl(QStringLiteral("file:///"))}, AddressCase{"empty", QUrl()}));

TEST(JobFolderTest, AnAddressElsewhereStandsForTheFileOfItsNameHere)
{
    // The trailing slash must not show up doubled in the resolved paths below.
    const JobFolder folder(QStringLiteral("/jobs/ABC/"));
    // Only the last path component counts, so a job folder that was moved still finds the files
    // its record lists under the old place.
    EXPECT_EQ(folder.resolve(QUrl(QStringLiteral("file:///old/place/ABC/or_1_wav.plist"))),
        QStringLiteral("/jobs/ABC/or_1_wav.plist"));
    // The same rule turns a foreign path into a harmless name in the job: /etc/passwd becomes
    // /jobs/ABC/passwd and is not an error.
    EXPECT_EQ(folder.resolve(QUrl(QStringLiteral("file:///etc/passwd"))), QStringLiteral("/jobs/ABC/passwd"));
    EXPECT_EQ(folder.recordPath(), QStringLiteral("/jobs/ABC/job.plist"));
}

class SafePathsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_store = FilesJobStore::create(JobCategory::standard, {tone(QStringLiteral("Interview.wav"), 1)}, jobsRoot(),
            std::nullopt, {QStringLiteral("base-ggml"), VoiceLanguage::en}, {VoiceLanguage::en, VoiceLanguage::en});
        m_outside = base() + QStringLiteral("/outside");
        // A well-formed artefact outside every job: what a doctored file may
        // point at.
        StoredArtefact victim;
        victim.binary = QUrl::fromLocalFile(m_outside + QStringLiteral("/victim.wav"));
        victim.meta = QUrl::fromLocalFile(m_outside + QStringLiteral("/or_VICTIM_wav.plist"));
        victim.name = QStringLiteral("victim");
        victim.ext = QStringLiteral("wav");
        victim.alternate = victim.name;
        // The metadata is valid, so a store that did follow an address out here would succeed in
        // reading it, and the expectations of failure below would catch that.
        writeFile(victim.meta.toLocalFile(), StoredArtefact::Meta{victim, {}}.toData());
        writeFile(victim.binary.toLocalFile(), "precious");
        m_victim = victim;
        // Taken after both victim files are written; an earlier snapshot would make teardown
        // report them as a change.
        m_before = snapshotFiles(m_outside);
    }

    void TearDown() override
    {
        // Runs ahead of the base class teardown, while the fixture's files are still as the test
        // left them.
        EXPECT_EQ(snapshotFiles(m_outside), m_before) << "a file outside the job changed";
        StoreTest::TearDown();
    }

    QString inJob(const QString& name) const { return m_store->directory() + u'/' + name; }

    std::shared_ptr<FilesJobStore> m_store;
    QString m_outside;
    StoredArtefact m_victim;
    QMap<QString, QPair<QByteArray, qint64>> m_before;
};

TEST_F(SafePathsTest, SourcesAndOriginalsPointingOutsideAreNotUsed)
{
    StoredJob record = m_store->job().result().stored();
    record.segments = {StoredSegment{
        QStringLiteral("s"), 0, 10, QStringLiteral("x"), std::nullopt, std::nullopt, std::nullopt, m_victim.meta}};
    record.originals.append(m_victim);
    writeFile(inJob(QStringLiteral("job.plist")), record.toData());

    const auto store = FilesJobStore::open(m_store->directory());
    const LinkableJob job = store->job().result();
    // The source resolves to or_VICTIM_wav.plist inside the job, where no such file exists, so the
    // segment is left out.
    EXPECT_TRUE(job.segments().isEmpty());
    // Unlike the segment, the doctored original stays listed, after the job's own one, but with
    // both paths moved into the job.
    ASSERT_EQ(job.originals().size(), 2);
    const LinkableArtefact doctored = job.originals()[1];
    EXPECT_EQ(doctored.binaryPath(), inJob(QStringLiteral("victim.wav")));
    EXPECT_EQ(doctored.metaPath(), inJob(QStringLiteral("or_VICTIM_wav.plist")));
    // Linking from it would need its metadata file here: there is none.
    EXPECT_THROW(doctored.link(job.originals()[0], LabledLink(QStringLiteral("track"))), Core::Error);
    // Measuring it reads and writes only files of that name in the job.
    const StoredArtefact measured = store->artefactManager()->calculateDurationAndUpdate(m_victim);
    // There is no victim.wav in the job to measure, so no duration comes back, yet the metadata
    // file is still written there.
    EXPECT_FALSE(measured.duration.has_value());
    EXPECT_TRUE(QFileInfo::exists(inJob(QStringLiteral("or_VICTIM_wav.plist"))));
}

TEST_F(SafePathsTest, LinksPointingOutsideAreNotFollowed)
{
    const LinkableArtefact original = m_store->job().result().originals().first();
    StoredArtefact::Meta meta = StoredArtefact::Meta::fromData(readFile(original.metaPath()));
    // Both link names lead to metadata that exists outside, so a lookup that followed the stored
    // address would find it and not throw.
    meta.links[QStringLiteral("transcodings")] = {m_victim.meta};
    meta.links[QStringLiteral("track")] = {m_victim.meta};
    writeFile(original.metaPath(), meta.toData());

    EXPECT_THROW(original.link(TranscodingLink()), Core::Error);
    EXPECT_THROW(original.link(LabledLink(QStringLiteral("track"))), Core::Error);
    // New links are still written, into the job's own file.
    const LinkableArtefact transcoding = m_store->artefacts()->newTranscoding(original);
    EXPECT_TRUE(transcoding.metaPath().startsWith(m_store->directory()));
}

TEST_F(SafePathsTest, SymbolicLinksLeadingOutAreRefused)
{
    const QString link = inJob(QStringLiteral("or_EVIL_wav.plist"));
    ASSERT_TRUE(QFile::link(m_victim.meta.toLocalFile(), link));

    // Listing passes over the link and still returns the job's one real original; asking for the
    // link by address, as below, is an error.
    EXPECT_EQ(m_store->artefacts()->originals().size(), 1);
    try {
        m_store->artefactManager()->artefactAt(QUrl::fromLocalFile(link));
        ADD_FAILURE() << "read through the link";
    } catch (const Errors& error) {
        EXPECT_EQ(error.kind(), Errors::Case::outsideJobDirectory);
    }

    // A link under the name of the job's own record is refused as well.
    const QString recordLinkJob = jobsRoot() + QStringLiteral("/LINKED");
    ASSERT_TRUE(QDir().mkpath(recordLinkJob));
    ASSERT_TRUE(QFile::link(m_victim.meta.toLocalFile(), recordLinkJob + QStringLiteral("/job.plist")));
    EXPECT_THROW(FilesJobStore::open(recordLinkJob), Errors);
}

// Runs `read`, which must not wait on the pipe at `pipe`. Should it wait, the
// pipe is opened from this side to let it go, and the test fails.
void expectNoWaitOn(const QString& pipe, const std::function<void()>& read)
{
    // The async policy forces a separate thread. A deferred task would never report ready, and the
    // wait below would always run out.
    auto reading = std::async(std::launch::async, read);
    const bool returned
        = TestSupport::waitUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(5));
    if (!returned) {
        ADD_FAILURE() << "waited on the pipe " << pipe.toStdString();
        // Opening the write end lets a reader blocked in open() go on, and closing it gives that
        // reader end of file. With O_NONBLOCK the call fails at once when nobody is reading, so
        // the test cannot hang here itself.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // Joins the reader before the locals captured by reference go away, and rethrows whatever
    // escaped from it.
    reading.get();
}

TEST_F(SafePathsTest, PipesAreNotWaitedOn)
{
    const QString pipedJob = jobsRoot() + QStringLiteral("/PIPED");
    ASSERT_TRUE(QDir().mkpath(pipedJob));
    const QString record = pipedJob + QStringLiteral("/job.plist");
    ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
    expectNoWaitOn(record, [&] { EXPECT_THROW(FilesJobStore::open(pipedJob), Core::Error); });

    const QString metadata = inJob(QStringLiteral("or_PIPE_wav.plist"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(metadata).constData(), 0600), 0);
    expectNoWaitOn(metadata, [&] {
        // As with the symbolic link, listing skips the pipe while a direct request for it throws.
        EXPECT_EQ(m_store->artefacts()->originals().size(), 1);
        EXPECT_THROW(m_store->artefactManager()->artefactAt(QUrl::fromLocalFile(metadata)), Core::Error);
    });
}

TEST_F(SafePathsTest, ARecordNamingAnotherDirectoryStillWorksInItsOwn)
{
    // The record claims to live in a folder outside; the store keeps to the
    // folder it opened.
    StoredJob record = m_store->job().result().stored();
    record.dir = QUrl::fromLocalFile(m_outside + u'/');
    record.meta = QUrl::fromLocalFile(m_outside + QStringLiteral("/job.plist"));
    writeFile(inJob(QStringLiteral("job.plist")), record.toData());

    const auto store = FilesJobStore::open(m_store->directory());
    EXPECT_EQ(store->currentJobSnapshot().result().meta, QUrl::fromLocalFile(inJob(QStringLiteral("job.plist"))));
    EXPECT_EQ(store->job().result().meta(), QUrl::fromLocalFile(inJob(QStringLiteral("job.plist"))));
    const LinkableArtefact track = store->artefacts()->newArtefact(
        CustomArtefactKind(QStringLiteral("track")), QStringLiteral("Voice"), QStringLiteral("wav"));
    EXPECT_TRUE(track.metaPath().startsWith(m_store->directory() + u'/'));
    // The stored addresses are kept as they were.
    EXPECT_EQ(store->job().result().stored().meta, record.meta);
}

} // namespace
