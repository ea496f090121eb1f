/*
 * Checks the life of a transcription job over a real file store: creation from inputs or a
 * document, reopening, interruption, failed writes, reset and release. The fixture gives each test
 * its own folder, settings, key store and model catalogue, and puts the shared ones back
 * afterwards. Creating, importing and opening return futures, which the helpers below turn into
 * values or test failures. Changes made through the store reach an open job later, through its
 * state, so many checks wait for them. What was stored is read back through the store or straight
 * from the job's folder.
 */
#include "Models/TrascribeJob/TranscribeJob.h"

#include "Models/VoiceConfig/Settings.h"
#include "Models/Document/Document.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Models/Transcriber/WorkingJobs.h"
#include "Store/Errors/Errors.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Files/RecordFile.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/AsyncUtils/AsyncUtils.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/KeyStore/KeyStore.h"

#include "Sonari/AppleTranscriptionVoiceModel.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using Model::TranscribeJob;
using Model::TranscribeJobPtr;
using Sonari::VoiceLanguage;
using Stage = Model::TranscribeStatus::Stage;

namespace {

// The cloud model's id. The tests use it wherever they need a model that differs from the default
// and needs no files on disk.
const QString deepgram = Sonari::VoiceModels::deepgramNova3().id();

// The store's catalogue: the cloud model counts as offered and usable.
class FakeCatalogue final : public Store::VoiceModelCatalogue {
public:
    // Other ids named in these tests, such as "large-v3-ggml", are not in this list and so stand
    // for models this machine does not offer.
    QStringList available() const override { return {QStringLiteral("tiny-ggml"), deepgram}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

// Turns a future into a value or the exception it ended with, so that a test can examine an
// expected failure. result() rethrows the stored exception here, which is what the catch picks up.
template <typename T> std::variant<T, std::exception_ptr> outcome(QFuture<T> future)
{
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }, std::chrono::seconds(30)));
    try {
        return future.result();
    } catch (...) {
        return std::current_exception();
    }
}

// For calls that must succeed. A failure is recorded with its message and a default T is returned;
// for a job pointer that is null, which is why callers assert the job before using it.
template <typename T> T settled(QFuture<T> future)
{
    auto result = outcome(std::move(future));
    if (auto* error = std::get_if<std::exception_ptr>(&result)) {
        ADD_FAILURE() << qPrintable(Core::messageOf(*error));
        return T();
    }
    return std::get<T>(result);
}

// A QFuture<void> has no result to fetch, so waitForFinished() is what rethrows a stored
// exception; it then leaves the test body and fails the test.
void settled(QFuture<void> future)
{
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }, std::chrono::seconds(30)));
    future.waitForFinished();
}

// Asks the store for its current record instead of parsing job.plist, so the answer does not
// depend on a write having finished.
Store::StoredJob recordOf(const std::shared_ptr<Store::JobStore>& store)
{
    QFuture<Store::LinkableJob> job = store->job();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job.isFinished(); }));
    return job.result().stored();
}

