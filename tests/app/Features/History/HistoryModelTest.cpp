/*
 * Checks the history model from loading to deletion, and with it time groups, date search, the
 * list's rows and the text of durations. Tests either write job folders with storedJob and then
 * call load, or hand the model items without a store through setSourceItems when sorting,
 * selection or insertion is all they need. Results are mostly read back as ids or titles in order.
 * Deletion tests look at the disk as well as at the model, because an entry, its folder, its
 * recording files and its cached summary each have rules of their own.
 */
#include "HistoryFixture.h"
#include "../../Models/Main/MainFakes.h"

#include "Features/History/Models/DateSearch.h"
#include "Features/History/Models/ListModel.h"
#include "Features/History/Models/Model.h"
#include "Features/History/Models/OpenJobs.h"
#include "Features/History/Models/TimeGroup.h"
#include "Features/History/Models/RowActions.h"
#include "Features/Summarization/Services/Storage.h"
#include "Models/Formatting/TrackFormatting.h"
#include "Models/JobState/JobState.h"
#include "Models/ShownJob/Alert.h"
#include "Models/ShownJob/JobScreen.h"
#include "Processing/Downloading/Download.h"
#include "Utilities/FileSystem/Directories.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace HistoryTesting;

using HistoryModelTest = HistoryFixture;

// A history item over a job that exists only as a snapshot.
History::Item snapshotItem(const QString& id, const QDateTime& created, const QDateTime& modified)
{
    Store::JobSnapshot snapshot;
    snapshot.id = id;
    snapshot.name = id;
    snapshot.timestamp = created;
    snapshot.modified = modified;
    // The store is null, so these items serve for order, selection and insertion; renaming,
    // pinning or deleting needs a job written with storedJob.
    return {id, nullptr, std::make_shared<JobState>(nullptr, snapshot)};
}

QStringList idsOf(const QList<History::Item>& items)
{
    QStringList ids;
    for (const auto& item : items)
        ids.append(item.id);
    return ids;
}

void writeFile(const QString& path, const QByteArray& bytes = "media")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST_F(HistoryModelTest, AnEmptyJobsFolderGivesNoHistory)
{
    load();
    EXPECT_TRUE(m_history->sourceItems().isEmpty());
    EXPECT_TRUE(m_history->isFilteredEmpty());
}

TEST_F(HistoryModelTest, ReadsEveryJobAndSkipsWhatIsNoJob)
{
    const QString first = storedJob({"First", utc(2025, 2, 1)});
    const QString second = storedJob({"Second", utc(2025, 2, 2)});
    const QDir jobs(Directories::jobs());
    // Three things that are no job: a loose file beside the job folders, a folder without a
    // record, and a folder whose record can't be decoded. None may stop the two real jobs from
    // loading.
    writeFile(jobs.filePath("notes.txt"), "not a job");
    jobs.mkpath("empty-folder");
    writeFile(jobs.filePath("BROKEN/job.plist"), "garbage");

    load();
    EXPECT_EQ(idsOf(m_history->sourceItems()), QStringList({second, first}));
}

// ---- time groups ----

struct GroupCase {
    const char* what;
    QDateTime date;
    History::TimeGroup::Kind kind;
    const char* title;
};

// googletest finds this function by the type of its argument and uses it to show the parameter;
// without it the struct would be printed as raw bytes.
void PrintTo(const GroupCase& c, std::ostream* out)
{
    *out << c.what;
}

class TimeGroupTest : public ::testing::TestWithParam<GroupCase> { };

TEST_P(TimeGroupTest, PlacesTheDateSeenOnTheFirstOfMarch)
{
    const auto& param = GetParam();
    const QDateTime now = utc(2025, 3, 1);
    const History::Calendar calendar(
        Model::Clock([now] { return now; }, QLocale(QLocale::English, QLocale::UnitedStates)), QTimeZone::utc());
    // The calendar takes the same fixed clock, locale and time zone as the fixture's, so a date's
    // group here is the one the history would show on 1 March 2025 at noon.
    const auto group = History::TimeGroup::groupFor(param.date, calendar);
    EXPECT_EQ(group.kind(), param.kind) << param.what;
    EXPECT_EQ(group.title(calendar.locale()), QString::fromUtf8(param.title)) << param.what;
}

// The cases sit near the edges. 28 February 23:59 is about twelve hours back, yet on another
// calendar day, so it is yesterday. 22 February 13:00 is 6 days and 23 hours back and still in the
// week. 30 January is exactly 30 days back but falls under its month's name, because one calendar
// month before 1 March is 1 February. A date ahead of now goes with the previous 7 days, not with
// today.
INSTANTIATE_TEST_SUITE_P(Dates, TimeGroupTest,
    ::testing::Values(GroupCase{"this morning", utc(2025, 3, 1, 8), History::TimeGroup::Kind::today, "Today"},
        GroupCase{"yesterday", utc(2025, 2, 28, 23, 59), History::TimeGroup::Kind::yesterday, "Yesterday"},
        GroupCase{"22 Feb 13:00", utc(2025, 2, 22, 13), History::TimeGroup::Kind::lastWeek, "Previous 7 days"},
        GroupCase{"5 March, ahead of now", utc(2025, 3, 5), History::TimeGroup::Kind::lastWeek, "Previous 7 days"},
        GroupCase{"10 Feb", utc(2025, 2, 10), History::TimeGroup::Kind::lastMonth, "Previous 30 days"},
        GroupCase{"30 Jan, before one calendar month", utc(2025, 1, 30), History::TimeGroup::Kind::monthYear,
            "January 2025"},
        GroupCase{"a year before", utc(2024, 3, 14), History::TimeGroup::Kind::monthYear, "March 2024"}));

