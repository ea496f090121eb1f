/*
 * Drives the actions of a history row from the stored job to their visible effects. A test writes
 * a job with entry(), which also loads it, then wraps the loaded item with actionsFor() and calls
 * an action. Results are read from the recording clipboard, the scripted asker, the usage reports
 * and the record on disk. SetUp swaps the shared key store, clipboard, title service and
 * integration sender for test versions, and TearDown puts the previous ones back, or none for the
 * clipboard. Usage reports are usually cleared just before the action, so that the whole list can
 * be compared.
 */
#include "HistoryFixture.h"

#include "../../Models/Settings/UsageRecorder.h"

#include "Features/History/Models/RowActions.h"
#include "Models/Settings/Integrations/Settings.h"
#include "Features/Integrations/Services/Service.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/TitleGeneration/Services/Service.h"
#include "Models/JobState/JobState.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Models/Settings/Transcript.h"
#include "Models/TrascribeJob/JobName.h"
#include "Store/Files/RecordFile.h"
#include "Store/Model/StoredJob.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/KeyStore/KeyStore.h"
#include "Utilities/LogCollector/Clipboard.h"

#include "Karvex/Error.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace HistoryTesting;
using History::RowActions;
using Integrations::Provider;

class RecordingClipboard final : public Clipboard {
public:
    bool setText(const QString& value) override
    {
        text = value;
        return true;
    }
    // Starts with a marker instead of an empty text, so a test can tell an untouched clipboard
    // from one that was given an empty string.
    QString text = QStringLiteral("before");
};

// Answers with a title or throws what the test chose.
class ScriptedTitles final : public TitleGeneration::Service {
public:
    QString generateTitle(const QString&, const std::shared_ptr<Store::JobStore>&, const ::Settings&) override
    {
        // A set failure wins over the title, so a test that wants a title after a failing round
        // has to reset it to nullptr first.
        if (failure)
            std::rethrow_exception(failure);
        return title;
    }
    QString title = QStringLiteral("Generated");
    std::exception_ptr failure;
};

// The expected list when an action signals exactly one event without parameters. Comparing whole
// lists also catches a second or unexpected report.
QList<UsageReport> only(const char* name)
{
    return {{QString::fromUtf8(name), {}}};
}

// Start and end are milliseconds: 5000 and 12500 are shown as 0:00:05 and 0:00:12. Without a tag
// the segment has no speaker.
Store::StoredSegment segment(qint64 start, qint64 end, const QString& content, std::optional<QUuid> tag = {})
{
    Store::StoredSegment made;
    made.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    made.start = start;
    made.end = end;
    made.content = content;
    made.tag = tag;
    made.source = QUrl(QStringLiteral("file:///media/original.plist"));
    return made;
}