// Hidden folders are listed too, so a leftover cannot go unnoticed under a dotted name. QDir sorts
// by name unless told otherwise, which lets tests compare two lists directly.
QStringList jobFolders()
{
    return QDir(Directories::jobs()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A package's medium: the tone, or `sparseBytes` of nothing (no room taken
// on the disk) under `name`.
struct Medium {
    QString name = QStringLiteral("interview.wav");
    qint64 sparseBytes = 0;
};

class TranscribeJobTest : public ::testing::Test {
protected:
    // The process-wide pieces are replaced before Settings is built, so whatever it looks up meets
    // the test's keys, models and folders and not those of the machine.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Brelin::ModelStorage::setApplicationSupportDirectory(m_dir.filePath(QStringLiteral("support")));
        // This folder is never created, so a recogniser installed on the machine cannot become the
        // default model and change the expected results.
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(m_dir.filePath(QStringLiteral("no-recogniser")));
        m_previousKeys = KeyStore::replaceShared(std::make_unique<InMemoryKeyStore>());
        m_previousCatalogue = Store::VoiceModelCatalogue::replaceShared(std::make_shared<FakeCatalogue>());
        m_store = SettingsStore::inMemory();
        // The setting holds a JSON array of model ids; with this one entry the cloud model counts
        // as set up and can be chosen.
        m_store->setString(QStringLiteral("models.cloud.configured"), QStringLiteral("[\"%1\"]").arg(deepgram));
        m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
        m_audio = media(QStringLiteral("user/interview.wav"));
    }
    void TearDown() override
    {
        // Queued events may still release jobs or start writes, so they run before the wait for
        // pending writes and once more after it.
        TestSupport::processPendingEvents();
        // The jobs' last writes must not outlive the folder they write into.
        EXPECT_TRUE(Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(30)));
        TestSupport::processPendingEvents();
        // Settings was built on *m_store, so it goes first, while that store still exists.
        m_settings.reset();
        Store::VoiceModelCatalogue::replaceShared(m_previousCatalogue);
        KeyStore::replaceShared(std::move(m_previousKeys));
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
            Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
    }

    // A short tone at `relative` inside the test's folder.
    QString media(const QString& relative)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(TestSupport::makeMedia(TestSupport::tone(440, 0.3, 16000), path));
        return path;
    }

    // A transcript package holding the medium and `segments`.
    QUrl package(const QList<Document::Content::Segment>& segments, const QString& model = QStringLiteral("tiny-ggml"),
        const Medium& medium = {})
    {
        // The path is fixed, so a second package in the same test reuses this folder and
        // overwrites both plists.
        const QString folder = m_dir.filePath(QStringLiteral("saved/Talk.ov"));
        QDir().mkpath(folder);
        if (medium.sparseBytes > 0) {
            QFile file(folder + u'/' + medium.name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(medium.sparseBytes));
        } else {
            // QFile::copy does not replace an existing file, so a repeated call leaves the
            // earlier, identical tone in place.
            QFile::copy(m_audio, folder + u'/' + medium.name);
        }
        Document::Content::Transcript transcript;
        transcript.segments = segments;
        for (const auto& segment : segments)
            transcript.cells << segment.content;
        Document::Content::Metadata metadata;
        metadata.sources = {medium.name};
        metadata.model = {model, QStringLiteral("auto")};
        // Requested language first, detected second. They differ so that a mix-up of the two would
        // show after an import.
        metadata.lang = {Document::storedCode(VoiceLanguage::fr), Document::storedCode(VoiceLanguage::de)};
        metadata.downloadedURL = QUrl(QStringLiteral("https://media.example.org/talk"));
        for (const auto& [name, bytes] : {std::pair{QStringLiteral("transcript.plist"), transcript.encode()},
                 std::pair{QStringLiteral("metadata.plist"), metadata.encode()}}) {
            // The file is closed, and its buffer written out, when it goes out of scope at the end
            // of each turn, so both plists are complete when the folder is returned.
            QFile file(folder + u'/' + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        return QUrl::fromLocalFile(folder);
    }

    // Passes no name, so the job's title comes from its input file: interview.wav gives
    // "interview".
    TranscribeJobPtr create(Store::JobCategory category, const QList<QUrl>& inputs,
        const std::optional<QString>& meetingURL = std::nullopt)
    {
        return settled(TranscribeJob::create(category, inputs, std::nullopt, std::nullopt, *m_settings, meetingURL));
    }

    // Declared first and therefore destroyed last, so the folder is removed only after the stores
    // and settings that may use it are gone.
    QTemporaryDir m_dir;
    std::unique_ptr<KeyStore> m_previousKeys;
    std::shared_ptr<const Store::VoiceModelCatalogue> m_previousCatalogue;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Settings> m_settings;
    QString m_audio;
};

TEST_F(TranscribeJobTest, ANewJobFromInputsStartsEmptyWithTheActiveModelAndTheInputLanguage)
{
    m_settings->general()->setInputLanguage(VoiceLanguage::de);
    // Choosing by id yields the model object itself, which makes the comparison with the job's
    // model below exact.
    const auto cloud = TranscribeJob::chooseModel(*m_settings->voiceConfig(), deepgram);
    // If the lookup had fallen back to the bundled model, the later check could not tell the
    // active model from the default one.
    ASSERT_NE(cloud, m_settings->voiceConfig()->bundledModel());
    m_settings->voiceConfig()->setActive(cloud);
    const QUrl input = QUrl::fromLocalFile(m_audio);
    auto job = settled(TranscribeJob::create(
        Store::JobCategory::standard, {input}, QStringLiteral("Interview"), std::nullopt, *m_settings));
    ASSERT_TRUE(job);

    EXPECT_EQ(job->model(), cloud);
    EXPECT_EQ(job->language()->requested(), VoiceLanguage::de);
    // No engine has heard it yet.
    EXPECT_EQ(job->language()->detected(), VoiceLanguage::auto_);
    EXPECT_EQ(job->status()->stage(), Stage::none);
    EXPECT_FALSE(job->isTranscribed());
    EXPECT_EQ(job->inputs(), QList<QUrl>{input});
    EXPECT_EQ(job->originals().size(), 1);
    EXPECT_EQ(job->name()->title(), QStringLiteral("Interview"));
    EXPECT_TRUE(job->transcript()->visibleSegments().isEmpty());
    EXPECT_FALSE(job->isReadyToRecognizeSpeakers());
    // The window flags start closed.
    EXPECT_TRUE(job->justify());
    EXPECT_EQ(job->presentation(), TranscribeJob::Presentation::segments);
    // As many speakers as detection promises to tell apart.
    EXPECT_EQ(job->maxSpeakers(), 4u);
    EXPECT_FALSE(job->saved() || job->manageSpeakers() || job->showTranscriptProperties()
        || job->showSummaryProperties() || job->showSaveInProgressAlert() || job->isSummarizing());

    const Store::StoredJob record = recordOf(job->store());
    EXPECT_EQ(record.voiceModel.variant, deepgram);
    // The model's language is kept apart from the job's pair: the user asked for de, yet the model
    // is stored with auto.
    EXPECT_EQ(record.voiceModel.lang, VoiceLanguage::auto_);
    EXPECT_EQ(record.language, (Store::StoredLanguage{VoiceLanguage::de, VoiceLanguage::auto_}));
    // A standard job leaves its input alone.
    EXPECT_TRUE(QFileInfo::exists(m_audio));
    // The audio is still loading when the job is handed over, so its items can be counted only
    // after this wait.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job->audio()->isLoaded(); }));
    EXPECT_EQ(job->audio()->items().size(), 1);
}

TEST_F(TranscribeJobTest, AnOpenJobIsHeldUntilTheLastHolderLetsGo)
{
    auto job = settled(TranscribeJob::create(Store::JobCategory::standard, {QUrl::fromLocalFile(m_audio)},
        QStringLiteral("Held"), std::nullopt, *m_settings));
    ASSERT_TRUE(job);
    const QString id = job->id();
    EXPECT_TRUE(WorkingJobs::isHeld(id));
    // A batch window or an export keeps its own reference.
    std::shared_ptr<TranscribeJob> elsewhere = job;
    job.reset();
    // Dropping one of two references must not free the job, or another window could treat a job in
    // use as free.
    EXPECT_TRUE(WorkingJobs::isHeld(id));
    elsewhere.reset();
    // The hold may end a little after the last reference goes, hence the wait.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !WorkingJobs::isHeld(id); }));
}

TEST_F(TranscribeJobTest, AnUnknownInputLanguageReadsAsAutoAndAMeetingWritesOnlyWhatItWasGiven)
{
    m_store->setString(QStringLiteral("general.input.language"), QStringLiteral("klingon"));
    auto job = create(Store::JobCategory::meeting, {QUrl::fromLocalFile(m_audio)},
        QStringLiteral("https://meet.example.org/standup"));
    ASSERT_TRUE(job);
    // A stored setting that names no known language falls back to auto instead of failing the
    // creation.
    EXPECT_EQ(job->language()->requested(), VoiceLanguage::auto_);
    EXPECT_EQ(job->model(), m_settings->voiceConfig()->active());
    const Store::StoredJob record = recordOf(job->store());
    EXPECT_EQ(record.meetingURL, QStringLiteral("https://meet.example.org/standup"));
    // Only the link was passed, and the service is not derived from it.
    EXPECT_FALSE(record.meetingService.has_value());
    EXPECT_EQ(job->name()->title(), QStringLiteral("interview"));
    // Nothing was refused by the disk, so there is nothing to tell the user.
    EXPECT_FALSE(job->unstoredDetails().has_value());
}

TEST_F(TranscribeJobTest, AMeetingJobWhoseLinkOrServiceCannotBeStoredIsKeptAndSaysWhatIsMissing)
{
    const QString link = QStringLiteral("https://meet.google.com/abc-defg-hij");
    // One row for each combination of details that cannot be stored, with the exact message the
    // job must give.
    struct Case {
        const char* name;
        // The disk is full for every record holding this detail.
        bool failsWithLink;
        bool failsWithService;
        const char* told;
    };
    const Case cases[] = {
        {"the link", true, false, "The meeting's link could not be saved: disk full"},
        {"the service", false, true, "The meeting's service could not be saved: disk full"},
        {"both", true, true, "The meeting's link and service could not be saved: disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew on each turn, because the jobs of earlier turns keep their folders.
        const QStringList before = jobFolders();
        // Decides by the content of the record, not by counting writes. In the first case a record
        // with the link is refused while one with only the service passes, so the service must
        // still reach the disk. The case is captured by value, so a late write does not depend on
        // the loop variable.
        const auto writer = [c](const QString& path, const QByteArray& bytes) {
            const Store::StoredJob record = Store::StoredJob::fromData(bytes);
            if ((c.failsWithLink && record.meetingURL) || (c.failsWithService && record.meetingService))
                throw std::runtime_error("disk full");
            // Records without a refused detail are really written, which is what lets the file be
            // read back below.
            Store::writeAtomically(path, bytes);
        };
        auto job = settled(TranscribeJob::create(Store::JobCategory::meeting, {QUrl::fromLocalFile(m_audio)},
            QStringLiteral("Standup"), std::nullopt, *m_settings, link, QStringLiteral("googlemeet"), writer));
        ASSERT_TRUE(job);
        EXPECT_EQ(job->unstoredDetails(), QString::fromUtf8(c.told));

        // The job and its copy of the recording are on disk, with what could
        // be stored; the recording itself is untouched.
        QStringList made = jobFolders();
        for (const QString& folder : before)
            made.removeAll(folder);
        // Exactly one new folder: the job was neither thrown away nor made a second time after the
        // refusal.
        ASSERT_EQ(made.size(), 1);
        // Reads the file itself, as a later start of the application would, and not the record the
        // store holds in memory.
        const Store::StoredJob onDisk = Store::StoredJob::fromData(
            Store::readRecordFile(QDir(Directories::jobs()).filePath(made.first() + QStringLiteral("/job.plist"))));
        EXPECT_EQ(onDisk.id, job->id());
        EXPECT_EQ(onDisk.name, QStringLiteral("Standup"));
        EXPECT_EQ(onDisk.category, Store::JobCategory::meeting);
        // A refused detail must be absent from the file, while the other one is present unless it
        // was refused as well.
        EXPECT_EQ(onDisk.meetingURL, c.failsWithLink ? std::nullopt : std::optional(link));
        EXPECT_EQ(onDisk.meetingService,
            c.failsWithService ? std::nullopt : std::optional(QStringLiteral("googlemeet")));
        ASSERT_EQ(job->originals().size(), 1);
        // The job owns a copy of the recording inside its folder, so it stays usable if the
        // original goes away.
        EXPECT_TRUE(QFileInfo(job->originals().first().binaryPath()).isFile());
        EXPECT_TRUE(QFileInfo::exists(m_audio));
    }
}

// inOwnFolder places the input below the redirected temporary folder or outside it; deleted is the
// expected fate of that input once the job exists.
struct DownloadCase {
    const char* name;
    Store::JobCategory category;
    bool inOwnFolder;
    bool deleted;
};

void PrintTo(const DownloadCase& c, std::ostream* out)
{
    *out << c.name;
}

// Points TMPDIR into the test's folder, so that the application's temporary folder is one the test
// controls and no real temporary file is at stake.
class DownloadInputs : public TranscribeJobTest, public ::testing::WithParamInterface<DownloadCase> {
protected:
    void SetUp() override
    {
        TranscribeJobTest::SetUp();
        m_previousTemp = qgetenv("TMPDIR");
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        // Set after the base SetUp and put back before the base TearDown, so the common steps run
        // with the usual temporary folder.
        qputenv("TMPDIR", QFile::encodeName(m_dir.filePath(QStringLiteral("tmp"))));
    }
    void TearDown() override
    {
        qputenv("TMPDIR", m_previousTemp);
        TranscribeJobTest::TearDown();
    }
    QByteArray m_previousTemp;
};

TEST_P(DownloadInputs, AreDeletedOnlyFromTheApplicationsOwnFolders)
{
    // Both places lie inside the test's own folder, but only the first is below TMPDIR; "Music"
    // plays the part of a folder belonging to the user.
    const QString input = media(GetParam().inOwnFolder ? QStringLiteral("tmp/fetched/clip.wav")
                                                       : QStringLiteral("Music/clip.wav"));
    auto job = create(GetParam().category, {QUrl::fromLocalFile(input)});
    ASSERT_TRUE(job);
    // Compares both directions at once: the input is gone when deletion is expected and still
    // there when it is not.
    EXPECT_EQ(!QFileInfo::exists(input), GetParam().deleted);
    ASSERT_EQ(job->originals().size(), 1);
    // Whatever happened to the input, the job must have its own copy; deleting without one would
    // lose the recording.
    EXPECT_TRUE(QFileInfo(job->originals().constFirst().binaryPath()).isFile());
}

// Deletion needs both conditions, a download and a place in the application's own folder. The
// second and third cases each drop one of them, and the input must survive.
INSTANTIATE_TEST_SUITE_P(TranscribeJob, DownloadInputs,
    ::testing::Values(DownloadCase{"DownloadInTemporaryFolder", Store::JobCategory::download, true, true},
        DownloadCase{"DownloadInTheUsersFolder", Store::JobCategory::download, false, false},
        DownloadCase{"StandardInTemporaryFolder", Store::JobCategory::standard, true, false}),
    [](const ::testing::TestParamInfo<DownloadCase>& info) { return std::string(info.param.name); });

TEST_F(TranscribeJobTest, ADocumentBecomesADoneJobWithItsTranscriptLanguagesAndAddresses)
{
    // Times are in milliseconds and chosen to lie between whole seconds, so the clipboard text
    // below shows how they are rounded.
    Document::Content::Segment host{5200, 9900, QStringLiteral("Welcome to the show."), QStringLiteral("Host"),
        QUuid::createUuid(), 0x3366FFFFu};
    Document::Content::Segment nobody{999, 2000, QStringLiteral("Hi."), std::nullopt};
    // The segments are passed in order of time, the one without a speaker first, and the clipboard
    // text keeps that order.
    const Document document(package({nobody, host}, deepgram), nullptr);
    auto job = settled(TranscribeJob::fromDocument(document, *m_settings));
    ASSERT_TRUE(job);

    // The document's model is offered and usable, so it wins over the active one.
    EXPECT_EQ(job->model()->id(), deepgram);
    // Shows that the model came from the document, since the active one is different.
    EXPECT_NE(m_settings->voiceConfig()->active()->id(), deepgram);
    EXPECT_EQ(job->status()->stage(), Stage::done);
    EXPECT_TRUE(job->saved());
    EXPECT_TRUE(job->isTranscribed());
    EXPECT_TRUE(job->isReadyToRecognizeSpeakers());
    EXPECT_EQ(job->language()->requested(), VoiceLanguage::fr);
    EXPECT_EQ(job->language()->detected(), VoiceLanguage::de);
    EXPECT_EQ(job->transcript()->visibleSegments().size(), 2);
    const Store::StoredJob record = recordOf(job->store());
    // The address is in the record as soon as the import ends, but the open job learns of it
    // through its state, hence the wait below.
    EXPECT_EQ(record.downloadedURL, QUrl(QStringLiteral("https://media.example.org/talk")));
    EXPECT_TRUE(record.isTranscribed);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job->downloadedURL().has_value(); }));

    // Times are cut to whole seconds, not rounded: 999 ms shows as 00:00:00 and 9900 ms as
    // 00:00:09. A segment without a speaker has just a space after the bracket, and an empty line
    // separates the segments.
    EXPECT_EQ(job->prepareForClipboard(*m_settings).toStdString(),
        "[00:00:00 - 00:00:02] \nHi.\n\n[00:00:05 - 00:00:09] Host: \nWelcome to the show.");
    m_settings->transcript()->setShowEndTime(false);
    // Neither segment carries this label, so the filter hides both, and the copied text must be
    // empty with no leftover timestamps.
    job->transcript()->setFilteredLabels({Model::VisibleSegment::Label::decision});
    EXPECT_EQ(job->prepareForClipboard(*m_settings), QString());
}

