/*
 * Checks what happens when a link, a file, a drop or a paste reaches the main screen, and how
 * leaving a working job is confirmed. Most tests hand something to the intake, which acts on the
 * main model, and then read the model and the fake job factory into one Outcome to compare as a
 * whole. Work may finish later on the event loop, so settle waits for the expected outcome and
 * reads again. The jobs folder and the voice model catalogue are shared by the whole process, so
 * the fixture empties the one and swaps the other for each test.
 */
#include "MainFakes.h"

#include "../Settings/UsageRecorder.h"

#include "Features/History/Models/Model.h"
#include "Screens/Main/Models/Intake.h"
#include "Screens/Main/Models/LeaveConfirmation.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/FileSystem/Files.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// Gives fixed model names, so results don't depend on the models installed on the machine.
// "base-ggml" is also the name used by the stored jobs and the package metadata below.
class FixedCatalogue final : public Store::VoiceModelCatalogue {
public:
    QStringList available() const override { return {QStringLiteral("base-ggml")}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

// Returns nothing because ASSERT_TRUE needs a void function; when it fails it ends this helper,
// not the calling test. The file is closed on return, so callers can hand the path on at once.
void write(const QString& path, const QByteArray& bytes)
{
    // Opening a file does not create its folders, and callers pass paths in folders that may not
    // exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What the intake did, read once it settled.
struct Outcome {
    QString current; // id of the job on screen, empty for none
    QString pendingJob;
    QString pendingFile; // file name
    QStringList requested; // file names of the jobs asked for
    int documents = 0;
    // Both alert texts stay empty unless an alert is visible.
    QString alertTitle;
    QString alertMessage;
    bool notice = false;
    bool batch = false;

    // Compares each field, so a case that names only the current job also demands no alert, no
    // notice, no batch and no further request.
    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend void PrintTo(const Outcome& o, std::ostream* out)
    {
        *out << "current=" << o.current.toStdString() << " pendingJob=" << o.pendingJob.toStdString()
             << " pendingFile=" << o.pendingFile.toStdString() << " requested=" << o.requested.join(',').toStdString()
             << " documents=" << o.documents << " alert=" << o.alertTitle.toStdString() << "/"
             << o.alertMessage.toStdString() << " notice=" << o.notice << " batch=" << o.batch;
    }
};

class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Swapped before the model and the intake are built; the previous catalogue is kept for
        // TearDown.
        m_previousCatalogue = Store::VoiceModelCatalogue::replaceShared(std::make_shared<FixedCatalogue>());
        QDir jobs(Directories::jobs());
        // Jobs stored by an earlier test would still lie in this folder. Jobs can be folders,
        // which need a recursive removal, and hidden entries must be asked for by name of the
        // flag.
        for (const QString& entry : jobs.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden))
            QFileInfo(jobs.filePath(entry)).isDir() ? void(QDir(jobs.filePath(entry)).removeRecursively())
                                                    : void(QFile::remove(jobs.filePath(entry)));
        m_store = SettingsStore::inMemory();
        m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
        // The test keeps its own share of the factory, so it can read the requests and set a
        // failure after the model has it.
        m_model = std::make_unique<Model::Main>(nullptr, m_jobs);
        m_model->setHistory(&m_history);
        // Built last, since it is given both the model and the settings.
        m_intake = std::make_unique<Model::Intake>(*m_model, *m_settings);
    }
    void TearDown() override
    {
        // The intake was built on a reference to the model, so it goes first. Events still queued
        // then run while the fixed catalogue is in place, and only after that does the old one
        // return.
        m_intake.reset();
        m_model.reset();
        TestSupport::processPendingEvents();
        Store::VoiceModelCatalogue::replaceShared(m_previousCatalogue);
    }

public:
    // A stored job in the jobs folder; its id.
    QString storedJob()
    {
        // Only the id is handed out; the store object is released on return, and the tests reach
        // the job again through its id.
        auto store = Store::FilesJobStore::create(Store::JobCategory::standard, {}, Directories::jobs(), std::nullopt,
            {QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
            {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en});
        return store->id();
    }
    // Creates a file in the test's own folder and gives its address. The short default content
    // does for the link cases; drops that should be recognised as audio pass wav(). Public, like
    // its neighbours, because the lambdas in the case tables call it from outside the class.
    QUrl file(const QString& name, const QByteArray& bytes = "RIFF")
    {
        write(m_dir.filePath(name), bytes);
        return QUrl::fromLocalFile(m_dir.filePath(name));
    }
    QUrl folder(const QString& name)
    {
        QDir().mkpath(m_dir.filePath(name));
        return QUrl::fromLocalFile(m_dir.filePath(name));
    }
    // The shared cache, where the application's companion tools leave files.
    QString sharedFolder() const { return QFileInfo(Files::resolveShared("x")->toLocalFile()).absolutePath(); }

    Outcome outcome() const
    {
        Outcome o;
        if (m_model->currentJob())
            o.current = m_model->currentJob()->id();
        if (m_model->pendingJob())
            o.pendingJob = m_model->pendingJob()->id();
        if (m_model->pendingFile())
            o.pendingFile = QFileInfo(m_model->pendingFile()->toLocalFile()).fileName();
        // Takes the first input of a request. A request without inputs gives an empty name instead
        // of an index error.
        for (const auto& request : m_jobs->requests)
            o.requested.append(QFileInfo(request.inputs.value(0).toLocalFile()).fileName());
        o.documents = int(m_jobs->documents.size());
        // Read only while visible, so the text of an alert that is no longer shown does not count.
        if (m_model->alert().isVisible()) {
            o.alertTitle = m_model->alert().title();
            o.alertMessage = m_model->alert().message();
        }
        o.notice = m_model->showJobInterruptionNotice();
        o.batch = m_model->batchTranscribeShown();
        return o;
    }

    // Waits until the outcome is `expected` (or the wait ends), then reads
    // it once more after the pending events.
    Outcome settle(const Outcome& expected)
    {
        // The result of the wait is dropped on purpose: after a timeout the caller's comparison
        // fails and prints both outcomes, which says more.
        TestSupport::waitUntil([&] { return outcome() == expected; }, std::chrono::seconds(5));
        // Where nothing is expected to happen, the wait ends at its first look. Running the queued
        // events gives a late alert or job the chance to show up in the second reading.
        TestSupport::processPendingEvents();
        return outcome();
    }

    // Members are destroyed in reverse order, so the settings go before their store, and the model
    // before the history it points to.
    QTemporaryDir m_dir;
    std::shared_ptr<const Store::VoiceModelCatalogue> m_previousCatalogue;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Settings> m_settings;
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
    History::Model m_history;
    std::unique_ptr<Model::Main> m_model;
    std::unique_ptr<Model::Intake> m_intake;
};

// What is on screen when the address arrives. The recorder stands without a job.
enum class Screen { nothing, finishedJob, runningJob, recorder };

// One link or file and what should come of it. Address and outcome are functions because the table
// is built before any fixture exists, and the id of the stored job is known only once the test
// runs.
struct UrlCase {
    const char* name;
    Screen screen;
    // The address, and the outcome expected of it; `known` is a stored job.
    std::function<QUrl(IntakeTest&, const QString& known)> address;
    std::function<Outcome(const QString& known)> expected;
};

// GoogleTest finds this by the argument type and prints the name in place of the raw bytes.
void PrintTo(const UrlCase& c, std::ostream* out)
{
    *out << c.name;
}

QUrl intakeLink(const QString& query)
{
    // The query goes in as it stands, so callers write their own percent encoding. "..%252F.."
    // decodes once to "..%2F.." and only a second time to "../..".
    return QUrl(QStringLiteral("orvanta://open?") + query);
}

// The outcome when the screen is left as it was. The ids match the fake jobs that the test puts
// up; an empty screen and the recorder both give an empty outcome.
Outcome on(Screen screen)
{
    Outcome o;
    if (screen == Screen::finishedJob)
        o.current = QStringLiteral("finished");
    if (screen == Screen::runningJob)
        o.current = QStringLiteral("running");
    return o;
}

// An alert that leaves the screen unchanged: the job that was current still is.
Outcome alerted(Screen screen, const char* title, const char* message)
{
    Outcome o = on(screen);
    o.alertTitle = QString::fromUtf8(title);
    o.alertMessage = QString::fromUtf8(message);
    return o;
}

// Makes the expected function of a case whose id can't be a job's. It ignores the stored id, and
// copies the screen because the returned function outlives this call.
const auto badLink = [](Screen screen) {
    return [screen](const QString&) {
        return alerted(screen, "Unable to open", "Error opening transcription: The link names no transcription.");
    };
};

// IntakeTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HandleUrlTest : public IntakeTest, public ::testing::WithParamInterface<UrlCase> { };

TEST_P(HandleUrlTest, TakesTheAddressAsTheScreenAllows)
{
    const UrlCase& c = GetParam();
    // Stored in each case, also where the address does not use it, so a link that should be
    // ignored has a real job it could wrongly open.
    const QString known = storedJob();
    // The last argument says whether the job is finished, which decides between replacing it and
    // asking first.
    if (c.screen == Screen::finishedJob)
        m_model->setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("finished"), true));
    if (c.screen == Screen::runningJob)
        m_model->setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("running"), false));
    m_model->setRecorderShown(c.screen == Screen::recorder);

    // The address is built here, after the screen is set up, and may create files as it goes.
    m_intake->handleUrl(c.address(*this, known));
    const Outcome expected = c.expected(known);
    EXPECT_EQ(settle(expected), expected);
}