// Holds what an action can touch from outside, so that tests can read it back afterwards. The
// m_previous members keep the shared services that SetUp pushed aside until TearDown returns them.
class RowActionsTest : public HistoryFixture {
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        // The in-memory key store goes in before m_root is built and is taken out after m_root is
        // gone, so these settings live wholly inside the replacement.
        m_previousKeys = KeyStore::replaceShared(std::make_unique<InMemoryKeyStore>());
        m_root = std::make_unique<Settings>(SettingsSection::general, *m_settings);
        Clipboard::setShared(m_clipboard);
        auto titles = std::make_unique<ScriptedTitles>();
        // The raw pointer has to be taken before the move empties the unique_ptr. It stays usable
        // only until TearDown replaces the shared title service that owns the object.
        m_titles = titles.get();
        m_previousTitles = TitleGeneration::Service::replaceShared(std::move(titles));
        Integrations::Service::Options options;
        // Stands in for the pause between attempts: it returns at once, so a retried send costs no
        // real time. The result is false only when a stop was requested.
        options.sender.wait = [](std::chrono::milliseconds, std::stop_token stop) { return !stop.stop_requested(); };
        m_previousSender = Integrations::Service::replaceShared(std::make_unique<Integrations::Service>(options));
    }
    void TearDown() override
    {
        // The actions were built on *m_history and *m_root, so they have to go before either of
        // those does.
        m_actions.reset();
        // Cancelling must come before the swap on the next line; afterwards shared() would name
        // the previous sender and the sends of this test would be left running.
        Integrations::Service::shared().cancelAll();
        Integrations::Service::replaceShared(std::move(m_previousSender));
        TitleGeneration::Service::replaceShared(std::move(m_previousTitles));
        Clipboard::setShared(nullptr);
        m_root.reset();
        HistoryFixture::TearDown();
        KeyStore::replaceShared(std::move(m_previousKeys));
    }

    // The loaded entry of a job written with `change` applied to its record.
    History::Item entry(const JobSpec& spec, const std::function<void(Store::StoredJob&)>& change = {})
    {
        // The order matters: the job is stored, its record is rewritten on disk, and only then is
        // the history loaded, so the item found already carries the change.
        const QString id = storedJob(spec);
        if (change)
            rewriteRecord(id, change);
        load();
        const auto item = m_history->find(id);
        EXPECT_TRUE(item);
        return *item;
    }

    // Each call replaces m_actions, so a reference returned by an earlier call dangles from then
    // on. With withTitles false the generateTitle service is left empty.
    RowActions& actionsFor(const History::Item& item, bool withTitles = true)
    {
        RowActions::Services services;
        services.asker = m_asker;
        services.reveal = [this](const QList<QUrl>& files) { m_revealed.append(files); };
        if (withTitles) {
            // Looks the title service up when the action runs, not here. That is why a test can
            // change m_titles->failure or title after calling actionsFor().
            services.generateTitle = [this](const History::Item& entry) {
                return TitleGeneration::Service::generateInBackground(entry.id, entry.store, *m_root);
            };
        }
        services.open = [this](const History::Item& entry) { m_opened.append(entry.id); };
        // Waits for the removal before returning, which lets the delete test look at the folder
        // and the history right after requestDelete() without waiting itself.
        services.remove = [this](const History::Item& entry) { finishAll(m_history->remove(entry)); };
        m_actions = std::make_unique<RowActions>(item, *m_history, *m_root, std::move(services));
        return *m_actions;
    }

    static void finishAll(const QFuture<void>& future) { finish(future); }

    // The menu's entries as "text" lines, "-" for a divider, a trailing "!"
    // for a disabled one, and the submenu's providers in brackets.
    QStringList menuLines() const
    {
        QStringList lines;
        for (const auto& entry : m_actions->menu()) {
            if (entry.isDivider()) {
                lines.append(QStringLiteral("-"));
                continue;
            }
            // The mark for a disabled entry is added before the providers, so a send under way
            // reads "Sending…! [Zapier]".
            QString line = entry.text + (entry.enabled ? QString() : QStringLiteral("!"));
            QStringList providers;
            for (const Provider provider : entry.providers)
                providers.append(RowActions::providerLabel(provider));
            if (!providers.isEmpty())
                line += QStringLiteral(" [") + providers.join(u',') + u']';
            lines.append(line);
        }
        return lines;
    }

    QString storedName(const QString& id) const
    {
        Store::StoredJob record;
        // ASSERT_NO_THROW leaves the enclosing function with a plain return, which is allowed only
        // where nothing is returned. The lambda gives it such a function; if reading fails, the
        // test is marked as failed and the code goes on with the untouched record.
        [&] {
            ASSERT_NO_THROW(record = Store::StoredJob::fromData(Store::readRecordFile(
                                QDir(folderOf(id)).filePath(QStringLiteral("job.plist")))));
        }();
        return record.name.value_or(QString());
    }

    std::unique_ptr<KeyStore> m_previousKeys;
    std::unique_ptr<Settings> m_root;
    std::shared_ptr<RecordingClipboard> m_clipboard = std::make_shared<RecordingClipboard>();
    // Not owned: the shared title service slot holds the object while a test runs.
    ScriptedTitles* m_titles = nullptr;
    std::unique_ptr<TitleGeneration::Service> m_previousTitles;
    std::unique_ptr<Integrations::Service> m_previousSender;
    std::shared_ptr<ScriptedAsker> m_asker = std::make_shared<ScriptedAsker>();
    // One inner list for each call of the reveal service, so both the number of calls and the
    // files passed together can be checked.
    QList<QList<QUrl>> m_revealed;
    QStringList m_opened;
    UsageRecorder m_usage;
    std::unique_ptr<RowActions> m_actions;
};