TEST_F(TranscribeJobTest, AFailedImportRemovesTheNewJobFolder)
{
    // The import creates a folder before the store refuses the segment, so only a comparison with
    // the earlier list shows that it was removed again.
    const QStringList before = jobFolders();
    // An end before its start is refused by the store.
    const Document document(package({{5000, 1000, QStringLiteral("Backwards.")}}), nullptr);
    auto result = outcome(TranscribeJob::fromDocument(document, *m_settings));
    // Must be an assertion: without an exception in the variant, the std::get below would throw an
    // error of its own and hide the real outcome.
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(result));
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(result));
    } catch (const Store::Errors& error) {
        // The kind is checked as well, because an import that failed for some other reason would
        // also leave no folder.
        EXPECT_EQ(error.kind(), Store::Errors::Case::invalidTime);
    } catch (...) {
        ADD_FAILURE() << "expected the store's error";
    }
    EXPECT_EQ(jobFolders(), before);
}

// A package whose medium keeps the duration probe reading (2 GiB of
// nothing named ".mp3" kept the opening busy without end) is refused soon,
// with the reason, and leaves no job behind.
TEST_F(TranscribeJobTest, ADocumentWhoseMediumCannotBeProbedIsRefusedWithTheReason)
{
    const QStringList before = jobFolders();
    // Two times 2^30 is 2147483648 bytes, one more than a 32-bit int can hold, so the shift is
    // done on a qint64.
    const Document document(package({{1000, 2000, QStringLiteral("Hi.")}}, QStringLiteral("tiny-ggml"),
                                {QStringLiteral("huge.mp3"), qint64(2) << 30}),
        nullptr);
    // outcome() waits at most 30 seconds before it reports a failure, which is the bound that an
    // endless probe would break.
    auto result = outcome(TranscribeJob::fromDocument(document, *m_settings));
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(result)) << "the job was made";
    // The message has to name the file, so the user knows which medium of the package is at fault.
    const QString message = AsyncUtils::failureText(std::get<std::exception_ptr>(result));
    EXPECT_TRUE(message.contains(QStringLiteral("“huge.mp3” cannot be opened as media: "))) << qPrintable(message);
    EXPECT_EQ(jobFolders(), before);
}