TEST_F(HistoryModelTest, GroupsComeNewestFirstWithPinnedJobsApart)
{
    storedJob({"today", utc(2025, 3, 1, 9)});
    storedJob({"pinned today", utc(2025, 3, 1, 10), std::nullopt, Store::JobCategory::standard, {}, {}, true});
    storedJob({"last week", utc(2025, 2, 25)});
    storedJob({"january", utc(2025, 1, 5)});
    storedJob({"older january", utc(2025, 1, 2)});
    storedJob({"december", utc(2024, 12, 24)});
    load();

    const auto sections = m_history->sections();
    // The pinned job is dated today as well, so its absence from the "Today" line below shows that
    // the regular groups leave pinned jobs out.
    EXPECT_EQ(idsOf(sections.pinned).size(), 1);
    QStringList shown;
    for (const auto& [group, items] : m_history->groupedRegularItems()) {
        QStringList titles;
        for (const auto& item : items)
            titles.append(titleOf(item));
        shown.append(group.title(QLocale(QLocale::English)) + ": " + titles.join(", "));
    }
    // Groups without jobs give no heading: nothing here dates from yesterday or from the rest of
    // the previous 30 days. Inside a group the newer job leads, so 5 January stands before 2
    // January.
    EXPECT_EQ(shown,
        QStringList({"Today: today", "Previous 7 days: last week", "January 2025: january, older january",
            "December 2024: december"}));
}

// ---- date search ----

struct SearchCase {
    const char* term;
    QDateTime now;
    bool found;
};

void PrintTo(const SearchCase& c, std::ostream* out)
{
    *out << '"' << c.term << "\" seen at " << qPrintable(c.now.toString(Qt::ISODate));
}

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DateSearchTest : public HistoryFixture, public ::testing::WithParamInterface<SearchCase> { };

TEST_P(DateSearchTest, FindsTheJobOfFriday14March)
{
    const auto& param = GetParam();
    storedJob({"notes", utc(2025, 3, 14, 14, 35)});
    // This replaces the model that SetUp built, so it has to come before load. The job written
    // above lies on disk and is not affected.
    resetHistory(param.now);
    load();
    m_history->setSearchText(QString::fromUtf8(param.term));
    EXPECT_EQ(visibleTitles().size(), param.found ? 1 : 0) << param.term;
}

// The job is from 14:35, which "14:3" meets in part and "2:35 pm" in twelve-hour form. "ma" finds
// nothing although March begins with it, while "pm", just as short, does. Relative terms depend on
// the second value: "today" fits on 14 March itself but not on 1 March. "last month" fits on 10
// April, 27 days later, and no longer on 20 April, 37 days later, so it reaches back from now and
// does not mean the calendar month before.
INSTANTIATE_TEST_SUITE_P(Terms, DateSearchTest,
    ::testing::Values(SearchCase{"14:3", utc(2025, 3, 1), true}, SearchCase{"2:35 pm", utc(2025, 3, 1), true},
        SearchCase{"pm", utc(2025, 3, 1), true}, SearchCase{"fri", utc(2025, 3, 1), true},
        SearchCase{"Friday", utc(2025, 3, 1), true}, SearchCase{"march 2024", utc(2025, 3, 1), true},
        SearchCase{"a", utc(2025, 3, 1), false}, SearchCase{"ma", utc(2025, 3, 1), false},
        SearchCase{"today", utc(2025, 3, 1), false}, SearchCase{"today", utc(2025, 3, 14, 20), true},
        SearchCase{"last week", utc(2025, 3, 16), true}, SearchCase{"last week", utc(2025, 3, 1), false},
        SearchCase{"last month", utc(2025, 4, 10), true}, SearchCase{"last month", utc(2025, 4, 20), false}));

// ---- the visible list ----

TEST_F(HistoryModelTest, SearchMatchesTitlesWhateverTheirCase)
{
    storedJob({"weekly INTERVIEW notes", utc(2025, 1, 10)});
    storedJob({"budget", utc(2025, 1, 11)});
    load();
    m_history->setSearchText("interview");
    EXPECT_EQ(visibleTitles(), QStringList({"weekly INTERVIEW notes"}));
    // An empty text means no search, so both jobs show again.
    m_history->setSearchText("");
    EXPECT_EQ(visibleTitles().size(), 2);
}

TEST_F(HistoryModelTest, TheKindFilterKeepsItsKindOfJob)
{
    storedJob({"project", utc(2025, 1, 1)});
    // A standard job that names a meeting service counts as a meeting for the filter, though its
    // category says otherwise. The plain project, which has none, shows up under the "all" mode
    // alone.
    storedJob({"project from a call", utc(2025, 1, 2), std::nullopt, Store::JobCategory::standard, {}, "zoom"});
    storedJob({"meeting", utc(2025, 1, 3), std::nullopt, Store::JobCategory::meeting});
    storedJob({"recording", utc(2025, 1, 4), std::nullopt, Store::JobCategory::recording});
    storedJob({"download", utc(2025, 1, 5), std::nullopt, Store::JobCategory::download});
    load();

    const std::vector<std::pair<History::FilterMode, QStringList>> table{
        {History::FilterMode::all, {"download", "recording", "meeting", "project from a call", "project"}},
        {History::FilterMode::meeting, {"meeting", "project from a call"}},
        {History::FilterMode::recording, {"recording"}},
        {History::FilterMode::download, {"download"}},
    };
    for (const auto& [mode, expected] : table) {
        m_history->setFilterMode(mode);
        EXPECT_EQ(visibleTitles(), expected) << qPrintable(History::rawValue(mode));
    }
}