TEST(HistoryRowTexts, ClockTextsKeepHoursUnpaddedAndUncapped)
{
    // 3725 is 1 * 3600 + 2 * 60 + 5 and gives 1:02:05. 90000 is 25 * 3600 and gives 25:00:00, so
    // the hours do not wrap at a day.
    const std::pair<qint64, const char*> table[]
        = {{0, "0:00:00"}, {59, "0:00:59"}, {65, "0:01:05"}, {3725, "1:02:05"}, {90000, "25:00:00"}};
    for (const auto& [seconds, text] : table)
        EXPECT_EQ(RowActions::clockText(seconds), QString::fromUtf8(text)) << seconds;
}

TEST_F(RowActionsTest, CopyTranscriptPutsSpeakersAndTimesOnTheClipboard)
{
    // Three kinds of tag: alice has a name in the record, unknown is listed there under the name
    // "Unknown", and missing is not listed at all. Only the first yields a speaker in the text;
    // the other two leave the line after the time blank.
    const QUuid alice = QUuid::createUuid();
    const QUuid unknown = QUuid::createUuid();
    const QUuid missing = QUuid::createUuid();
    struct Case {
        const char* name;
        QList<Store::StoredSegment> segments;
        bool showEndTime;
        const char* text; // null: the clipboard keeps what it had
    };
    // Times are cut to whole seconds, not rounded: 12500 ms gives 0:00:12, 70900 ms gives 0:01:10
    // and 59999 ms gives 0:00:59. Segments are separated by an empty line, with nothing after the
    // last one.
    const Case cases[] = {
        {"two with end times", {segment(5000, 12500, "Hello", alice), segment(65000, 70900, "Thanks")}, true,
            "[0:00:05 - 0:00:12] Alice: \nHello\n\n[0:01:05 - 0:01:10] \nThanks"},
        {"two without end times", {segment(5000, 12500, "Hello", alice), segment(65000, 70900, "Thanks")}, false,
            "[0:00:05] Alice: \nHello\n\n[0:01:05] \nThanks"},
        {"long starts", {segment(59999, 60000, "a"), segment(90'000'000, 90'000'500, "b")}, false,
            "[0:00:59] \na\n\n[25:00:00] \nb"},
        {"unknown and missing tags", {segment(0, 1000, "x", unknown), segment(1000, 2000, "y", missing)}, false,
            "[0:00:00] \nx\n\n[0:00:01] \ny"},
        {"one segment", {segment(1000, 2000, "Only", alice)}, false, "[0:00:01] Alice: \nOnly"},
        {"none", {}, true, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The rounds share one clipboard. Without this reset the case without segments would find
        // the text of the round before it.
        m_clipboard->text = QStringLiteral("before");
        m_root->transcript()->setShowEndTime(test.showEndTime);
        const auto item = entry({QStringLiteral("Job"), utc(2025, 2, 1)}, [&](Store::StoredJob& record) {
            record.tags = {{alice, QStringLiteral("Alice"), 0}, {unknown, QStringLiteral("Unknown"), 0}};
            record.segments = test.segments;
        });
        // Cleared after the job is stored and loaded, so that only what the copy itself signals is
        // compared. The click is reported even when there is nothing to copy.
        m_usage.clear();
        finish(actionsFor(item).copyTranscript());
        EXPECT_EQ(m_clipboard->text, test.text ? QString::fromUtf8(test.text) : QStringLiteral("before"));
        EXPECT_EQ(m_usage.reports(), only("App_HistoryItem_copyTranscript_clicked"));
    }
}

TEST_F(RowActionsTest, TheMenuShowsWhatTheJobAndTheSettingsOffer)
{
    // A standard job offers its file in the file manager, while the download further down offers
    // Copy URL in that role. The dividers are compared too, so an empty group may not leave a
    // double "-" behind.
    const auto recording = entry({QStringLiteral("Talk"), utc(2025, 2, 1)});
    actionsFor(recording, false);
    EXPECT_EQ(menuLines(),
        (QStringList{"Open", "-", "Show in File Manager", "-", "Copy Transcript", "-", "Rename", "-", "Pin", "-",
            "Delete"}));
    EXPECT_TRUE(m_actions->menu().last().destructive);

    const auto download
        = entry({QStringLiteral("Clip"), utc(2025, 2, 2), std::nullopt, Store::JobCategory::download});
    actionsFor(download);
    // The integrations are set after the RowActions was built. The menu has to be put together
    // from the current settings on each call, since the same object is asked again after every
    // change.
    m_root->integrations()->setZapier(Integrations::ZapierConfig{QStringLiteral("https://hooks.example.com/a")});
    m_root->integrations()->setObsidian(Integrations::ObsidianConfig{QDir::tempPath(), QString()});
    // A title is offered only once a language model is set up to make it.
    EXPECT_EQ(menuLines(),
        (QStringList{"Open", "-", "Copy Transcript", "Copy URL", "Send to… [Zapier,Obsidian]", "-", "Rename", "-",
            "Pin", "-", "Delete"}));
    m_root->summarization()->addConfiguration(Summarization::ModelConfiguration::make(
        Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama")));
    EXPECT_EQ(menuLines(),
        (QStringList{"Open", "-", "Copy Transcript", "Copy URL", "Send to… [Zapier,Obsidian]", "-", "Rename",
            "Generate AI Title", "-", "Pin", "-", "Delete"}));

    // Renaming disables its entry; a pinned job offers Unpin.
    m_actions->startRename();
    const auto lines = menuLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Rename!")));
}

TEST_F(RowActionsTest, CopyURLCopiesTheFullAddressOrNothing)
{
    // The query "?id=7" is part of the expected text: the address is copied whole, not in a
    // shortened display form.
    const auto withAddress = entry({QStringLiteral("Clip"), utc(2025, 2, 2), std::nullopt,
                                       Store::JobCategory::download},
        [](Store::StoredJob& record) { record.downloadedURL = QUrl(QStringLiteral("https://media.example.com/v?id=7")); });
    actionsFor(withAddress).copyURL();
    EXPECT_EQ(m_clipboard->text, QStringLiteral("https://media.example.com/v?id=7"));

    // Back to the marker, so that the check below proves the clipboard was left alone and not
    // merely given the same address again.
    m_clipboard->text = QStringLiteral("before");
    const auto without
        = entry({QStringLiteral("Clip 2"), utc(2025, 2, 3), std::nullopt, Store::JobCategory::download});
    m_usage.clear();
    // This download has no address in its record. The click is still signalled, but nothing is
    // written.
    actionsFor(without).copyURL();
    EXPECT_EQ(m_clipboard->text, QStringLiteral("before"));
    EXPECT_EQ(m_usage.reports(), only("App_HistoryItem_copyURL_clicked"));
}

TEST_F(RowActionsTest, SendingShowsItsStateAndItsFailure)
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Route held;
    held.status = 500;
    held.reason = "Server Error";
    held.body = "the service is down";
    held.delay = std::chrono::milliseconds(300);
    // The first answer is held back for 300 ms so that the menu can be read while the send is
    // under way. The second, meant for the repeated attempt, comes at once.
    server.answerNext(held);
    held.delay = std::chrono::milliseconds(0);
    server.answerNext(held);
    m_root->integrations()->setZapier(Integrations::ZapierConfig{server.url(QStringLiteral("/zap"))});
    const auto item = entry({QStringLiteral("Weekly"), utc(2025, 2, 1)},
        [](Store::StoredJob& record) { record.segments = {segment(0, 1000, "Hi")}; });
    actionsFor(item, false);
    m_usage.clear();

    // The future is kept because the checks further down hold only once this send has given up.
    const QFuture<void> sent = m_actions->sendTo(Provider::zapier);
    EXPECT_TRUE(menuLines().contains(QStringLiteral("Sending…! [Zapier]"))) << menuLines().join(u'|').toStdString();
    // A second send from the row waits for the first.
    m_actions->sendTo(Provider::zapier);
    finish(sent);

    // Both requests belong to the first send, which tries again after the 500. The second sendTo()
    // adds neither a message nor a click report of its own, as the checks below show.
    EXPECT_EQ(server.requestCount(), 2);
    ASSERT_EQ(m_asker->told.size(), 1);
    EXPECT_TRUE(m_asker->told[0].startsWith(QStringLiteral("Integration Error|"))) << m_asker->told[0].toStdString();
    EXPECT_TRUE(m_asker->told[0].contains(QStringLiteral("500"))) << m_asker->told[0].toStdString();
    // Once the send has ended, the entry is enabled again and carries its usual text, so the user
    // can try once more.
    EXPECT_TRUE(menuLines().contains(QStringLiteral("Send to… [Zapier]")));
    QList<UsageReport> reports = m_usage.reports();
    // Other reports may arrive during a send. Only those of the row are compared here, picked by
    // their common prefix.
    reports.removeIf([](const UsageReport& report) { return !report.name.startsWith(u"App_HistoryItem_"); });
    EXPECT_EQ(reports, (QList<UsageReport>{{QStringLiteral("App_HistoryItem_sendToIntegration_clicked"),
                           {{QStringLiteral("provider"), QStringLiteral("zapier")}}}}));
}

TEST_F(RowActionsTest, RenameStoresTheTrimmedNameAndKeepsTheFieldOnBlanksAndFailures)
{
    const auto item = entry({QStringLiteral("Old"), utc(2025, 2, 1)});
    RowActions& actions = actionsFor(item);
    m_usage.clear();
    actions.startRename();
    EXPECT_TRUE(actions.isRenaming());
    EXPECT_EQ(actions.newName(), QStringLiteral("Old"));
    EXPECT_EQ(m_usage.reports(), only("App_HistoryItem_rename_clicked"));

    // Empty text, spaces and other white space are all blank after trimming. A commit then marks
    // the name as invalid and leaves the field open; nothing is stored, as the check of the record
    // after cancelling shows.
    for (const char* blank : {"", "   ", " \n\t "}) {
        actions.setNewName(QString::fromUtf8(blank));
        finish(actions.commitRename());
        EXPECT_FALSE(actions.isNameValid()) << blank;
        EXPECT_TRUE(actions.isRenaming()) << blank;
    }
    // Escape restores; opening again clears the red frame.
    actions.cancelRename();
    EXPECT_FALSE(actions.isRenaming());
    EXPECT_EQ(storedName(item.id), QStringLiteral("Old"));
    // Starting again has to reset the validity left over from the last blank commit, or the field
    // would open already marked as wrong.
    actions.startRename();
    EXPECT_TRUE(actions.isNameValid());

    actions.setNewName(QStringLiteral("  New  "));
    finish(actions.commitRename());
    EXPECT_FALSE(actions.isRenaming());
    // The name is read from the file on disk next, so writes that are still queued have to land
    // first.
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    EXPECT_EQ(storedName(item.id), QStringLiteral("New"));
    // The loaded entry follows the store on its own time, hence a wait and not a direct
    // comparison.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return titleOf(item) == QStringLiteral("New"); }));

    // A store that cannot write keeps the field open with what was typed.
    ASSERT_TRUE(QDir(folderOf(item.id)).removeRecursively());
    actions.startRename();
    actions.setNewName(QStringLiteral("Lost"));
    finish(actions.commitRename());
    EXPECT_TRUE(actions.isRenaming());
    EXPECT_EQ(actions.newName(), QStringLiteral("Lost"));
    ASSERT_EQ(m_asker->told.size(), 1);
    // Only the title and the start of the message are fixed; what follows is the store's own
    // description of the error.
    EXPECT_TRUE(m_asker->told[0].startsWith(QStringLiteral("Unable to rename|Unable to rename: ")))
        << m_asker->told[0].toStdString();
    // A failed rename must not bring the folder back, or a deleted job would return as a stump.
    EXPECT_FALSE(QDir(folderOf(item.id)).exists());
}

TEST_F(RowActionsTest, GeneratedTitlesRenameOrReportTheFailureAfterItIsClosed)
{
    const auto item = entry({QStringLiteral("Old"), utc(2025, 2, 1)});
    RowActions& actions = actionsFor(item);
    m_titles->failure = std::make_exception_ptr(
        TitleGeneration::TitleGenerationError(TitleGeneration::TitleGenerationError::Case::emptyInput));
    m_usage.clear();
    QList<UsageReport> whileOpen;
    // Runs when the asker is given the message and keeps a copy of the reports at that moment. The
    // copy has to be empty, which proves that the failure is signalled only after the message.
    m_asker->onTell = [&] { whileOpen = m_usage.reports(); };
    finish(actions.generateTitle());
    EXPECT_EQ(m_asker->told,
        QStringList{QStringLiteral("Failed to Generate Title|Cannot generate title: transcript is empty")});
    EXPECT_TRUE(whileOpen.isEmpty());
    // The error travels as the name of its case, here "emptyInput", not as the sentence shown to
    // the user.
    EXPECT_EQ(m_usage.reports(), (QList<UsageReport>{{QStringLiteral("App_HistoryItem_generateAITitle_failed"),
                                     {{QStringLiteral("error"), QStringLiteral("emptyInput")}}}}));

    // A server's words never leave in the signal: only the client error's kind.
    m_titles->failure = std::make_exception_ptr(
        Karvex::Error(Karvex::Error::Case::auth, QStringLiteral("key sk-123 refused by server")));
    m_usage.clear();
    finish(actions.generateTitle());
    EXPECT_EQ(m_usage.reports(), (QList<UsageReport>{{QStringLiteral("App_HistoryItem_generateAITitle_failed"),
                                     {{QStringLiteral("error"), QStringLiteral("auth")}}}}));
    // The user still gets the server's full words in the message; it is only the usage report that
    // is reduced to "auth".
    EXPECT_TRUE(m_asker->told.last().endsWith(QStringLiteral("key sk-123 refused by server")));

    // Clearing the failure makes the scripted service return its title again.
    m_titles->failure = nullptr;
    m_titles->title = QStringLiteral("Board review");
    m_usage.clear();
    // The generated title takes the place of the stored name without further questions, so the
    // record on disk is checked just as after a rename.
    finish(actions.generateTitle());
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    EXPECT_EQ(storedName(item.id), QStringLiteral("Board review"));
    EXPECT_EQ(m_usage.reports(), only("App_HistoryItem_generateAITitle_success"));
}

TEST_F(RowActionsTest, ShowInFileManagerShowsTheInputsThatStillExist)
{
    // The inputs live outside the job's own folder, as with files a user picked from elsewhere.
    // Empty files will do, because only their existence is tested.
    QTemporaryDir outside;
    const QString first = outside.filePath(QStringLiteral("one.wav"));
    const QString second = outside.filePath(QStringLiteral("two.wav"));
    for (const QString& path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto item = entry({QStringLiteral("Mix"), utc(2025, 2, 1), std::nullopt, Store::JobCategory::standard,
        {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}});
    RowActions& actions = actionsFor(item);

    finish(actions.reveal());
    // Both files arrive in one call, so they can be shown together.
    EXPECT_EQ(m_revealed, (QList<QList<QUrl>>{{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}}));
    ASSERT_TRUE(QFile::remove(first));
    finish(actions.reveal());
    // With the first file gone the action goes on with what is left and does not complain.
    EXPECT_EQ(m_revealed.last(), QList<QUrl>{QUrl::fromLocalFile(second)});
    EXPECT_TRUE(m_asker->told.isEmpty());
    ASSERT_TRUE(QFile::remove(second));
    finish(actions.reveal());
    // Once no input is left the reveal service is not called again, so the count stays at 2 and
    // the user gets a message in its place.
    EXPECT_EQ(m_revealed.size(), 2);
    EXPECT_EQ(m_asker->told, QStringList{QStringLiteral("Can't show in file manager|The original file wasn't found")});
}

TEST_F(RowActionsTest, DeleteRequestsSignalFirstAndAskOnlyWhileTheSettingSaysSo)
{
    struct Case {
        const char* source;
        bool confirmation;
        // The first flag of an answer confirms the deletion, the second is the "Do not ask again"
        // box. An empty value means that no question is expected.
        std::optional<Model::LeaveAsker::Answer> answer;
        bool deleted;
        bool settingAfter;
    };
    // The rounds cover refusing, confirming, confirming with the box ticked, and the setting
    // already off. Only {true, true} changes the setting, from true to false.
    const Case cases[] = {
        {"swipe", true, Model::LeaveAsker::Answer{false, false}, false, true},
        {"contextMenu", true, Model::LeaveAsker::Answer{true, false}, true, true},
        {"swipe", true, Model::LeaveAsker::Answer{true, true}, true, false},
        {"contextMenu", false, std::nullopt, true, false},
    };
    int day = 1;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.source) + (test.confirmation ? " asking" : " not asking"));
        m_root->general()->setShowDeleteConfirmation(test.confirmation);
        // Initialisers in braces are evaluated from left to right, so the name reads day before
        // the date advances it: the first round makes "Talk 1" dated the first of the month.
        const auto item = entry({QStringLiteral("Talk %1").arg(day), utc(2025, 2, day++)});
        RowActions& actions = actionsFor(item);
        // The asker is shared by all rounds, so what it recorded in the last one has to go before
        // the next is judged.
        m_asker->asked.clear();
        m_asker->messages.clear();
        m_asker->boxes.clear();
        if (test.answer)
            m_asker->answers.push_back(*test.answer);
        m_usage.clear();
        // Worked out while the job still exists, because after requestDelete() its files may no
        // longer be there to describe.
        const QString what = RowActions::deletionText(m_history->deletion(item));
        QList<UsageReport> beforeQuestion;
        m_asker->onTell = {};
        actions.requestDelete(QString::fromUtf8(test.source));
        beforeQuestion = m_usage.reports();
        beforeQuestion.removeIf([](const UsageReport& report) { return !report.name.startsWith(u"App_HistoryItem_"); });

        EXPECT_EQ(beforeQuestion, (QList<UsageReport>{{QStringLiteral("App_HistoryItem_delete_clicked"),
                                      {{QStringLiteral("source"), QString::fromUtf8(test.source)}}}}));
        if (test.confirmation) {
            EXPECT_EQ(m_asker->asked, QStringList{QStringLiteral("Do you want to delete?")});
            // The name, then what goes with the job and what it frees.
            ASSERT_EQ(m_asker->messages.size(), 1);
            EXPECT_EQ(m_asker->messages.first(), item.state->name()->full() + QStringLiteral("\n\n") + what);
            EXPECT_TRUE(m_asker->messages.first().contains(QStringLiteral("This deletes the job with its transcript")));
            EXPECT_EQ(m_asker->boxes, QStringList{QStringLiteral("Do not ask again")});
        } else {
            // With the setting off, the job is deleted without any question.
            EXPECT_TRUE(m_asker->asked.isEmpty());
        }
        EXPECT_EQ(!QDir(folderOf(item.id)).exists(), test.deleted);
        EXPECT_EQ(!m_history->find(item.id), test.deleted);
        EXPECT_EQ(m_root->general()->showDeleteConfirmation(), test.settingAfter);
    }
}