TEST_F(TranscribeJobTest, AMissingModelFallsBackToTheDefaultModelWhereverAJobComesFrom)
{
    // Every way a job gets its model: by id, reopened from its record, or
    // imported from a package that names a model this machine lacks.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "recogniser installed" : "no recogniser");
        // Overrides the empty place chosen in SetUp. With a recogniser there the default is its
        // model, otherwise the bundled one, so each way of getting a job is tried against both.
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(TestSupport::recogniserFolder(m_dir.path(), installed));
        const QString fallback
            = installed ? QStringLiteral("apple-transcription-multilingual") : Sonari::VoiceModels::bundled().id();
        // Built again after the folder changed, so the model choices are made for this turn's
        // machine and not for the one seen in SetUp.
        m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
        const VoiceConfig::Settings& catalogue = *m_settings->voiceConfig();

        // A model that is not installed, an id nobody knows and an empty id are treated alike: the
        // choice falls back instead of returning null.
        for (const QString& id : {QStringLiteral("large-v3-ggml"), QStringLiteral("gone-model"), QString()})
            EXPECT_EQ(TranscribeJob::chooseModel(catalogue, id)->id(), fallback) << qPrintable(id);
        EXPECT_EQ(TranscribeJob::chooseModel(catalogue, deepgram)->id(), deepgram) << "cloud models need no files";

        // Made directly through the store, so the record names the missing model without any
        // choice having been applied; opening it is the step that must fall back.
        auto store = Store::FilesJobStore::create(Store::JobCategory::standard, {QUrl::fromLocalFile(m_audio)},
            Directories::jobs(), std::nullopt, {QStringLiteral("large-v3-ggml"), VoiceLanguage::auto_}, {});
        auto reopened = settled(TranscribeJob::open(store, *m_settings));
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->model()->id(), fallback);

        // No segments are needed here, since only the model named in the metadata matters.
        const Document document(package({}, QStringLiteral("large-v3-ggml")), nullptr);
        auto imported = settled(TranscribeJob::fromDocument(document, *m_settings));
        ASSERT_TRUE(imported);
        EXPECT_EQ(imported->model()->id(), fallback);
    }
}

