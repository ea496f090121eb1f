/*
 * Drives the watch-folder settings over an in-memory store and checks both the raw JSON left under
 * the list's key and the list read back from it. Shared doubles stand in for the open panel and
 * the alerts, and must be installed before the call that reaches them. A usage recorder and signal
 * spies tell real changes from calls that must stay silent, so setup writes come before a spy is
 * attached or the recorder is cleared. The last test needs no store: it counts the change signals
 * of the state object.
 */
#include "Features/WatchFolders/Models/Config.h"
#include "Features/WatchFolders/Services/FolderProbe.h"
#include "Models/Settings/WatchFolders/Settings.h"
#include "Models/Settings/WatchFolders/State.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/Fatals/ModalAlert.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/PropertyList/Dates.h"

#include "../../Models/Settings/UsageRecorder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using WatchFolders::WatchedFolder;

namespace {

const QString foldersKey = QStringLiteral("watchFolders.folders");

// Answers an open panel at once with the result given at construction; an empty optional plays a
// cancelled panel.
class ChosenFolderPanels final : public FilePanels {
public:
    explicit ChosenFolderPanels(std::optional<QUrl> answer)
        : m_answer(std::move(answer))
    {
    }
    std::optional<QUrl> runSavePanel(const SaveOptions&) override { return std::nullopt; }
    std::optional<QUrl> runOpenPanel(const OpenOptions& options) override
    {
        asked = options;
        return m_answer;
    }
    std::optional<OpenOptions> asked;

private:
    std::optional<QUrl> m_answer;
};

class RecordingPresenter final : public ModalAlertPresenter {
public:
    void runModal(const ModalAlert& alert) override { shown.append(alert); }
    QList<ModalAlert> shown;
};

class WatchFolderSettings : public ::testing::Test {
protected:
    // The shared slots outlive the fixture, so a double left in them would go on answering in
    // later tests.
    void TearDown() override
    {
        FilePanels::setShared(nullptr);
        ModalAlertPresenter::setShared(nullptr);
    }

    // Creates the folder as well as naming it. That matters because canonicalPath() gives an empty
    // string for a path that does not exist.
    QUrl folderUrl(const QString& name) const
    {
        QDir(temp.path()).mkpath(name);
        return QUrl::fromLocalFile(temp.filePath(name));
    }

    WatchedFolder folder(const QString& name) const
    {
        const QUrl url = folderUrl(name);
        return WatchedFolder::make(url, QFile::encodeName(url.toLocalFile()));
    }

    // Dereferences the stored value unchecked, so call it after something has been written. Bytes
    // that are not a JSON array come back as an empty array.
    QJsonArray storedArray() const { return QJsonDocument::fromJson(*store->dataValue(foldersKey)).array(); }

    void storeRaw(const QByteArray& json) { store->setData(foldersKey, json); }

    QTemporaryDir temp;
    // Must stay above the settings, which bind to it while being constructed; members are built in
    // this order and destroyed in reverse, so the store also outlives them.
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    WatchFolders::Settings settings{*store};
    UsageRecorder recorder;
};

// A stored object as another writer may leave it, to be completed per case.
QJsonObject storedObject(const QString& path)
{
    // The id is fixed, so two objects built here share it. The date is a number of seconds with a
    // fraction, and the bookmark is the Base64 of the path's bytes; the path itself need not
    // exist.
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427")},
        {QStringLiteral("url"), QUrl::fromLocalFile(path).toString()},
        {QStringLiteral("bookmark"), QString::fromLatin1(QFile::encodeName(path).toBase64())},
        {QStringLiteral("isActive"), true}, {QStringLiteral("dateAdded"), 787000000.25}};
}

