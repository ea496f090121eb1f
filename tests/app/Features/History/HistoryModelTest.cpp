#include "Features/History/Models/ListModel.h"
#include "Features/History/Models/Model.h"
#include "Models/JobState/JobState.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/FileSystem/Directories.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class FixedCatalogue final : public Store::VoiceModelCatalogue {
public:
    QStringList available() const override { return {QStringLiteral("base-ggml")}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

class HistoryModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousCatalogue = Store::VoiceModelCatalogue::replaceShared(std::make_shared<FixedCatalogue>());
        QDir(Directories::jobs()).removeRecursively();
    }
    void TearDown() override
    {
        TestSupport::processPendingEvents();
        Store::VoiceModelCatalogue::replaceShared(m_previousCatalogue);
    }

    static QString storedJob(const QString& name)
    {
        auto store = Store::FilesJobStore::create(Store::JobCategory::standard, {}, Directories::jobs(), std::nullopt,
            {QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
            {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en}, name);
        return store->id();
    }

    void load()
    {
        QFuture<void> loaded = m_history.load();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return loaded.isFinished(); }));
    }

    QStringList ids() const
    {
        QStringList all;
        for (const auto& item : m_history.sourceItems())
            all.append(item.id);
        return all;
    }

    // A history item over a job that exists only as a snapshot.
    static History::Item item(const QString& id, const QDateTime& created, const QDateTime& modified)
    {
        Store::JobSnapshot snapshot;
        snapshot.id = id;
        snapshot.timestamp = created;
        snapshot.modified = modified;
        return {id, nullptr, std::make_shared<JobState>(nullptr, snapshot)};
    }

    std::shared_ptr<const Store::VoiceModelCatalogue> m_previousCatalogue;
    History::Model m_history;
};

TEST_F(HistoryModelTest, AnEmptyJobsFolderGivesNoHistory)
{
    load();
    EXPECT_TRUE(m_history.sourceItems().isEmpty());
}

TEST_F(HistoryModelTest, ReadsEveryJobAndSkipsWhatIsNoJob)
{
    const QString first = storedJob("First");
    const QString second = storedJob("Second");
    const QDir jobs(Directories::jobs());
    QFile stray(jobs.filePath("notes.txt"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("not a job");
    stray.close();
    jobs.mkpath("empty-folder");
    jobs.mkpath("BROKEN");
    QFile broken(jobs.filePath("BROKEN/job.plist"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("garbage");
    broken.close();

    load();
    QStringList found = ids();
    found.sort();
    QStringList expected{first, second};
    expected.sort();
    EXPECT_EQ(found, expected);

    History::ListModel rows(m_history);
    ASSERT_EQ(rows.rowCount(), 2);
    QStringList titles{rows.data(rows.index(0)).toString(), rows.data(rows.index(1)).toString()};
    titles.sort();
    EXPECT_EQ(titles, QStringList({"First", "Second"}));
}

TEST_F(HistoryModelTest, NewestFirstByTheSortModesDate)
{
    const QDateTime day = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QList<History::Item> items{item("A", day, day.addDays(5)), item("B", day.addDays(2), day.addDays(1)),
        item("C", day.addDays(1), day.addDays(3))};

    auto order = [](const QList<History::Item>& sorted) {
        QStringList names;
        for (const auto& one : sorted)
            names.append(one.id);
        return names;
    };
    m_history.sort(items);
    EXPECT_EQ(order(items), QStringList({"B", "C", "A"}));
    m_history.setSortMode(History::Model::SortMode::modification);
    m_history.sort(items);
    EXPECT_EQ(order(items), QStringList({"A", "C", "B"}));
}

TEST_F(HistoryModelTest, SelectionKeepsOnlyVisibleJobsInSelectionMode)
{
    const QDateTime day = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    m_history.setSourceItems({item("A", day, day)});
    m_history.setSelection({"A", "gone"});
    m_history.pruneSelectionToVisibleItems();
    EXPECT_EQ(m_history.selection(), QSet<QString>({"A", "gone"}));
    m_history.setSelectionMode(true);
    m_history.pruneSelectionToVisibleItems();
    EXPECT_EQ(m_history.selection(), QSet<QString>({"A"}));
}

TEST_F(HistoryModelTest, AJobIsFoundOnlyByItsOwnFolder)
{
    const QString id = storedJob("Kept");
    EXPECT_TRUE(History::Model::jobFolder(id));
    EXPECT_FALSE(History::Model::jobFolder(id.toLower()));
    EXPECT_FALSE(History::Model::jobFolder("../" + id));
    EXPECT_FALSE(History::Model::jobFolder(""));

    // A link in the jobs folder that leads out of it is no job folder.
    const QString outside = QDir::temp().filePath("orvanta-history-outside");
    QDir().mkpath(outside);
    const QString linked = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    QFile::link(outside, QDir(Directories::jobs()).filePath(linked));
    EXPECT_FALSE(History::Model::jobFolder(linked));
    QDir(outside).removeRecursively();

    QFuture<std::optional<History::Item>> found = m_history.load(id);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return found.isFinished(); }));
    ASSERT_TRUE(found.result());
    EXPECT_EQ(found.result()->id, id);
    EXPECT_EQ(found.result()->state->name()->title(), "Kept");
}

} // namespace
