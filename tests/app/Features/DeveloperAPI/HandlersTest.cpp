// The routes' documents and answers, called as the server calls them but without a socket: jobs written
// through the store, the history over them, and summaries from a table.

#include "DeveloperApiFixture.h"

#include "Features/DeveloperAPI/Services/Handlers.h"
#include "Features/DeveloperAPI/Utilities/ApiJson.h"
#include "Models/VoiceConfig/Settings.h"
#include "Models/JobState/JobState.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/FileSystem/Directories.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace DeveloperAPI;
using DeveloperApiTesting::DeveloperApiFixture;
using HistoryTesting::JobSpec;
using HistoryTesting::utc;

namespace {

class HandlersTest : public DeveloperApiFixture {
protected:
    void TearDown() override
    {
        AppInfo::setMain(std::nullopt);
        DeveloperApiFixture::TearDown();
    }

    // The byte offsets of `keys` in the raw body, which must rise.
    static void expectKeyOrder(const QByteArray& body, const QList<QByteArray>& keys)
    {
        qsizetype last = -1;
        for (const QByteArray& key : keys) {
            const qsizetype at = body.indexOf(QByteArray('"' + key + "\" :"));
            ASSERT_GT(at, last) << key.toStdString() << " in " << body.toStdString();
            last = at;
        }
    }

    QJsonArray listed()
    {
        const Response response = await(Handlers::transcriptions(context()));
        EXPECT_EQ(response.statusCode, 200);
        return bodyOf(response).value(QStringLiteral("transcriptions")).toArray();
    }

    History::Item itemOf(const QString& id) const { return *m_history->find(id); }
};

TEST_F(HandlersTest, StatusWithoutSettingsSaysOnlyThatItRuns)
{
    const Response response = await(Handlers::status(context(false)));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyOf(response), (QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}));
    EXPECT_EQ(response.headers.size(), 1);
    EXPECT_EQ(response.header("content-type"), "application/json; charset=utf-8");
}