TEST_F(TranscribeJobTest, AReopenedJobTakesItsStatusFromTheRecordAndFallsBackToTheDefaultModel)
{
    // A job whose record names a model this machine does not offer, stopped
    // before its transcription ended.
    auto store = Store::FilesJobStore::create(Store::JobCategory::standard, {QUrl::fromLocalFile(m_audio)},
        Directories::jobs(), std::nullopt, {QStringLiteral("large-v3-ggml"), VoiceLanguage::auto_},
        {VoiceLanguage::it, VoiceLanguage::en});
    auto interrupted = settled(TranscribeJob::open(store, *m_settings));
    ASSERT_TRUE(interrupted);
    // No run was ever begun on this store, so the job counts as not started; an interrupted run
    // would open as failed.
    EXPECT_EQ(interrupted->status()->stage(), Stage::none);
    EXPECT_EQ(interrupted->model(), m_settings->voiceConfig()->defaultModel());
    EXPECT_EQ(interrupted->language()->requested(), VoiceLanguage::it);
    // Reopening writes nothing: the record keeps its model.
    EXPECT_EQ(recordOf(store).voiceModel.variant, QStringLiteral("large-v3-ggml"));

    // The first job stays open while the store is changed underneath it, and must notice this
    // without being reopened.
    settled(store->finishTranscribing());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return interrupted->isTranscribed(); }));
    // A second job object over the same store, to be compared with the first.
    auto done = settled(TranscribeJob::open(store, *m_settings));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status()->stage(), Stage::done);
    EXPECT_TRUE(*done == *interrupted);
    // Equal jobs must hash alike, or a hash container would hold the same job twice.
    EXPECT_EQ(qHash(*done), qHash(*interrupted));
    // Both objects follow one shared state, which is how a change made through one is seen by the
    // other.
    EXPECT_EQ(done->jobState(), interrupted->jobState());
}