TEST_F(HistoryModelTest, TheModifiedOrderPutsAnOldJobEditedTodayFirst)
{
    storedJob({"old but edited", utc(2024, 6, 1), utc(2025, 3, 1, 9)});
    storedJob({"recent", utc(2025, 2, 20)});
    load();
    // By creation date the job of February 2025 leads. The other job's edit this morning has no
    // effect until the sort mode changes.
    EXPECT_EQ(visibleTitles(), QStringList({"recent", "old but edited"}));

    m_history->setSortMode(History::SortMode::modified);
    EXPECT_EQ(m_settings->stringValue("history.sortMode"), "Modified");
    EXPECT_EQ(visibleTitles(), QStringList({"old but edited", "recent"}));
    // Groups go by the date that is sorted by: the job created in June 2024 stands under today
    // because it was modified today.
    const auto groups = m_history->groupedRegularItems();
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_EQ(groups.first().first.kind(), History::TimeGroup::Kind::today);
    EXPECT_EQ(titleOf(groups.first().second.first()), "old but edited");

    // Anything but "Modified" under the key is the creation order.
    m_settings->setString("history.sortMode", "modified");
    // The value was written past the model, so this shows that sortMode follows the stored setting
    // and not a copy made earlier. The comparison minds case: lower-case "modified" is not taken
    // for the modified order.
    EXPECT_EQ(m_history->sortMode(), History::SortMode::created);
}

TEST_F(HistoryModelTest, EqualDatesKeepTheirOrderInTheList)
{
    const QDateTime day = utc(2025, 2, 1);
    // B stands before A on purpose. By creation date C leads by a day and the tied B and A stay as
    // given. By modified date all three tie, so the given order B, A, C has to come back whole,
    // which a sort that isn't stable would not promise.
    m_history->setSourceItems(
        {snapshotItem("B", day, day), snapshotItem("A", day, day), snapshotItem("C", day.addDays(1), day)});
    EXPECT_EQ(idsOf(m_history->filteredAndSortedItems()), QStringList({"C", "B", "A"}));
    m_history->setSortMode(History::SortMode::modified);
    EXPECT_EQ(idsOf(m_history->filteredAndSortedItems()), QStringList({"B", "A", "C"}));
}

// ---- selection ----

TEST_F(HistoryModelTest, SelectAllUnderASearchTakesTheVisibleJobsOnly)
{
    // One match is pinned and the other is not, so selecting all has to cover both sections of the
    // visible list.
    const QString pinned = storedJob(
        {"call with Anna", utc(2025, 2, 1), std::nullopt, Store::JobCategory::standard, {}, {}, true});
    const QString call = storedJob({"call with Ben", utc(2025, 2, 2)});
    storedJob({"notes", utc(2025, 2, 3)});
    load();
    m_history->setSearchText("call");
    m_history->setIsSelecting(true);
    m_history->selectAll();
    EXPECT_EQ(m_history->selectedItems(), QSet<QString>({pinned, call}));
    EXPECT_TRUE(m_history->isSelecting());

    // Narrowed to what shows none of them, the selection and its mode end.
    m_history->setSearchText("notes");
    EXPECT_TRUE(m_history->selectedItems().isEmpty());
    EXPECT_FALSE(m_history->isSelecting());
    // Widening the search again brings no selection back: ids that were pruned are dropped, not
    // just hidden.
    m_history->setSearchText("call");
    EXPECT_TRUE(m_history->selectedItems().isEmpty());
}

TEST_F(HistoryModelTest, EveryWriteOfTheSortModePrunes)
{
    const QDateTime day = utc(2025, 2, 1);
    m_history->setSourceItems({snapshotItem("A", day, day)});
    // "gone" is an id that no listed item has, like one left over from a job that has disappeared.
    // It makes pruning visible, since "A" stays either way.
    m_history->setSelectedItems({"A", "gone"});
    m_history->pruneSelectionToVisibleItems();
    EXPECT_EQ(m_history->selectedItems(), QSet<QString>({"A", "gone"})) << "outside selection mode nothing is pruned";

    m_history->setIsSelecting(true);
    m_history->setSelectedItems({"A", "gone"});
    // Setting the selection doesn't prune it, even in selection mode, so "gone" is still there at
    // this point. Writing the sort mode prunes although the value is the one already set; the
    // search text and the filter, further down, ignore an equal value.
    m_history->setSortMode(m_history->sortMode());
    EXPECT_EQ(m_history->selectedItems(), QSet<QString>({"A"}));

    // An equal search or filter is no change and prunes nothing.
    m_history->setSelectedItems({"A", "gone"});
    m_history->setSearchText("");
    m_history->setFilterMode(History::FilterMode::all);
    EXPECT_EQ(m_history->selectedItems(), QSet<QString>({"A", "gone"}));
}

TEST_F(HistoryModelTest, ToggleSelectionLeavesTheModeAlone)
{
    const QDateTime day = utc(2025, 2, 1);
    const auto item = snapshotItem("A", day, day);
    m_history->setSourceItems({item});
    // The set of selected ids and the selection mode are separate state. Toggling changes the set
    // alone, so an id can be selected while the mode is off.
    m_history->toggleSelection(item);
    EXPECT_EQ(m_history->selectedItems(), QSet<QString>({"A"}));
    EXPECT_FALSE(m_history->isSelecting());
    m_history->toggleSelection(item);
    EXPECT_TRUE(m_history->selectedItems().isEmpty());
}