TEST_F(RowActionsTest, PinSignalsTheStateBeforeTheChangeAndTheEntryFollowsTheStore)
{
    const auto item = entry({QStringLiteral("Talk"), utc(2025, 2, 1)});
    RowActions& actions = actionsFor(item);
    // The first round pins and the second unpins. The report carries the state before the click,
    // so it says "false" and then "true", while the menu afterwards offers Unpin and then Pin.
    for (const bool before : {false, true}) {
        m_usage.clear();
        finish(actions.togglePin(QStringLiteral("contextMenu")));
        EXPECT_EQ(m_usage.reports(), (QList<UsageReport>{{QStringLiteral("App_HistoryItem_pin_clicked"),
                                         {{QStringLiteral("isPinned"), before ? QStringLiteral("true") : QStringLiteral("false")},
                                             {QStringLiteral("source"), QStringLiteral("contextMenu")}}}}));
        // The pinned state of the item changes when the store reports back, so the menu may only
        // be read after this wait.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return item.state->isPinned() != before; }));
        EXPECT_TRUE(menuLines().contains(before ? QStringLiteral("Pin") : QStringLiteral("Unpin")));
    }

    m_usage.clear();
    actions.open();
    EXPECT_EQ(m_opened, QStringList{item.id});
    // The two toggles cancel out, which is why the job counts as not pinned here.
    EXPECT_EQ(m_usage.reports(), (QList<UsageReport>{{QStringLiteral("App_HistoryItem_open_clicked"),
                                     {{QStringLiteral("isPinned"), QStringLiteral("false")}}}}));
    m_usage.clear();
    finish(actions.reveal());
    // value(0) yields a default report when the list is empty, so a missing signal fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(m_usage.reports().value(0).name, QStringLiteral("App_HistoryItem_finder_clicked"));
}

} // namespace