TEST_F(HandlersTest, StatusNamesTheActiveModelsInKeyOrderWithEscapedSlashes)
{
    AppInfo::setMain(AppInfo(QJsonObject{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.5.1")}}));
    Response response = await(Handlers::status(context()));
    QJsonObject body = bodyOf(response);
    EXPECT_FALSE(body.contains(QStringLiteral("activeIntelligenceModel")));
    EXPECT_EQ(body.value(QStringLiteral("activeVoiceModel")).toObject(),
        (QJsonObject{{QStringLiteral("id"), QStringLiteral("slashed")}, {QStringLiteral("name"), QStringLiteral("Model a/b")}}));
    EXPECT_EQ(body.value(QStringLiteral("version")).toString(), QStringLiteral("2.5.1"));
    EXPECT_TRUE(response.body.contains(R"("Model a\/b")")) << response.body.toStdString();

    addConfiguration(QStringLiteral("My Claude"), QStringLiteral("claude-x"), true);
    response = await(Handlers::status(context()));
    body = bodyOf(response);
    expectKeyOrder(response.body, {"activeIntelligenceModel", "activeVoiceModel", "apiVersion", "status", "version"});
    // Here the model's own identifier and the label under "displayName"; the model routes differ.
    EXPECT_EQ(body.value(QStringLiteral("activeIntelligenceModel")).toObject(),
        (QJsonObject{{QStringLiteral("displayName"), QStringLiteral("My Claude")},
            {QStringLiteral("id"), QStringLiteral("claude-x")}, {QStringLiteral("provider"), QStringLiteral("Anthropic")}}));
}

TEST_F(HandlersTest, StatusWithoutAVersionSaysUnknown)
{
    AppInfo::setMain(AppInfo(QJsonObject{}));
    EXPECT_EQ(bodyOf(await(Handlers::status(context()))).value(QStringLiteral("version")).toString(),
        QStringLiteral("unknown"));
}

TEST_F(HandlersTest, VoiceModelsMarkTheActiveOneAndWriteParakeetAsNvidia)
{
    const QJsonArray models = bodyOf(await(Handlers::voiceModels(context()))).value(QStringLiteral("models")).toArray();
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue& model : models)
        byId.insert(model.toObject().value(QStringLiteral("id")).toString(), model.toObject());
    ASSERT_TRUE(byId.contains(QStringLiteral("parakeet-v3")));
    EXPECT_EQ(byId.value(QStringLiteral("parakeet-v3")).value(QStringLiteral("provider")).toString(), QStringLiteral("nvidia"));
    EXPECT_FALSE(byId.value(QStringLiteral("parakeet-v3")).value(QStringLiteral("isActive")).toBool());
    EXPECT_TRUE(byId.value(QStringLiteral("slashed")).value(QStringLiteral("isActive")).toBool());

    const Response active = await(Handlers::activeVoiceModel(context()));
    EXPECT_EQ(bodyOf(active).value(QStringLiteral("id")).toString(), QStringLiteral("slashed"));
    EXPECT_FALSE(bodyOf(active).contains(QStringLiteral("isActive")));
    EXPECT_EQ(await(Handlers::activeVoiceModel(context(false))).statusCode, 404);
    EXPECT_EQ(bodyOf(await(Handlers::voiceModels(context(false)))).value(QStringLiteral("models")).toArray().size(), 0);
}

TEST_F(HandlersTest, IntelligenceModelsUseTheConfigurationIdAndName)
{
    EXPECT_EQ(bodyOf(await(Handlers::intelligenceModels(context()))).value(QStringLiteral("models")).toArray().size(), 0);
    const Response none = await(Handlers::activeIntelligenceModel(context()));
    EXPECT_EQ(none.statusCode, 404);
    EXPECT_EQ(bodyOf(none).value(QStringLiteral("error")).toString(), QStringLiteral("No active intelligence model"));

    addConfiguration(QStringLiteral("Listed"), QStringLiteral("other-model"), false);
    const QUuid active = addConfiguration(QStringLiteral("My Claude"), QStringLiteral("claude-x"), true);
    const Response response = await(Handlers::activeIntelligenceModel(context()));
    EXPECT_EQ(bodyOf(response),
        (QJsonObject{{QStringLiteral("id"), ApiJson::uuid(active)}, {QStringLiteral("name"), QStringLiteral("My Claude")},
            {QStringLiteral("provider"), QStringLiteral("Anthropic")}}));
    EXPECT_TRUE(response.body.contains(active.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    const QJsonArray models = bodyOf(await(Handlers::intelligenceModels(context()))).value(QStringLiteral("models")).toArray();
    ASSERT_EQ(models.size(), 2);
    EXPECT_FALSE(models[0].toObject().value(QStringLiteral("isActive")).toBool());
    EXPECT_TRUE(models[1].toObject().value(QStringLiteral("isActive")).toBool());
}

TEST_F(HandlersTest, AStaleActiveIdIsNoActiveModelAnywhere)
{
    addConfiguration(QStringLiteral("Listed"), QStringLiteral("m"), false);
    m_root->summarization()->setActiveConfigurationIdString(QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_FALSE(bodyOf(await(Handlers::status(context()))).contains(QStringLiteral("activeIntelligenceModel")));
    EXPECT_EQ(await(Handlers::activeIntelligenceModel(context())).statusCode, 404);
    const QJsonArray models = bodyOf(await(Handlers::intelligenceModels(context()))).value(QStringLiteral("models")).toArray();
    ASSERT_EQ(models.size(), 1);
    EXPECT_FALSE(models[0].toObject().value(QStringLiteral("isActive")).toBool());
}

TEST_F(HandlersTest, TheListPutsPinnedJobsFirstAndWritesTheirSummaries)
{
    const QString old = storedJob({QStringLiteral("Old pinned"), utc(2025, 1, 1), {}, Store::JobCategory::standard, {}, {}, true});
    const QString untitled = storedJob({QString(), utc(2025, 2, 1, 9, 5)});
    rewriteRecord(untitled, [](Store::StoredJob& record) { record.name.reset(); });
    const QString recent = storedJob({QStringLiteral("Recent"), utc(2025, 2, 20)});
    load();
    // The stores' first snapshots are in; durations are the media's, which these jobs have none of.
    TestSupport::processPendingEvents();
    itemOf(recent).state->setDuration(1.2345);
    itemOf(untitled).state->setDuration(std::numeric_limits<double>::quiet_NaN());

    const QJsonArray list = listed();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("id")).toString(), old);
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("id")).toString(), recent);
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("duration")).toInteger(), 1234);
    const QJsonObject plain = list[2].toObject();
    EXPECT_EQ(plain.value(QStringLiteral("name")).toString(), QStringLiteral("New Project"));
    EXPECT_TRUE(plain.value(QStringLiteral("duration")).isNull());
    EXPECT_EQ(plain.value(QStringLiteral("date")).toString(), QStringLiteral("2025-02-01T09:05:00Z"));
    EXPECT_EQ(plain.value(QStringLiteral("category")).toString(), QStringLiteral("project"));

    m_history->setSearchText(QStringLiteral("recent"));
    EXPECT_EQ(listed().size(), 1);
    EXPECT_EQ(bodyOf(await(Handlers::transcriptions(context(true, false)))).value(QStringLiteral("count")).toInt(), 0);
}