TEST_F(HistoryModelTest, RemoveSelectedGoesInListOrderCallingBackBeforeEachRemoval)
{
    const QString first = storedJob({"first", utc(2025, 2, 3)});
    const QString kept = storedJob({"kept", utc(2025, 2, 2)});
    const QString last = storedJob({"last", utc(2025, 2, 1)});
    load();
    m_history->setIsSelecting(true);
    // A set has no order, and one id belongs to no job. The calls expected below therefore come
    // from the list's order, in which "first" is the newer job, and the unknown id is passed over
    // without a call.
    m_history->setSelectedItems({last, first, "no such job"});

    QStringList calls;
    finish(m_history->removeSelected([&](const History::Item& item) {
        // The disk is looked at inside the callback because afterwards both folders are gone.
        // "present" for each job shows that the callback ran while that job's own folder still
        // stood.
        calls.append(item.id + (QFileInfo::exists(folderOf(item.id)) ? " present" : " gone"));
        // The one removed before is gone by now.
        for (const QString& earlier : {first}) {
            if (item.id != earlier)
                EXPECT_FALSE(QFileInfo::exists(folderOf(earlier)));
        }
    }));
    EXPECT_EQ(calls, QStringList({first + " present", last + " present"}));
    EXPECT_EQ(idsOf(m_history->sourceItems()), QStringList({kept}));
    EXPECT_FALSE(QFileInfo::exists(folderOf(first)));
    EXPECT_FALSE(QFileInfo::exists(folderOf(last)));
    EXPECT_TRUE(QFileInfo::exists(folderOf(kept)));
    EXPECT_TRUE(m_history->selectedItems().isEmpty());
    EXPECT_FALSE(m_history->isSelecting());
}

TEST_F(HistoryModelTest, ADeletedJobTakesItsCachedSummaryAlong)
{
    QTemporaryDir summaries;
    // The shared storage is replaced by one in a temporary folder, so the test neither reads nor
    // changes summaries kept elsewhere. The earlier one is held here until the end.
    std::unique_ptr<Summarization::Storage> previous = Summarization::Storage::replaceShared(
        std::make_unique<Summarization::Storage>(summaries.filePath(QStringLiteral("summary.sqlite"))));
    Summarization::Storage& store = Summarization::Storage::shared();
    const QString gone = storedJob({"gone", utc(2025, 2, 3)});
    const QString kept = storedJob({"kept", utc(2025, 2, 2)});
    // The last argument is the job's id, under which the summary is found again. The second
    // summary is there to show that deletion takes one job's summary and not the whole cache.
    store.save(QStringLiteral("Gone summary"), std::nullopt, std::nullopt, std::nullopt, gone);
    store.save(QStringLiteral("Kept summary"), std::nullopt, std::nullopt, std::nullopt, kept);
    load();
    m_history->setIsSelecting(true);
    m_history->setSelectedItems({gone});

    finish(m_history->removeSelected([](const History::Item&) {}));
    // The removal's future may be done before the summary has gone, so its absence is waited for
    // instead of being checked at once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !store.loadSummary(gone).has_value(); }));
    EXPECT_EQ(store.loadSummary(kept).value_or(Summarization::CachedSummary{}).text, QStringLiteral("Kept summary"));
    // The test's storage comes back from this call and is destroyed right here, while the
    // temporary folder with its database still exists. The reference "store" must not be used
    // after this.
    Summarization::Storage::replaceShared(std::move(previous));
}

// ---- insert, find, pin ----

TEST_F(HistoryModelTest, InsertPutsANewJobFirstAndAListedOneNowhere)
{
    const QDateTime day = utc(2025, 2, 1);
    m_history->setSourceItems({snapshotItem("A", day, day)});
    // "A" is listed already, so this call adds no second entry and doesn't move or replace the
    // first. "B" is then three days older than "A" and still goes to the front: insertion pays no
    // heed to dates, which matter when the visible list is sorted.
    m_history->insert(snapshotItem("A", day.addDays(3), day));
    m_history->insert(snapshotItem("B", day.addDays(-3), day));
    EXPECT_EQ(idsOf(m_history->sourceItems()), QStringList({"B", "A"}));
    EXPECT_TRUE(m_history->find("A"));
    EXPECT_FALSE(m_history->find("Z"));
}

TEST_F(HistoryModelTest, APinReachesTheEntryThroughTheStore)
{
    const QString id = storedJob({"pin me", utc(2025, 2, 1)});
    load();
    const auto item = m_history->find(id);
    ASSERT_TRUE(item);
    // Pinning is asked of the store, and the entry's flag follows when the store's change reaches
    // its state through the event loop. The check below has to come before anything pumps events,
    // or the flag might already be set.
    QFuture<void> pinned = m_history->togglePinState(*item);
    EXPECT_FALSE(item->state->isPinned()) << "the model sets no flag of its own";
    finish(pinned);
    // The end of the pin's future and the arrival of the change at the entry are two events, so
    // the second needs its own wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return item->state->isPinned(); }));
    EXPECT_EQ(idsOf(m_history->sections().pinned), QStringList({id}));
}

// ---- deleting ----