QByteArray compact(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

TEST_F(WatchFolderSettings, AChosenFolderIsStoredWithItsAddressCanonicalPathAndDate)
{
    const QUrl chosen = folderUrl(QStringLiteral("Inbox Media"));
    auto panels = std::make_shared<ChosenFolderPanels>(chosen);
    FilePanels::setShared(panels);
    QSignalSpy changed(&settings, &WatchFolders::Settings::foldersChanged);
    // With a second reading after the call, this brackets the stored date, whose exact value the
    // test cannot know.
    const QDateTime before = QDateTime::currentDateTimeUtc();

    settings.promptForNewFolder();

    ASSERT_TRUE(panels->asked);
    EXPECT_TRUE(panels->asked->canChooseDirectories);
    EXPECT_FALSE(panels->asked->allowsMultipleSelection);
    EXPECT_EQ(panels->asked->message, QStringLiteral("Choose a folder to watch for new media files"));
    EXPECT_EQ(panels->asked->prompt, QStringLiteral("Watch Folder"));

    const QJsonArray stored = storedArray();
    ASSERT_EQ(stored.size(), 1);
    const QJsonObject object = stored.at(0).toObject();
    const QString id = object.value(QStringLiteral("id")).toString();
    // 32 hexadecimal digits and 4 hyphens make 36 characters, so a UUID written with braces would
    // fail here.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(object.value(QStringLiteral("url")).toString(), chosen.toString(QUrl::FullyEncoded));
    EXPECT_TRUE(object.value(QStringLiteral("url")).toString().startsWith(QStringLiteral("file:///")));
    // The url keeps the address as it was chosen, while the bookmark holds the path with links
    // resolved. The two differ where the temporary directory is itself reached through a link.
    const QString canonical = QDir(chosen.toLocalFile()).canonicalPath();
    EXPECT_EQ(object.value(QStringLiteral("bookmark")).toString(),
        QString::fromLatin1(QFile::encodeName(canonical).toBase64()));
    EXPECT_EQ(object.value(QStringLiteral("isActive")), QJsonValue(true));
    EXPECT_FALSE(object.contains(QStringLiteral("lastError")));
    const double seconds = object.value(QStringLiteral("dateAdded")).toDouble();
    EXPECT_GE(seconds, *PropertyList::secondsFromReferenceDate(before) - 0.001);
    EXPECT_LE(seconds, *PropertyList::secondsFromReferenceDate(QDateTime::currentDateTimeUtc()) + 0.001);

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(recorder.reports(), (QList<UsageReport>{{QStringLiteral("App_Settings_watchFolders_added"), {}}}));
    const auto read = settings.folders();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.at(0).url, chosen);
    EXPECT_EQ(WatchFolders::folderStatus(read.at(0)), WatchFolders::Status::ok);
}