TEST_F(HandlersTest, TheJobDocumentCarriesSegmentsSpeakersLabelsAndComments)
{
    const QString id = storedJob({QString(), utc(2025, 1, 31, 9, 5)});
    const QUuid known = QUuid::createUuid();
    const QUuid unknown = QUuid::createUuid();
    const QUrl source = QUrl::fromLocalFile(QDir(folderOf(id)).filePath(QStringLiteral("meta.plist")));
    rewriteRecord(id, [&](Store::StoredJob& record) {
        record.name.reset();
        record.tags = {{known, QStringLiteral("Ann"), 0}};
        record.segments = {
            {QStringLiteral("s1"), 0, 1500, QStringLiteral("Hello there"), known, QStringLiteral("Intro"),
                QStringLiteral("check this"), source},
            {QStringLiteral("s2"), 1500, 3000, QStringLiteral("Who said that"), unknown, {}, {}, source},
            {QStringLiteral("s3"), 3000, 4000, QStringLiteral("Nobody"), {}, QString(), {}, source},
        };
        record.isTranscribed = true;
    });
    load();

    const Response response = await(Handlers::transcription(id, context()));
    ASSERT_EQ(response.statusCode, 200) << response.body.toStdString();
    const QJsonObject body = bodyOf(response);
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), QStringLiteral("New Project"));
    EXPECT_EQ(body.value(QStringLiteral("segmentCount")).toInt(), 3);
    EXPECT_EQ(body.value(QStringLiteral("voiceModel")).toString(), QStringLiteral("base-ggml"));
    EXPECT_EQ(body.value(QStringLiteral("language")).toString(), QStringLiteral("en"));
    EXPECT_TRUE(body.value(QStringLiteral("isTranscribed")).toBool());
    const QJsonArray segments = body.value(QStringLiteral("segments")).toArray();
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0].toObject(),
        (QJsonObject{{QStringLiteral("comment"), QStringLiteral("check this")}, {QStringLiteral("end"), 1500},
            {QStringLiteral("id"), QStringLiteral("s1")}, {QStringLiteral("label"), QStringLiteral("Intro")},
            {QStringLiteral("speaker"),
                QJsonObject{{QStringLiteral("id"), ApiJson::uuid(known)}, {QStringLiteral("name"), QStringLiteral("Ann")}}},
            {QStringLiteral("start"), 0}, {QStringLiteral("text"), QStringLiteral("Hello there")}}));
    EXPECT_EQ(segments[1].toObject().value(QStringLiteral("speaker")).toObject().value(QStringLiteral("name")).toString(),
        QStringLiteral("Unknown"));
    const QJsonObject bare = segments[2].toObject();
    EXPECT_FALSE(bare.contains(QStringLiteral("speaker")) || bare.contains(QStringLiteral("label"))
        || bare.contains(QStringLiteral("comment")));
    EXPECT_EQ(body.value(QStringLiteral("speakers")).toArray(),
        (QJsonArray{QJsonObject{{QStringLiteral("id"), ApiJson::uuid(known)}, {QStringLiteral("name"), QStringLiteral("Ann")}}}));
}