TEST_F(HistoryModelTest, ARecordingTakesItsRecordingFileAlongButNothingElsewhere)
{
    const QString recorded = QDir(Directories::recordings()).filePath("Orvanta/Recording 1.mp4");
    const QString chosen = QDir(QDir::tempPath()).filePath("orvanta-history-chosen.mp4");
    writeFile(recorded);
    writeFile(chosen);
    // One job has an input on each side of the border: the first file lies under the recordings
    // folder and goes with the job, the second lies in the temporary folder and stays.
    const QString recording = storedJob({"recording", utc(2025, 2, 1), std::nullopt, Store::JobCategory::recording,
        {QUrl::fromLocalFile(recorded), QUrl::fromLocalFile(chosen)}});
    const QString meetingFile = QDir(Directories::recordings()).filePath("Orvanta/Meeting.mp4");
    writeFile(meetingFile);
    // This input lies under the recordings folder too, so the place alone doesn't decide: the
    // job's category has to be recording as well.
    const QString meeting = storedJob(
        {"meeting", utc(2025, 2, 2), std::nullopt, Store::JobCategory::meeting, {QUrl::fromLocalFile(meetingFile)}});
    load();

    finish(m_history->remove(*m_history->find(recording)));
    EXPECT_FALSE(QFileInfo::exists(folderOf(recording)));
    EXPECT_FALSE(QFileInfo::exists(recorded));
    EXPECT_TRUE(QFileInfo::exists(chosen)) << "a file outside the recordings folder stays";

    finish(m_history->remove(*m_history->find(meeting)));
    EXPECT_FALSE(QFileInfo::exists(folderOf(meeting)));
    EXPECT_TRUE(QFileInfo::exists(meetingFile)) << "a meeting keeps its inputs";
    EXPECT_TRUE(m_history->sourceItems().isEmpty());
    // The file lies outside the folders that SetUp empties, so the test has to remove it itself.
    QFile::remove(chosen);
}

TEST_F(HistoryModelTest, ADeletionSaysWhatGoesAlongAndHowMuchItFrees)
{
    QTemporaryDir summaries;
    std::unique_ptr<Summarization::Storage> previous = Summarization::Storage::replaceShared(
        std::make_unique<Summarization::Storage>(summaries.filePath(QStringLiteral("summary.sqlite"))));
    const QString recorded = QDir(Directories::recordings()).filePath("Orvanta/Recording 1.mp4");
    const QString chosen = QDir(QDir::tempPath()).filePath("orvanta-history-kept.mp4");
    // The sizes differ widely so that a wrong total shows which file was counted: 300000 bytes
    // belong to the recording that goes, 50000 to the file that stays.
    writeFile(recorded, QByteArray(300000, 'r'));
    writeFile(chosen, QByteArray(50000, 'c'));
    const QString recording = storedJob({"recording", utc(2025, 2, 1), std::nullopt, Store::JobCategory::recording,
        {QUrl::fromLocalFile(recorded), QUrl::fromLocalFile(chosen)}});
    writeFile(QDir(folderOf(recording)).filePath("or_voice.m4a"), QByteArray(200000, 'm'));
    // The media is entered in the record as an original, with addresses relative to the job's
    // folder. The meta file it names is not created, so it adds nothing to the folder's size.
    rewriteRecord(recording, [](Store::StoredJob& job) {
        Store::StoredArtefact original;
        original.binary = QUrl(QStringLiteral("or_voice.m4a"));
        original.meta = QUrl(QStringLiteral("or_voice.m4a.meta"));
        original.name = QStringLiteral("voice");
        original.ext = QStringLiteral("m4a");
        job.originals.append(original);
    });
    // A link in the job's folder frees nothing and is not followed.
    ASSERT_TRUE(QFile::link(chosen, QDir(folderOf(recording)).filePath("link.mp4")));
    Summarization::Storage::shared().save(QStringLiteral("Summary"), std::nullopt, std::nullopt, std::nullopt, recording);
    const QString plain = storedJob({"plain", utc(2025, 2, 2)});
    load();

    // The size of job.plist isn't fixed, so the expected total is read from disk. With a record of
    // n bytes the folder holds n + 200000, and the recording brings the sum to n + 500000. Links
    // are left out because QFileInfo::size answers the size of the target, which would add the
    // 50000 bytes of the file that stays.
    qint64 folderBytes = 0;
    for (const QFileInfo& file : QDir(folderOf(recording)).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!file.isSymLink())
            folderBytes += file.size();
    }
    ASSERT_TRUE(m_history->find(recording));
    const History::Model::Deletion all = m_history->deletion(*m_history->find(recording));
    EXPECT_EQ(all.bytes, folderBytes + 300000) << "the file outside the recordings folder stays and is not counted";
    EXPECT_TRUE(all.hasMedia);
    EXPECT_TRUE(all.hasRecordingFiles);
    EXPECT_TRUE(all.hasSummary);
    EXPECT_EQ(History::RowActions::deletionText(all),
        QStringLiteral("This deletes the job with its transcript, its media, its recording files and its summary, "
                       "freeing %1.")
            .arg(TrackFormatting::formatByteCount(folderBytes + 300000)));

    // A job without inputs, media or a summary still frees something, namely its record.
    const History::Model::Deletion bare = m_history->deletion(*m_history->find(plain));
    EXPECT_GT(bare.bytes, 0) << "its record";
    EXPECT_FALSE(bare.hasMedia || bare.hasRecordingFiles || bare.hasSummary);
    // With nothing going along, the sentence runs straight from the transcript to the size. Only
    // its start is compared, as the record's size may vary.
    EXPECT_TRUE(History::RowActions::deletionText(bare).startsWith(
        QStringLiteral("This deletes the job with its transcript, freeing ")));
    QFile::remove(chosen);
    Summarization::Storage::replaceShared(std::move(previous));
}