TEST_F(WatchFolderSettings, APanelThatGivesNothingUsableAddsNothing)
{
    struct Case {
        const char* name;
        std::optional<QUrl> answer;
        bool alerts;
    };
    // Created and then deleted, so the address is well formed and only the folder behind it is
    // gone.
    const QUrl removed = folderUrl(QStringLiteral("gone"));
    QDir(removed.toLocalFile()).removeRecursively();
    const QList<Case> cases{
        {"cancelled", std::nullopt, false},
        {"removed before it was added", removed, true},
        {"not a local folder", QUrl(QStringLiteral("https://example.com/media")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilePanels::setShared(std::make_shared<ChosenFolderPanels>(c.answer));
        auto presenter = std::make_shared<RecordingPresenter>();
        ModalAlertPresenter::setShared(presenter);

        settings.promptForNewFolder();

        // Not even an empty list may be written. The cases share one store and one recorder, so a
        // leak from an earlier case would show in the later ones too.
        EXPECT_FALSE(store->contains(foldersKey));
        EXPECT_TRUE(recorder.reports().isEmpty());
        // Cancelling is a choice, not a failure, so it raises no alert. The assertion stops before
        // at(0) could read an empty list.
        ASSERT_EQ(presenter->shown.size(), c.alerts ? 1 : 0);
        if (c.alerts) {
            EXPECT_EQ(presenter->shown.at(0).style, ModalAlert::Style::Warning);
            EXPECT_EQ(presenter->shown.at(0).message, QStringLiteral("Failed to Add Folder"));
            EXPECT_EQ(presenter->shown.at(0).informativeText,
                QStringLiteral("Could not create security bookmark for the selected folder. Please try again."));
        }
    }
}

struct UnreadableCase {
    const char* name;
    const char* key; // removed from the second object, or replaced by `value`
    // Undefined asks for the key to be removed; Null is stored as a JSON null, which makes the two
    // separate cases.
    QJsonValue value;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it, a
// failure would show the struct as raw bytes.
void PrintTo(const UnreadableCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnreadableLists : public WatchFolderSettings, public ::testing::WithParamInterface<UnreadableCase> { };

// The first entry is sound in each case and only the second is spoilt, so an empty result shows
// that one bad entry makes the whole list unreadable.
TEST_P(UnreadableLists, ReadEmptyKeepTheirBytesAndAreBackedUpByTheNextChange)
{
    QJsonObject second = storedObject(temp.filePath(QStringLiteral("b")));
    if (GetParam().value.isUndefined())
        second.remove(QString::fromLatin1(GetParam().key));
    else
        second.insert(QString::fromLatin1(GetParam().key), GetParam().value);
    const QByteArray raw = compact({storedObject(temp.filePath(QStringLiteral("a"))), second});
    storeRaw(raw);

    testing::internal::CaptureStdout();
    const auto read = settings.folders();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(read.isEmpty());
    // rfind with position 0 can match only at the start, so this is a prefix test; the reason that
    // follows is left open.
    EXPECT_EQ(out.rfind("Failed to load watched folders: ", 0), 0u) << out;
    EXPECT_EQ(*store->dataValue(foldersKey), raw);
    EXPECT_TRUE(settings.loadError());

    testing::internal::CaptureStdout();
    settings.addFolder(folder(QStringLiteral("c")));
    testing::internal::GetCapturedStdout();
    // The optional is compared as it is, so a missing backup fails here instead of being
    // dereferenced. The backup must be the exact bytes, since the new list holds the added folder
    // alone and not the readable first entry.
    EXPECT_EQ(store->dataValue(settings.backupKey()), raw);
    EXPECT_EQ(settings.backupKey(), QStringLiteral("watchFolders.folders.backup"));
    ASSERT_EQ(settings.folders().size(), 1);
    EXPECT_FALSE(settings.loadError());
}

// url, bookmark and isActive have to be present. The id, dateAdded and lastError may be missing,
// but a value of the wrong type in them still spoils the list.
INSTANTIATE_TEST_SUITE_P(Objects, UnreadableLists,
    ::testing::Values(UnreadableCase{"no url", "url", QJsonValue::Undefined},
        UnreadableCase{"null url", "url", QJsonValue::Null}, UnreadableCase{"empty url", "url", QString()},
        UnreadableCase{"no bookmark", "bookmark", QJsonValue::Undefined},
        UnreadableCase{"bookmark not Base64", "bookmark", QStringLiteral("%%%")},
        UnreadableCase{"no isActive", "isActive", QJsonValue::Undefined},
        UnreadableCase{"isActive as text", "isActive", QStringLiteral("true")},
        UnreadableCase{"id not a UUID", "id", QStringLiteral("folder-2")},
        UnreadableCase{"date as text", "dateAdded", QStringLiteral("yesterday")},
        UnreadableCase{"error as number", "lastError", 3}));

TEST_F(WatchFolderSettings, OptionalKeysMayBeNullOrMissingAndUnknownKeysAreIgnored)
{
    QJsonObject object = storedObject(temp.filePath(QStringLiteral("a")));
    object.insert(QStringLiteral("lastError"), QJsonValue::Null);
    object.insert(QStringLiteral("colour"), QStringLiteral("blue"));
    object.remove(QStringLiteral("id"));
    object.remove(QStringLiteral("dateAdded"));
    storeRaw(compact({object}));

    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const auto first = settings.folders();
    const auto second = settings.folders();
    ASSERT_EQ(first.size(), 1);
    EXPECT_FALSE(first.at(0).lastError);
    EXPECT_GE(first.at(0).dateAdded, before);
    // Until a write stores one, every read makes up another id.
    EXPECT_NE(first.at(0).id, second.at(0).id);

    // Any change stores the id that its own read made up.
    settings.addFolder(folder(QStringLiteral("b")));
    const auto afterWrite = settings.folders();
    ASSERT_EQ(afterWrite.size(), 2);
    EXPECT_EQ(settings.folders().at(0).id, afterWrite.at(0).id);
    // Writing goes through the parsed entries, so the null error and the unknown key are both gone
    // after an unrelated change.
    const QJsonObject rewritten = storedArray().at(0).toObject();
    EXPECT_FALSE(rewritten.contains(QStringLiteral("lastError")));
    EXPECT_FALSE(rewritten.contains(QStringLiteral("colour")));
}

TEST_F(WatchFolderSettings, AnAddressAlreadyListedChangesNothing)
{
    const WatchedFolder first = folder(QStringLiteral("a"));
    settings.addFolder(first);
    const QByteArray before = *store->dataValue(foldersKey);
    recorder.clear();
    QSignalSpy changed(&settings, &WatchFolders::Settings::foldersChanged);

    // Same address, different bookmark: the address alone decides that the folder is already
    // listed, and the stored bookmark is kept.
    WatchedFolder again = WatchedFolder::make(first.url, QByteArrayLiteral("/elsewhere"));
    settings.addFolder(again);

    EXPECT_EQ(*store->dataValue(foldersKey), before);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(recorder.reports().isEmpty());
}

TEST_F(WatchFolderSettings, EntriesSharingAnIdAreRemovedTogetherAndUpdatedOneAtATime)
{
    WatchedFolder a = folder(QStringLiteral("a"));
    WatchedFolder twin = folder(QStringLiteral("b"));
    twin.id = a.id;
    const WatchedFolder other = folder(QStringLiteral("c"));
    // The twin comes last, with another entry between, so index 2 shows whether an update went
    // past the first match.
    settings.setFolders({a, other, twin});
    recorder.clear();

    // The argument only names the entry; the stored fields are kept.
    WatchedFolder named = a;
    named.url = QUrl(QStringLiteral("file:///somewhere/else"));
    settings.updateFolder(named, false);
    // The type of the second argument picks the overload: a bool sets the activity, an optional
    // string sets the error, and an empty optional clears it.
    settings.updateFolder(named, std::optional<QString>(QStringLiteral("The model is missing.")));
    auto list = settings.folders();
    EXPECT_FALSE(list.at(0).isActive);
    EXPECT_EQ(list.at(0).lastError, QStringLiteral("The model is missing."));
    EXPECT_EQ(list.at(0).url, a.url);
    EXPECT_EQ(list.at(2), twin);
    EXPECT_TRUE(recorder.reports().isEmpty());

    settings.updateFolder(named, std::optional<QString>());
    EXPECT_FALSE(settings.folders().at(0).lastError);

    // The stored entry has changed since this copy was made, yet the id still matches. Two entries
    // go, but one report is sent.
    settings.removeFolder(a);
    EXPECT_EQ(settings.folders(), (QList<WatchedFolder>{other}));
    EXPECT_EQ(recorder.reports(), (QList<UsageReport>{{QStringLiteral("App_Settings_watchFolders_removed"), {}}}));
}

TEST_F(WatchFolderSettings, UpdatingAnUnknownIdWritesNothing)
{
    settings.addFolder(folder(QStringLiteral("a")));
    const QByteArray before = *store->dataValue(foldersKey);
    QSignalSpy changed(&settings, &WatchFolders::Settings::foldersChanged);

    const WatchedFolder stranger = folder(QStringLiteral("b"));
    settings.updateFolder(stranger, false);
    settings.updateFolder(stranger, std::optional<QString>(QStringLiteral("failed")));

    EXPECT_EQ(*store->dataValue(foldersKey), before);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(WatchFolderSettings, OptionsAreStoredWithoutUsageSignals)
{
    settings.setIsEnabled(false);
    settings.setExportFormat(QStringLiteral("srt"));
    settings.setExportType(QStringLiteral("subtitles"));
    settings.setSkipExport(true);
    settings.setAddToHistory(true);
    settings.setDebounceDelay(2.5);
    EXPECT_TRUE(recorder.reports().isEmpty());
    EXPECT_EQ(store->doubleValue(QStringLiteral("watchFolders.debounceDelay")), 2.5);
}

TEST_F(WatchFolderSettings, TheSnapshotKeepsTheSettingsOfItsMomentAndListsOnlyActiveFolders)
{
    const WatchedFolder a = folder(QStringLiteral("a"));
    WatchedFolder off = folder(QStringLiteral("b"));
    off.isActive = false;
    const WatchedFolder c = folder(QStringLiteral("c"));
    settings.setFolders({a, off, c});
    settings.setDebounceDelay(1.5);
    settings.setExportFormat(QStringLiteral("vtt"));

    WatchFolders::Config config = WatchFolders::Config::snapshot(settings);
    // Changed after the snapshot was taken; the config must still hold 1.5, which shows it copied
    // the value.
    settings.setDebounceDelay(9);
    EXPECT_EQ(config.debounceDelay, 1.5);
    EXPECT_EQ(config.exportFormat, QStringLiteral("vtt"));
    EXPECT_EQ(config.activeFolders(), (QList<WatchedFolder>{a, c}));

    // The switch overrides the list: two active folders are still held, but none is handed out.
    config.isEnabled = false;
    EXPECT_TRUE(config.activeFolders().isEmpty());
}

TEST(WatchFolderState, TellsObserversOnlyOfRealChanges)
{
    WatchFolders::State state;
    QSignalSpy busy(&state, &WatchFolders::State::isBusyChanged);
    QSignalSpy queue(&state, &WatchFolders::State::queueChanged);
    QSignalSpy current(&state, &WatchFolders::State::currentChanged);

    state.setIsBusy(true);
    state.setIsBusy(true);
    // The initial values are an empty address and an empty queue, so setting them again is no
    // change.
    state.setCurrent(QUrl());
    state.setQueue({});
    state.setQueue({QUrl::fromLocalFile(QStringLiteral("/m/a.mp4"))});
    // A new list with equal contents; comparison is by value, so the queue's count stays at 1.
    state.setQueue({QUrl::fromLocalFile(QStringLiteral("/m/a.mp4"))});

    EXPECT_EQ(busy.count(), 1);
    EXPECT_EQ(current.count(), 0);
    EXPECT_EQ(queue.count(), 1);
}