struct IdCase {
    const char* name;
    QString id;
    int status;
    const char* message;
};

class RefusedIds : public HandlersTest, public ::testing::WithParamInterface<IdCase> { };

TEST_P(RefusedIds, AnswerWithoutOpeningAStore)
{
    const IdCase& c = GetParam();
    storedJob({QStringLiteral("There"), utc(2025, 1, 1)});
    load();
    for (const auto& answer : {Handlers::transcription(c.id, context()), Handlers::transcriptionSummary(c.id, context())}) {
        const Response response = await(answer);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(bodyOf(response).value(QStringLiteral("error")).toString(), QString::fromUtf8(c.message));
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, RefusedIds,
    ::testing::Values(IdCase{"dot", QStringLiteral("a.b"), 400, "Invalid transcription ID"},
        IdCase{"percent", QStringLiteral("%2e"), 400, "Invalid transcription ID"},
        IdCase{"dots", QStringLiteral(".."), 400, "Invalid transcription ID"},
        IdCase{"nul", QString(QChar(0)), 400, "Invalid transcription ID"},
        IdCase{"loneSurrogate", QString(QChar(0xD800)), 400, "Invalid transcription ID"},
        IdCase{"otherScript", QStringLiteral("ключ"), 404, "Transcription not found"},
        IdCase{"unknownUuid", QStringLiteral("6F2A0C4E-1111-4222-8333-444455556666"), 404, "Transcription not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlersTest, HiddenRemovedAndLinkedJobsAreNotFound)
{
    const QString hidden = storedJob({QStringLiteral("Hidden"), utc(2025, 1, 1)});
    const QString removed = storedJob({QStringLiteral("Removed"), utc(2025, 1, 2)});
    const QString linked = storedJob({QStringLiteral("Linked"), utc(2025, 1, 3)});
    load();
    m_summaries.insert(hidden, QStringLiteral("a summary"));
    // Gone from disk after the history listed it: the check before the load finds no folder.
    ASSERT_TRUE(QDir(folderOf(removed)).removeRecursively());
    // A link in the jobs folder that leads elsewhere is no job folder, whatever it points at.
    const QString elsewhere = QDir::cleanPath(Directories::jobs() + QStringLiteral("/../elsewhere"));
    QDir(elsewhere).removeRecursively();
    ASSERT_TRUE(QDir().rename(folderOf(linked), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folderOf(linked)));

    for (const QString& id : {removed, linked}) {
        const Response response = await(Handlers::transcription(id, context()));
        EXPECT_EQ(response.statusCode, 404) << id.toStdString();
    }
    m_history->setSearchText(QStringLiteral("linked"));
    const Response summary = await(Handlers::transcriptionSummary(hidden, context()));
    EXPECT_EQ(summary.statusCode, 404);
    EXPECT_EQ(bodyOf(summary).value(QStringLiteral("error")).toString(), QStringLiteral("Transcription not found"));
    EXPECT_EQ(await(Handlers::transcription(hidden, context())).statusCode, 404);
    QFile::remove(folderOf(linked));
    QDir(elsewhere).removeRecursively();
}

TEST_F(HandlersTest, SummariesComeFromTheCacheOrSayThereIsNone)
{
    const QString with = storedJob({QStringLiteral("With"), utc(2025, 1, 1)});
    const QString without = storedJob({QStringLiteral("Without"), utc(2025, 1, 2)});
    load();
    m_summaries.insert(with, QStringLiteral("Short/long summary"));
    const Response found = await(Handlers::transcriptionSummary(with, context()));
    EXPECT_EQ(found.statusCode, 200);
    EXPECT_EQ(bodyOf(found), (QJsonObject{{QStringLiteral("id"), with}, {QStringLiteral("summary"), QStringLiteral("Short/long summary")}}));
    const Response missing = await(Handlers::transcriptionSummary(without, context()));
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(bodyOf(missing).value(QStringLiteral("error")).toString(),
        QStringLiteral("No summary found for transcription: ") + without);
}

TEST_F(HandlersTest, RecentPicksTheLatestModificationAmongVisibleJobs)
{
    EXPECT_EQ(bodyOf(await(Handlers::recentTranscription(context()))).value(QStringLiteral("error")).toString(),
        QStringLiteral("No transcriptions found"));
    storedJob({QStringLiteral("Pinned"), utc(2025, 1, 1), utc(2025, 2, 1), Store::JobCategory::standard, {}, {}, true});
    const QString later = storedJob({QStringLiteral("Later"), utc(2025, 1, 2), utc(2025, 2, 10)});
    storedJob({QStringLiteral("Newer but older change"), utc(2025, 1, 5), utc(2025, 1, 6)});
    load();
    const Response response = await(Handlers::recentTranscription(context()));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyOf(response).value(QStringLiteral("id")).toString(), later);
    EXPECT_EQ(await(Handlers::recentTranscription(context(true, false))).statusCode, 404);
}

TEST_F(HandlersTest, AJobIdIsMatchedAsAUuidInAnyLetterCase)
{
    const QString id = storedJob({QStringLiteral("Cased"), utc(2025, 1, 1)});
    load();
    m_summaries.insert(id, QStringLiteral("In short"));
    ASSERT_EQ(id, id.toUpper());
    for (const QString& asked : QStringList{id.toLower(), id.left(8).toLower() + id.mid(8)}) {
        const Response job = await(Handlers::transcription(asked, context()));
        ASSERT_EQ(job.statusCode, 200) << asked.toStdString() << job.body.toStdString();
        EXPECT_EQ(bodyOf(job).value(QStringLiteral("id")).toString(), id);
        // The answer names the job as it is stored, whatever letter case the client wrote.
        const Response summary = await(Handlers::transcriptionSummary(asked, context()));
        EXPECT_EQ(summary.statusCode, 200);
        EXPECT_EQ(bodyOf(summary),
            (QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("summary"), QStringLiteral("In short")}}));
    }
}

// One change to what the routes read, made on the main thread while a client keeps its context.
class SnapshotFollows;
struct ChangeCase {
    const char* name;
    void (*change)(SnapshotFollows& test);
};

void PrintTo(const ChangeCase& change, std::ostream* out)
{
    *out << change.name;
}

class SnapshotFollows : public HandlersTest, public ::testing::WithParamInterface<ChangeCase> {
public:
    void SetUp() override
    {
        HandlersTest::SetUp();
        m_first = storedJob({QStringLiteral("First"), utc(2025, 1, 1), utc(2025, 2, 20)});
        m_second = storedJob({QStringLiteral("Second"), utc(2025, 1, 2), {}, Store::JobCategory::recording});
        m_third = storedJob({QStringLiteral("Third"), utc(2025, 1, 3)});
        load();
        TestSupport::processPendingEvents();
    }

    // Every answer that needs no job record loaded, and the recent job's id.
    QList<QByteArray> answers(const std::shared_ptr<const HandlerContext>& from)
    {
        QList<QByteArray> bodies;
        for (const auto& answer : {Handlers::status(from), Handlers::voiceModels(from), Handlers::activeVoiceModel(from),
                 Handlers::intelligenceModels(from), Handlers::activeIntelligenceModel(from),
                 Handlers::transcriptions(from)})
            bodies.append(await(answer).body);
        bodies.append(bodyOf(await(Handlers::recentTranscription(from))).value(QStringLiteral("id")).toString().toUtf8());
        return bodies;
    }

    History::Item item(const QString& id) const { return *m_history->find(id); }

    QString m_first;
    QString m_second;
    QString m_third;
};

TEST_P(SnapshotFollows, AChangeShowsInTheNextAnswer)
{
    const std::shared_ptr<const HandlerContext> kept = context();
    const QList<QByteArray> before = answers(kept);
    GetParam().change(*this);
    // The history gathers a burst of changes into one rebuild, so a change
    // shows once that has run. A context made now takes everything afresh:
    // the kept one must agree with it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answers(context()) != before; }));
    const QList<QByteArray> after = answers(kept);
    EXPECT_EQ(after, answers(context()));
    EXPECT_NE(after, before);
}

INSTANTIATE_TEST_SUITE_P(Changes, SnapshotFollows,
    ::testing::Values(
        ChangeCase{"searchText", [](SnapshotFollows& t) { t.m_history->setSearchText(QStringLiteral("second")); }},
        ChangeCase{"filterMode", [](SnapshotFollows& t) { t.m_history->setFilterMode(History::FilterMode::recording); }},
        ChangeCase{"sortMode", [](SnapshotFollows& t) { t.m_history->setSortMode(History::SortMode::modified); }},
        ChangeCase{"duration", [](SnapshotFollows& t) { t.item(t.m_third).state->setDuration(2.5); }},
        ChangeCase{"modified",
            [](SnapshotFollows& t) { t.item(t.m_second).state->setModifiedDate(utc(2025, 2, 25)); }},
        ChangeCase{"pinnedThroughTheStore",
            [](SnapshotFollows& t) {
                const History::Item first = t.item(t.m_first);
                t.finish(first.store->updatePinnedState(true));
                ASSERT_TRUE(TestSupport::waitUntil([&] { return first.state->isPinned(); }));
            }},
        ChangeCase{"renamedThroughTheStore",
            [](SnapshotFollows& t) {
                const History::Item first = t.item(t.m_first);
                t.finish(first.store->rename(QStringLiteral("Renamed")));
                ASSERT_TRUE(TestSupport::waitUntil([&] { return t.titleOf(first) == u"Renamed"; }));
            }},
        ChangeCase{"jobAdded",
            [](SnapshotFollows& t) {
                t.storedJob({QStringLiteral("Fourth"), utc(2025, 1, 4)});
                t.finish(t.m_history->refresh());
                ASSERT_EQ(t.m_history->sourceItems().size(), 4);
            }},
        ChangeCase{"jobRemoved", [](SnapshotFollows& t) { t.finish(t.m_history->remove(t.item(t.m_first))); }},
        ChangeCase{"activeVoiceModel",
            [](SnapshotFollows& t) {
                VoiceConfig::Settings& voice = *t.m_root->voiceConfig();
                for (const auto& entry : voice.allModels()) {
                    if (entry->id() == u"parakeet-v3")
                        voice.setActive(entry);
                }
            }},
        ChangeCase{"intelligenceModelAdded",
            [](SnapshotFollows& t) { t.addConfiguration(QStringLiteral("Listed"), QStringLiteral("m"), false); }},
        ChangeCase{"intelligenceModelActivated",
            [](SnapshotFollows& t) { t.addConfiguration(QStringLiteral("Mine"), QStringLiteral("m"), true); }},
        ChangeCase{"settingsGone", [](SnapshotFollows& t) { t.m_root.reset(); }},
        ChangeCase{"historyGone", [](SnapshotFollows& t) { t.m_history.reset(); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct DurationCase {
    const char* name;
    std::optional<double> seconds;
    std::optional<qint64> milliseconds;
};

class Durations : public ::testing::TestWithParam<DurationCase> { };

TEST_P(Durations, AreWholeMillisecondsOrNothing)
{
    EXPECT_EQ(Handlers::milliseconds(GetParam().seconds), GetParam().milliseconds);
}

INSTANTIATE_TEST_SUITE_P(Seconds, Durations,
    ::testing::Values(DurationCase{"fraction", 1.2345, 1234}, DurationCase{"zero", 0.0, 0},
        DurationCase{"none", std::nullopt, std::nullopt},
        DurationCase{"nan", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        DurationCase{"infinite", std::numeric_limits<double>::infinity(), std::nullopt},
        DurationCase{"tooLarge", 1e17, std::nullopt}, DurationCase{"justFits", 9.2e15, qint64(9200000000000000000)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