TEST_F(HistoryModelTest, ARecordNamingAnotherFolderRemovesOnlyItsOwn)
{
    const QString other = storedJob({"other", utc(2025, 2, 1)});
    const QString liar = storedJob({"liar", utc(2025, 2, 2)});
    // The record now claims the other job's folder as its own. Removal must go by the folder named
    // after the job's id; going by this field would delete a job that nobody chose.
    rewriteRecord(liar, [&](Store::StoredJob& record) { record.dir = QUrl::fromLocalFile(folderOf(other)); });
    load();
    finish(m_history->remove(*m_history->find(liar)));
    EXPECT_FALSE(QFileInfo::exists(folderOf(liar)));
    EXPECT_TRUE(QFileInfo::exists(folderOf(other) + "/job.plist"));
    EXPECT_EQ(idsOf(m_history->sourceItems()), QStringList({other}));
}

TEST_F(HistoryModelTest, ALinkedJobFolderIsRefusedAndItsEntryReturns)
{
    const QString id = storedJob({"linked", utc(2025, 2, 1)});
    const QString elsewhere = QDir(QDir::tempPath()).filePath("orvanta-history-linked-" + id);
    // Clears what an interrupted run may have left under this name, since the rename below fails
    // when a filled folder already stands there.
    QDir(elsewhere).removeRecursively();
    ASSERT_TRUE(QDir().rename(folderOf(id), elsewhere));
    // The job's real folder now lies elsewhere and a link takes its place. Loading follows the
    // link, so the job is listed like the others, but removal must neither delete through the link
    // nor take the link itself away.
    ASSERT_TRUE(QFile::link(elsewhere, folderOf(id)));
    load();
    ASSERT_TRUE(m_history->find(id));

    // The capture has to exist before the removal, whose one message is counted below.
    TestSupport::LogCapture log("orvanta.History");
    finish(m_history->remove(*m_history->find(id)));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/job.plist"));
    EXPECT_TRUE(QFileInfo(folderOf(id)).isSymLink());
    EXPECT_TRUE(m_history->find(id));
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith("Can't delete history item: ")) << qPrintable(log.messages().first());
    // QFile::remove takes away the link and not what it points to, so the real folder needs its
    // own removal after it.
    QFile::remove(folderOf(id));
    QDir(elsewhere).removeRecursively();
}

TEST_F(HistoryModelTest, AFailedRemovalReturnsTheEntryToItsPlace)
{
    const QString newest = storedJob({"newest", utc(2025, 2, 3)});
    const QString middle = storedJob({"middle", utc(2025, 2, 2)});
    const QString oldest = storedJob({"oldest", utc(2025, 2, 1)});
    load();
    // The folder now holds another job's record: it is not this job's to delete.
    QFile::remove(folderOf(middle) + "/job.plist");
    // QFile::copy doesn't write over an existing file, so the old record had to go first. All this
    // happens after load, so that the model still lists "middle" as it was while its folder holds
    // the record of "oldest".
    ASSERT_TRUE(QFile::copy(folderOf(oldest) + "/job.plist", folderOf(middle) + "/job.plist"));

    // The spy starts after loading, so it counts the signals of the removal alone.
    QSignalSpy changes(m_history.get(), &History::Model::sourceItemsChanged);
    finish(m_history->remove(*m_history->find(middle)));
    EXPECT_EQ(idsOf(m_history->sourceItems()), QStringList({newest, middle, oldest}));
    EXPECT_TRUE(QFileInfo::exists(folderOf(middle)));
    // The entry leaves the list before its folder is dealt with and returns when that fails. It
    // has to come back between its neighbours, not at the front, where insert puts a new job.
    EXPECT_EQ(changes.size(), 2) << "out, then back in";
}

TEST_F(HistoryModelTest, RemovingAnEntryNotListedDeletesNothing)
{
    const QString id = storedJob({"kept", utc(2025, 2, 1)});
    load();
    // The item is a copy, so it outlives the emptying of the list. Its folder and store are still
    // there; what is missing is the entry, and that alone must keep the removal from touching the
    // disk.
    const auto item = *m_history->find(id);
    m_history->setSourceItems({});
    finish(m_history->remove(item));
    EXPECT_TRUE(QFileInfo::exists(folderOf(id)));
}

// Stands for the job on screen whose transcription still runs: releasing
// it stops the work, which writes its last change as it ends.
class RunningJob final : public History::JobsInUse {
public:
    explicit RunningJob(QString id)
        : m_id(std::move(id))
    {
    }
    ~RunningJob() override
    {
        // Destroying a thread that is still joinable ends the process. This one isn't joinable if
        // start was never called or if release has already joined it.
        if (m_worker.joinable())
            m_worker.join();
    }

    void start(std::shared_ptr<Store::JobStore> store)
    {
        // The thread holds its own share of the store, but only a plain pointer to this object,
        // which therefore has to live until the thread is joined.
        m_worker = std::thread([this, store = std::move(store)] {
            while (!m_stop)
                std::this_thread::yield();
            // The folder is looked at before the rename, so the answer tells whether it still
            // stood when the work was told to stop, not whether the write brought it back.
            folderPresentAtEnd = QFileInfo::exists(HistoryFixture::folderOf(m_id));
            // The work's last act: a rename that is still to be written.
            store->rename(QStringLiteral("renamed while stopping"));
            // Set last: whoever sees true knows that the rename has been asked for.
            ended = true;
        });
    }