TEST_F(TranscribeJobTest, AJobWhoseRunEndedWithItsProcessOpensInterruptedAndWaitsForARestart)
{
    // How far the earlier process took the job before it ended.
    const struct {
        const char* name;
        // transcribedBefore adds a complete earlier run and runUnderWay one that was begun and
        // never finished. A run under way wins: even a job with a finished transcript opens as
        // failed.
        bool transcribedBefore;
        bool runUnderWay;
        Stage stage;
    } cases[] = {
        {"killed during its first run", false, true, Stage::failed},
        {"killed while transcribed again", true, true, Stage::failed},
        {"never transcribed", false, false, Stage::none},
        {"transcribed", true, false, Stage::done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The only thing that outlives the block below, just as a new process would know nothing
        // but the folder.
        QString directory;
        {
            auto earlier = Store::FilesJobStore::create(Store::JobCategory::standard, {QUrl::fromLocalFile(m_audio)},
                Directories::jobs(), std::nullopt, {QStringLiteral("base-ggml"), VoiceLanguage::auto_}, {});
            directory = earlier->directory();
            if (c.transcribedBefore) {
                settled(earlier->beginTranscribing());
                settled(earlier->finishTranscribing());
            }
            // Beginning without finishing is what leaves the interruption mark in the record.
            if (c.runUnderWay)
                settled(earlier->beginTranscribing());
            // The writes must be on disk before the store is dropped at the end of this block, or
            // the reopened record could be an older one.
            settled(earlier->flush());
        }
        // Reads the state from the folder through a new store object, so nothing is carried over
        // in memory.
        const auto store = Store::FilesJobStore::open(directory);
        const auto job = settled(TranscribeJob::open(store, *m_settings));
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status()->stage(), c.stage);
        // The mark alone decides this: a job that was never transcribed has no run to restart and
        // does not wait.
        EXPECT_EQ(job->waitsForRestart(), c.runUnderWay);
        EXPECT_EQ(job->name()->subtitle().contains(QStringLiteral("Transcription was interrupted")), c.runUnderWay)
            << job->name()->subtitle().toStdString();
        if (!c.runUnderWay)
            continue;
        EXPECT_EQ(job->status()->description(),
            QStringLiteral("Transcription was interrupted. Click Refresh to transcribe again."));

        // A new run takes the mark off the list and the job.
        settled(store->beginTranscribing());
        // The job hears of the new run through its state, so the checks on the name and the
        // restart flag come after this wait.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !job->jobState()->isInterrupted(); }));
        EXPECT_FALSE(job->name()->subtitle().contains(QStringLiteral("interrupted")));
        EXPECT_FALSE(job->waitsForRestart());
    }
}