// An empty Outcome means the address is dropped without a word. A malformed id is answered with an
// alert, while an empty id, another host, a web address or an unusable shared name is not.
INSTANTIATE_TEST_SUITE_P(Addresses, HandleUrlTest,
    ::testing::Values(
        UrlCase{"KnownId", Screen::nothing, [](IntakeTest&, const QString& id) { return intakeLink("id=" + id); },
            [](const QString& id) {
                Outcome o;
                o.current = id;
                return o;
            }},
        UrlCase{"KnownIdWhileRecording", Screen::recorder,
            [](IntakeTest&, const QString& id) { return intakeLink("id=" + id); },
            [](const QString& id) {
                // The recorder does not hold back a stored job, unlike a new file, which
                // FileWhileRecording expects to be ignored.
                Outcome o;
                o.current = id;
                return o;
            }},
        UrlCase{"KnownIdOverAFinishedJob", Screen::finishedJob,
            [](IntakeTest&, const QString& id) { return intakeLink("id=" + id); },
            [](const QString& id) {
                // A finished job loses nothing by being replaced, so there is no notice. Opening a
                // stored job asks the factory for no new transcription, so the requested list
                // stays empty.
                Outcome o;
                o.current = id;
                return o;
            }},
        UrlCase{"KnownIdWhileAJobRunsAsksFirst", Screen::runningJob,
            [](IntakeTest&, const QString& id) { return intakeLink("id=" + id); },
            [](const QString& id) {
                // The running job stays current, and the linked one is kept as pending until the
                // user decides.
                Outcome o = on(Screen::runningJob);
                o.pendingJob = id;
                o.notice = true;
                return o;
            }},
        UrlCase{"RepeatedIdTakesTheLast", Screen::nothing,
            [](IntakeTest&, const QString& id) { return intakeLink("id=00000000-0000-0000-0000-000000000000&id=" + id); },
            [](const QString& id) {
                // Two ids come in one query, and the stored job is the second.
                Outcome o;
                o.current = id;
                return o;
            }},
        UrlCase{"UnknownId", Screen::nothing,
            [](IntakeTest&, const QString&) { return intakeLink("id=6F9619FF-8B86-D011-B42D-00C04FC964FF"); },
            [](const QString&) { return alerted(Screen::nothing, "Not Found", "Transcription not found"); }},
        UrlCase{"EncodedWayUp", Screen::nothing, [](IntakeTest&, const QString&) { return intakeLink("id=..%252F.."); },
            badLink(Screen::nothing)},
        UrlCase{"NonUuid", Screen::nothing, [](IntakeTest&, const QString&) { return intakeLink("id=jobs"); },
            badLink(Screen::nothing)},
        UrlCase{"LowerCaseIdDoesNotRoundTrip", Screen::nothing,
            [](IntakeTest&, const QString& id) { return intakeLink("id=" + id.toLower()); }, badLink(Screen::nothing)},
        UrlCase{"EmptyId", Screen::nothing, [](IntakeTest&, const QString&) { return intakeLink("id="); },
            [](const QString&) { return Outcome(); }},
        UrlCase{"OtherHost", Screen::nothing,
            [](IntakeTest&, const QString& id) { return QUrl("orvanta://show?id=" + id); },
            [](const QString&) { return Outcome(); }},
        UrlCase{"FileWithNothingOpen", Screen::nothing, [](IntakeTest& t, const QString&) { return t.file("a.wav"); },
            [](const QString&) {
                // "job-1" is the id the fake factory gives the first job it makes in a test.
                Outcome o;
                o.current = "job-1";
                o.requested = {"a.wav"};
                return o;
            }},
        UrlCase{"FileOverAFinishedJob", Screen::finishedJob,
            [](IntakeTest& t, const QString&) { return t.file("a.wav"); },
            [](const QString&) {
                Outcome o;
                o.current = "job-1";
                o.requested = {"a.wav"};
                return o;
            }},
        UrlCase{"FileWhileAJobRunsAsksFirst", Screen::runningJob,
            [](IntakeTest& t, const QString&) { return t.file("a.wav"); },
            [](const QString&) {
                // No request is expected yet: the file waits as pending and becomes a job only
                // after the answer.
                Outcome o = on(Screen::runningJob);
                o.pendingFile = "a.wav";
                o.notice = true;
                return o;
            }},
        UrlCase{"FileWhileRecording", Screen::recorder, [](IntakeTest& t, const QString&) { return t.file("a.wav"); },
            [](const QString&) { return Outcome(); }},
        UrlCase{"SharedFile", Screen::nothing,
            [](IntakeTest& t, const QString&) {
                // The link carries a bare file name, which is looked up in the shared folder. From
                // there the file goes the same way as one opened directly.
                write(t.sharedFolder() + "/talk.wav", "RIFF");
                return intakeLink("shared=talk.wav");
            },
            [](const QString&) {
                Outcome o;
                o.current = "job-1";
                o.requested = {"talk.wav"};
                return o;
            }},
        UrlCase{"SharedNameLeadingOut", Screen::nothing,
            [](IntakeTest& t, const QString&) {
                t.file("secret.wav");
                return intakeLink("shared=..%252Fsecret.wav");
            },
            [](const QString&) { return Outcome(); }},
        UrlCase{"SharedLinkLeadingOut", Screen::nothing,
            [](IntakeTest& t, const QString&) {
                // The name itself is harmless, but it is a link to a file in another folder. Where
                // the link leads decides, so nothing is opened.
                const QUrl secret = t.file("secret.wav");
                QDir().mkpath(t.sharedFolder());
                // The shared folder is not part of the test's temporary folder, so a link from an
                // earlier run may still be there, and QFile::link fails on a name that exists.
                QFile::remove(t.sharedFolder() + "/linked.wav");
                QFile::link(secret.toLocalFile(), t.sharedFolder() + "/linked.wav");
                return intakeLink("shared=linked.wav");
            },
            [](const QString&) { return Outcome(); }},
        UrlCase{"SharedFolder", Screen::nothing,
            [](IntakeTest& t, const QString&) {
                // The name has the package ending, but a shared name must stand for a file, so the
                // folder is ignored.
                QDir().mkpath(t.sharedFolder() + "/folder.ov");
                return intakeLink("shared=folder.ov");
            },
            [](const QString&) { return Outcome(); }},
        UrlCase{"SharedMissing", Screen::nothing,
            [](IntakeTest&, const QString&) { return intakeLink("shared=never-there.wav"); },
            [](const QString&) { return Outcome(); }},
        UrlCase{"WebAddress", Screen::nothing,
            [](IntakeTest&, const QString&) { return QUrl("https://example.com/a.wav"); },
            [](const QString&) { return Outcome(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IntakeTest, AJobOpenedByItsLinkIsSignalledWithItsId)
{
    // Set up before the link is handled, so that the report falls within its lifetime.
    UsageRecorder usage;
    const QString id = storedJob();
    QStringList shown;
    QObject::connect(m_intake.get(), &Model::Intake::openedById, [&](const QString& opened) { shown.append(opened); });
    m_intake->handleUrl(intakeLink("id=" + id));
    // Opening ends later than the call. The check is fatal because the following lines are about a
    // job that was opened.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shown.isEmpty(); }));
    // Compares the whole list, so a second signal by this point would fail too.
    EXPECT_EQ(shown, QStringList{id});
    EXPECT_TRUE(usage.reports().contains(UsageReport{"App_Main_deeplink_openById", {{"id", id}}}));
}

TEST_F(IntakeTest, AJobThatCannotBeMadeIsSaid)
{
    // The job is in the folder and its id is found; what fails is making the job from it, and the
    // error arrives after the call has returned. Its text, "disk full", must end up in the alert.
    m_jobs->failure = FakeJobFactory::Failure::failsLater;
    m_intake->handleUrl(intakeLink("id=" + storedJob()));
    Outcome expected = alerted(Screen::nothing, "Unable to open", "Error opening transcription: disk full");
    EXPECT_EQ(settle(expected), expected);
}

// One drop and its outcome. The items come from a function because they need files made by the
// fixture, while the outcome is a plain value: no case depends on an id made at run time.
struct DropCase {
    const char* name;
    std::function<QList<Handlers::ItemProvider>(IntakeTest&)> items;
    Outcome expected;
};

void PrintTo(const DropCase& c, std::ostream* out)
{
    *out << c.name;
}

// Folders that are no package, web links and plain text share this one alert.
Outcome failedDrop()
{
    return alerted(Screen::nothing, "Error", "An error occurred while loading the file");
}

class DropTest : public IntakeTest, public ::testing::WithParamInterface<DropCase> { };

TEST_P(DropTest, OneResultPerDrop)
{
    const DropCase& c = GetParam();
    // True says that the drop was taken, not that it worked: the cases that end in an alert return
    // it as well.
    EXPECT_TRUE(m_intake->handleProviders(c.items(*this)));
    EXPECT_EQ(settle(c.expected), c.expected);
}

// A WAV file that the desktop's type database knows as audio.
QByteArray wav()
{
    // The length is given because the text holds zero bytes, where a constructor without it would
    // stop. The 16 bytes and 28 zeros make 44, the usual length of a WAV header, with no sound
    // after it.
    return QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(28, '\0');
}

INSTANTIATE_TEST_SUITE_P(Drops, DropTest,
    ::testing::Values(
        DropCase{"OneAudioFile",
            [](IntakeTest& t) { return QList{Handlers::ItemProvider::address(t.file("talk.wav", wav()))}; },
            [] {
                // The lambda is called on the spot, so the table holds the finished value.
                Outcome o;
                o.current = "job-1";
                o.requested = {"talk.wav"};
                return o;
            }()},
        DropCase{"ThreeItemsGoToTheBatch",
            [](IntakeTest& t) {
                return QList{Handlers::ItemProvider::address(t.file("a.wav", wav())),
                    Handlers::ItemProvider::address(t.file("b.wav", wav())),
                    Handlers::ItemProvider::address(t.file("c.wav", wav()))};
            },
            [] {
                // Three files open the batch and nothing else: no job becomes current and the
                // factory gets no request.
                Outcome o;
                o.batch = true;
                return o;
            }()},
        DropCase{"CapitalOvFolder",
            [](IntakeTest& t) { return QList{Handlers::ItemProvider::address(t.folder("x.OV"))}; }, failedDrop()},
        DropCase{"PlainFolder", [](IntakeTest& t) { return QList{Handlers::ItemProvider::address(t.folder("plain"))}; },
            failedDrop()},
        DropCase{"WebLinkAsAddressAndText",
            [](IntakeTest&) {
                // The provider offers the same link as an address and as text. It must still end
                // in a single result, the alert.
                return QList{Handlers::ItemProvider::address(
                    QUrl("https://example.com/talk"), QStringLiteral("https://example.com/talk"))};
            },
            failedDrop()},
        DropCase{
            "PlainText", [](IntakeTest&) { return QList{Handlers::ItemProvider::plainText("hello")}; }, failedDrop()},
        DropCase{"PathAsText",
            [](IntakeTest& t) {
                // The file exists, but its path arrives as plain text, and text is not taken for a
                // file.
                return QList{Handlers::ItemProvider::plainText(t.file("a.wav", wav()).toLocalFile())};
            },
            failedDrop()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IntakeTest, APackageFolderOpensAsADocument)
{
    const QString package = m_dir.filePath("x.ov");
    // Writing the first file also creates the package folder.
    write(package + "/talk.wav", "RIFF");
    // The smallest transcript that still has content: one cell and one segment with the same text.
    write(package + "/transcript.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>cells</key><array><string>Hi</string></array>
<key>segments</key><array><dict><key>start</key><integer>1</integer><key>end</key><integer>2</integer>
<key>content</key><string>Hi</string></dict></array></dict></plist>)");
    // The source is named relative to the package and matches the file written above. The model
    // variant is one that the fixed catalogue lists as available.
    write(package + "/metadata.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>sources</key><array><string>talk.wav</string></array>
<key>model</key><dict><key>variant</key><string>base-ggml</string><key>lang</key><string>auto</string></dict>
<key>lang</key><dict><key>requested</key><string>auto</string><key>detected</key><string>auto</string></dict>
</dict></plist>)");
    EXPECT_TRUE(m_intake->handleProviders({Handlers::ItemProvider::address(QUrl::fromLocalFile(package))}));
    Outcome expected;
    expected.current = "job-1";
    // Counted as a document and not as a request, so the package is opened with its transcript and
    // not transcribed anew.
    expected.documents = 1;
    EXPECT_EQ(settle(expected), expected);
}

TEST_F(IntakeTest, ThreeDroppedItemsReachTheBatchInOrder)
{
    UsageRecorder usage;
    const QList<QUrl> files{file("a.wav"), file("b.wav"), file("c.wav")};
    QList<Handlers::ItemProvider> items;
    for (const QUrl& url : files)
        items.append(Handlers::ItemProvider::address(url));
    EXPECT_TRUE(m_intake->handleProviders(items));
    // Checked without waiting: the files must be with the model by the time handleProviders
    // returns. Comparing lists also fixes the order.
    EXPECT_EQ(m_model->droppedItems(), files);
    EXPECT_TRUE(m_model->batchTranscribeShown());
    // The count is reported as text.
    EXPECT_TRUE(usage.reports().contains(UsageReport{"App_Main_dragAndDropMultipleFiles", {{"filesCount", "3"}}}));
}

TEST_F(IntakeTest, PastedFilesAreTakenLikeADrop)
{
    QMimeData clipboard;
    clipboard.setUrls({file("talk.wav", wav())});
    EXPECT_TRUE(m_intake->paste(clipboard));
    Outcome expected;
    expected.current = "job-1";
    expected.requested = {"talk.wav"};
    EXPECT_EQ(settle(expected), expected);
    // A clipboard without content is refused with false, so the caller can tell that nothing was
    // taken.
    EXPECT_FALSE(m_intake->paste(QMimeData()));
}

// ---- leaving a job ----

class FakeLeaveAsker final : public Model::LeaveAsker {
public:
    // Stands in for the dialog: it notes the question as "title | message" and answers at once
    // with the preset value.
    bool askToLeave(const QString& title, const QString& message) override
    {
        asked.append(title + " | " + message);
        return answer;
    }
    // False is "Stay", so a test has to choose leaving explicitly.
    bool answer = false;
    QStringList asked;
};

class LeaveTest : public IntakeTest {
protected:
    void SetUp() override
    {
        // The base goes first, because it creates the model and settings used in the next line.
        IntakeTest::SetUp();
        // In the tests above, with no confirmation object, the notice and the pending item stay
        // up. With this one in place the asker answers them.
        m_leave = std::make_unique<Model::LeaveConfirmation>(*m_model, *m_settings, m_asker);
    }
    std::shared_ptr<FakeLeaveAsker> m_asker = std::make_shared<FakeLeaveAsker>();
    std::unique_ptr<Model::LeaveConfirmation> m_leave;
};

TEST_F(LeaveTest, BackFromAFinishedJobAsksNothing)
{
    auto done = std::make_shared<FakeJob>("done", true);
    m_model->setCurrentJob(done);
    m_model->goBack();
    TestSupport::processPendingEvents();
    EXPECT_FALSE(m_model->currentJob());
    EXPECT_TRUE(m_asker->asked.isEmpty());
    // Counts how often the job itself was told to leave. A finished job is just taken off the
    // screen.
    EXPECT_EQ(done->left, 0);
}

TEST_F(LeaveTest, BackFromAWorkingJobAsksWithWhatRuns)
{
    // Written in the form the asker notes, title and message joined by " | ".
    const QString transcribing = "Do you want to leave? | Transcription is running. If you leave it will be cancelled.";
    const QString summarizing = "Do you want to leave? | Summarization is running. If you leave it will be cancelled.";

    // Not started yet: "Stay" keeps it as it is.
    auto running = std::make_shared<FakeJob>("running", false);
    m_model->setCurrentJob(running);
    m_model->goBack();
    TestSupport::processPendingEvents();
    EXPECT_EQ(m_asker->asked, QStringList{transcribing});
    // Compares pointers: staying must keep the very same job, not another with its id.
    EXPECT_EQ(m_model->currentJob(), running);
    // The answer has been given, so the notice must not linger and block the next question.
    EXPECT_FALSE(m_model->showJobInterruptionNotice());
    EXPECT_EQ(running->left, 0);

    // A finished job writing its summary: "Leave" leaves and closes it.
    auto summary = std::make_shared<FakeJob>("summary", true);
    // The job is finished, yet its summary makes it count as working, with a message of its own.
    summary->summarizing = true;
    m_model->setCurrentJob(summary);
    m_asker->answer = true;
    m_model->goBack();
    TestSupport::processPendingEvents();
    // The second question; were there none, value(1) would give an empty text and the check would
    // fail cleanly. It also shows that replacing the running job directly asked nothing in
    // between.
    EXPECT_EQ(m_asker->asked.value(1), summarizing);
    EXPECT_EQ(summary->left, 1);
    EXPECT_FALSE(m_model->currentJob());
}

TEST_F(LeaveTest, LeaveOpensWhatWaited)
{
    m_model->setCurrentJob(std::make_shared<FakeJob>("running", false));
    const QString id = storedJob();
    // Set before the link is handled, since the question may come during that call.
    m_asker->answer = true;
    m_intake->handleUrl(intakeLink("id=" + id));
    // The current job is tested for null first, because there may be none between leaving the old
    // job and opening the new one.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->currentJob() && m_model->currentJob()->id() == id; }));
    EXPECT_EQ(m_asker->asked.size(), 1);
    // Once opened, the stored job must no longer wait as pending, or it could be opened again.
    EXPECT_FALSE(m_model->pendingJob());
}

} // namespace