    bool worksElsewhere(const QString& id) const override { return id == busyElsewhere; }
    QFuture<void> release(const QString& id) override
    {
        // Jobs other than the one it stands for have nothing to stop, so the answer is ready at
        // once.
        if (id != m_id)
            return QtFuture::makeReadyFuture();
        // The flag comes before the join, or the thread would spin for ever. Because the join
        // comes before the finished future, a caller that waits for release knows the work is
        // over. For its own id this can run once, after start: joining a thread that isn't
        // joinable throws.
        m_stop = true;
        m_worker.join();
        return QtFuture::makeReadyFuture();
    }

    QString busyElsewhere;
    // The worker writes these two while the test's thread may read them, so they are atomic.
    std::atomic<bool> ended = false;
    std::atomic<bool> folderPresentAtEnd = false;

private:
    QString m_id;
    std::atomic<bool> m_stop = false;
    std::thread m_worker;
};


TEST_F(HistoryModelTest, TheOpenJobsWorkEndsBeforeItsFolderGoesAndWritesNothingAfter)
{
    const QString id = storedJob({"open", utc(2025, 2, 1)});
    load();
    const auto item = *m_history->find(id);
    auto running = std::make_shared<RunningJob>(id);
    // The work has to be running before the removal starts, because release joins the thread.
    running->start(item.store);
    m_history->setJobsInUse(running);

    finish(m_history->remove(item));
    EXPECT_TRUE(running->ended);
    EXPECT_TRUE(running->folderPresentAtEnd);
    // The rename asked for while stopping may still be queued. Pending writes and events are let
    // through first, so that a late write would have its chance to bring the folder back before
    // the check.
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    TestSupport::processPendingEvents();
    EXPECT_FALSE(QFileInfo::exists(folderOf(id)));

    // A change the store is asked for afterwards brings nothing back.
    QFuture<void> late = item.store->rename("too late");
    // The test's copy of the item keeps the store alive after the deletion. Its future has to
    // finish even though the folder is gone; a caller waiting on it would otherwise hang.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return late.isFinished(); }));
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    EXPECT_FALSE(QFileInfo::exists(folderOf(id)));
}

TEST_F(HistoryModelTest, AJobWorkingElsewhereIsNotDeleted)
{
    const QString id = storedJob({"in a batch", utc(2025, 2, 1)});
    load();
    auto jobs = std::make_shared<RunningJob>("another");
    // This object never starts a thread and stands for a different job, so release would answer at
    // once for the id. The refusal can therefore come from worksElsewhere alone.
    jobs->busyElsewhere = id;
    m_history->setJobsInUse(jobs);
    finish(m_history->remove(*m_history->find(id)));
    EXPECT_TRUE(QFileInfo::exists(folderOf(id) + "/job.plist"));
    EXPECT_TRUE(m_history->find(id));
}

// ---- the job on screen ----

// The smallest screen a feature is handed: it shows one job at a time.
class OneJobScreen final : public Model::JobScreen {
public:
    const Model::ShownJobPtr& currentJob() const override { return m_job; }
    void setCurrentJob(Model::ShownJobPtr job) override
    {
        m_job = std::move(job);
        // Sent after the job has been replaced, so a listener that asks for currentJob sees the
        // new one. The test below relies on that.
        Q_EMIT currentJobChanged();
    }
    bool currentJobWorks() const override { return m_job && !m_job->isFinished(); }
    QFuture<void> openFile(const QUrl&, Settings&) override { return QtFuture::makeReadyFuture(); }
    Model::Alert& alert() override { return m_alert; }
    Model::Download& currentDownload() override { return m_download; }
    Model::JobFactory& jobs() const override { return *m_jobs; }
    void setTrailingAlignment(bool) override { }

private:
    Model::ShownJobPtr m_job;
    Model::Alert m_alert;
    Model::Download m_download;
    // Held by pointer so that the const method jobs can still hand out a reference through which
    // the factory may be changed.
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
};

struct OnScreenCase {
    const char* name;
    // Whether the deleted job is the one on screen, or another one is.
    bool deletedIsShown;
};

class JobOnScreenTest : public HistoryFixture, public ::testing::WithParamInterface<OnScreenCase> { };

// Deleting the job on screen leaves it (its work awaited) and returns the
// screen to its landing page before its folder goes; deleting another job
// leaves the one on screen alone. Any screen will do, not only the main
// window's.
TEST_P(JobOnScreenTest, DeletingAJobClosesItOnlyWhereItIsShown)
{
    const QString id = storedJob({"deleted", utc(2025, 2, 1)});
    load();
    OneJobScreen screen;
    const auto shown = std::make_shared<FakeJob>(GetParam().deletedIsShown ? id : QStringLiteral("another"), false);
    screen.setCurrentJob(shown);
    bool closedBeforeDeletion = false;
    // Connected after the first setCurrentJob, so showing the job isn't recorded. The flag becomes
    // true when the screen is already empty while the folder still exists, which is the order that
    // must hold; looking after the removal couldn't tell the two orders apart.
    QObject::connect(&screen, &Model::JobScreen::currentJobChanged,
        [&] { closedBeforeDeletion = !screen.currentJob() && QFileInfo::exists(folderOf(id)); });
    m_history->setJobsInUse(std::make_shared<History::OpenJobs>(screen));

    finish(m_history->remove(*m_history->find(id)));
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    TestSupport::processPendingEvents();
    EXPECT_FALSE(QFileInfo::exists(folderOf(id)));
    if (GetParam().deletedIsShown) {
        // These are counts and not flags, so leaving or cancelling the job twice fails as well.
        EXPECT_EQ(shown->left, 1);
        EXPECT_EQ(shown->cancelled, 1);
        EXPECT_EQ(screen.currentJob(), nullptr);
        EXPECT_TRUE(closedBeforeDeletion);
    } else {
        EXPECT_EQ(shown->left, 0);
        EXPECT_EQ(shown->cancelled, 0);
        EXPECT_EQ(screen.currentJob(), shown);
    }
}