TEST_F(TranscribeJobTest, AFailedModelWriteIsReportedAndTheNextChangeWritesTheLatestPair)
{
    // The job is created with the ordinary writer, since a failing one would leave no record to
    // open.
    auto created = Store::FilesJobStore::create(Store::JobCategory::standard, {QUrl::fromLocalFile(m_audio)},
        Directories::jobs(), std::nullopt, {QStringLiteral("tiny-ggml"), VoiceLanguage::auto_}, {});
    const QString directory = created->directory();
    // The folder is reopened by another store below, so the first one must have written everything
    // and be released before that.
    created->flush().waitForFinished();
    created.reset();
    auto failing = std::make_shared<std::atomic<bool>>(true);
    // The writer is the last parameter, so the catalogue has to be passed explicitly to reach it.
    auto store = Store::FilesJobStore::open(directory, *Store::VoiceModelCatalogue::shared(),
        [failing](const QString& path, const QByteArray& bytes) {
            if (*failing)
                throw std::runtime_error("disk full");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
                throw std::runtime_error("cannot write");
        });
    // Works although the writer already fails, because opening a job does not write its record.
    auto job = settled(TranscribeJob::open(store, *m_settings));
    ASSERT_TRUE(job);
    QSignalSpy failures(job.get(), &TranscribeJob::writeFailed);
    const auto cloud = TranscribeJob::chooseModel(*m_settings->voiceConfig(), deepgram);
    job->setModel(cloud);
    // The failure is reported through the signal, since setModel() itself has no result to carry
    // it.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return failures.count() == 1; }));
    EXPECT_TRUE(failures.constFirst().constFirst().toString().contains(QStringLiteral("disk full")));
    // The job keeps the chosen model although it could not be stored; going back to the old one
    // would contradict what the user sees.
    EXPECT_EQ(job->model(), cloud);

    *failing = false;
    // Only the language changes here, but the record must then hold the cloud model too: the
    // change lost in the failed write is made good by the next one.
    job->setLanguage(std::make_shared<Model::Language>(store, VoiceLanguage::es, VoiceLanguage::es));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const Store::StoredJob record = recordOf(store);
        return record.voiceModel.variant == deepgram
            && record.language == Store::StoredLanguage{VoiceLanguage::es, VoiceLanguage::es};
    }));
}