// These names become part of the test's name, where googletest takes letters, digits and
// underscores, so they are written without spaces.
INSTANTIATE_TEST_SUITE_P(History, JobOnScreenTest,
    ::testing::Values(OnScreenCase{"TheDeletedJob", true}, OnScreenCase{"AnotherJob", false}),
    [](const ::testing::TestParamInfo<OnScreenCase>& info) { return std::string(info.param.name); });

// ---- the list's rows ----

TEST_F(HistoryModelTest, RowsShowThePinnedSectionFirstAndEachJobOnce)
{
    // The jobs run from 21 to 25 February, and the pinned one is the second, ids[1]. It is neither
    // the newest nor the oldest, so it can't reach the top by its date.
    QStringList ids;
    for (int day = 1; day <= 5; ++day)
        ids.append(storedJob({QStringLiteral("job %1").arg(day), utc(2025, 2, day + 20), std::nullopt,
            Store::JobCategory::standard, {}, {}, day == 2}));
    load();
    History::ListModel rows(*m_history);
    // The least possible is seven rows: the pinned header, the pinned job, one date header and the
    // four other jobs. More date groups add headers, so the number isn't fixed.
    ASSERT_GE(rows.rowCount(), 7);
    EXPECT_TRUE(rows.isHeader(0));
    EXPECT_EQ(rows.data(rows.index(0)).toString(), "Pinned");
    EXPECT_EQ(rows.data(rows.index(1), History::ListModel::idRole).toString(), ids[1]);
    int shown = 0;
    // The comparison counts as 0 or 1, so the sum is the number of rows with the pinned job. A
    // result of 2 would mean that it also stands in its date group.
    for (int row = 0; row < rows.rowCount(); ++row)
        shown += rows.data(rows.index(row), History::ListModel::idRole).toString() == ids[1];
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(rows.flags(rows.index(0)), Qt::NoItemFlags) << "the keyboard passes over headers";
}

TEST_F(HistoryModelTest, ATitleChangeRedrawsItsRowAndAPinMovesIt)
{
    QStringList ids;
    for (int day = 1; day <= 5; ++day)
        ids.append(storedJob({QStringLiteral("job %1").arg(day), utc(2025, 2, day + 20), std::nullopt,
            Store::JobCategory::standard, {}, {}, day == 2}));
    load();
    History::ListModel rows(*m_history);
    // Both spies are set up after the rows are built, so that what is counted comes from the
    // rename and not from the first filling.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy redraws(&rows, &QAbstractItemModel::dataChanged);

    const auto renamed = *m_history->find(ids[4]);
    finish(renamed.store->rename("renamed"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return redraws.size() > 0; }));
    // Lets further signals arrive before counting, so that a second redraw for the same rename
    // would be noticed.
    TestSupport::processPendingEvents();
    EXPECT_EQ(redraws.size(), 1);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(rows.data(rows.index(rows.rowOf(ids[4]))).toString(), "renamed");

    const auto pinned = *m_history->find(ids[0]);
    finish(m_history->togglePinState(pinned));
    // The newly pinned job of 21 February is older than the one of 22 February that was pinned
    // before, so it comes second: header in row 0, the two pinned jobs in rows 1 and 2, and the
    // first date header in row 3.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return rows.rowOf(ids[0]) == 2; }));
    EXPECT_EQ(rows.data(rows.index(0)).toString(), "Pinned");
    EXPECT_FALSE(rows.isHeader(1));
    EXPECT_FALSE(rows.isHeader(2));
    EXPECT_TRUE(rows.isHeader(3));
}

TEST(HistoryRowLook, DurationsReadAsTheRowShowsThem)
{
    // Parts are cut off, not rounded: 59.9 gives "59s" and 3599 gives "59m". From a minute on
    // seconds are dropped, and zero minutes are left out, so 3659 is "1h" and 3660 is "1h 1m". For
    // 1e10 seconds, 2777777 hours leave 2800 seconds, which is 46 minutes. Negative and non-finite
    // values give an empty text, as does 1e300, which is too large to convert to a built-in
    // integer.
    const std::vector<std::pair<double, const char*>> table{{0, "0s"}, {59.9, "59s"}, {60, "1m"}, {3599, "59m"},
        {3600, "1h"}, {3659, "1h"}, {3660, "1h 1m"}, {7322, "2h 2m"}, {std::nan(""), ""}, {-4, ""},
        {std::numeric_limits<double>::infinity(), ""}, {1e300, ""}, {1e10, "2777777h 46m"}};
    for (const auto& [seconds, text] : table)
        EXPECT_EQ(History::ListModel::formatDuration(seconds), QString::fromUtf8(text)) << seconds;
}

} // namespace