TEST_F(TranscribeJobTest, OperationsResetRenameAndFollowTheStoredJob)
{
    Document::Content::Segment line{0, 1500, QStringLiteral("Good morning.")};
    const Document document(package({line}), nullptr);
    auto job = settled(TranscribeJob::fromDocument(document, *m_settings));
    ASSERT_TRUE(job);
    // Set by hand so that the reset below has a flag to clear; otherwise its check would pass
    // without any work being done.
    job->transcript()->setFinishedRecognizingSpeakers(true);

    // A share link made elsewhere reaches the open job through its state.
    QSignalSpy links(job.get(), &TranscribeJob::shareLinkURLChanged);
    settled(job->store()->updateShareLinkURL(QUrl(QStringLiteral("https://example.org/s/9"))));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job->shareLinkURL().has_value(); }));
    // At least one signal, because the number of updates on the way is not part of the promise.
    EXPECT_GE(links.count(), 1);

    // The future ends with the store's change, while the title follows through the job's state,
    // hence the separate wait.
    settled(job->rename(QStringLiteral("Morning call")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job->name()->title() == QStringLiteral("Morning call"); }));

    settled(job->reset());
    // The imported job was done, so the stage, its text and the segments checked here must have
    // been cleared by the reset.
    EXPECT_EQ(job->status()->stage(), Stage::none);
    EXPECT_EQ(job->status()->description(), QStringLiteral("None"));
    EXPECT_FALSE(job->transcript()->finishedRecognizingSpeakers());
    EXPECT_TRUE(job->transcript()->visibleSegments().isEmpty());

    job->nextStage();
    EXPECT_EQ(job->status()->stage(), Stage::transcoding);
    job->status()->progress(Stage::cancelled);
    // Cancelled is an end stage, so a late request for the next stage must not set the job going
    // again.
    job->nextStage();
    EXPECT_EQ(job->status()->stage(), Stage::cancelled);
}

} // namespace
