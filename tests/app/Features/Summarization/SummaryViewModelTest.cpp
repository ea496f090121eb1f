#include "FinishedJobFixture.h"
#include "../../Models/Settings/UsageRecorder.h"

#include "Features/Prompts/Models/Registry.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Models/SummaryPaneController.h"
#include "Features/Summarization/Models/SummaryViewModel.h"
#include "Features/Summarization/Models/ToolbarModel.h"
#include "Features/Summarization/Services/AutoSummaryRunner.h"
#include "Features/Summarization/Services/Storage.h"
#include "Karvex/Client.h"
#include "Karvex/Error.h"

#include "TestSupport/FakeDesktop.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace TranscriberTesting;
using Summarization::CachedSummary;
using Summarization::SummaryViewModel;

namespace {

// Streams what the test scripts: pieces, then a completed answer, a
// failure, a plain end, or nothing more until the consumer cancels.
class ScriptedClient final : public Karvex::Client {
public:
    enum class End { completed, failure, plainEnd, held };

    ScriptedClient(QStringList pieces, End end, Karvex::Result result = {})
        : m_pieces(std::move(pieces))
        , m_end(end)
        , m_result(std::move(result))
    {
    }

    Core::Channel<Karvex::Event> perform(const Karvex::Request& request, const Karvex::Config&) override
    {
        m_requests.append(request);
        Core::Channel<Karvex::Event> events;
        for (const QString& piece : m_pieces)
            events.push(Karvex::Event::makeToken(piece));
        switch (m_end) {
        case End::completed:
            events.push(Karvex::Event::makeCompleted(m_result));
            events.finish();
            break;
        case End::failure:
            events.fail(Karvex::Error(Karvex::Error::Case::auth, QStringLiteral("The provider refused the key.")));
            break;
        case End::plainEnd:
            events.finish();
            break;
        case End::held:
            m_held.append(events);
            break;
        }
        return events;
    }
    Karvex::Result performNonStreaming(const Karvex::Request&, const Karvex::Config&, std::stop_token) override
    {
        return {};
    }

    QList<Karvex::Request> m_requests;

private:
    QStringList m_pieces;
    End m_end;
    Karvex::Result m_result;
    QList<Core::Channel<Karvex::Event>> m_held;
};

class RecordingSink final : public Summarization::ScriptSink {
public:
    void run(const QString& script) override { scripts.append(script); }
    // The mode of the last Markdown send.
    QString lastMode() const
    {
        static const QRegularExpression mode(QStringLiteral(R"(setMarkdownFromBase64\('[^']*', '(\w+)'\))"));
        for (auto it = scripts.crbegin(); it != scripts.crend(); ++it)
            if (const auto match = mode.match(*it); match.hasMatch())
                return match.captured(1);
        return {};
    }
    QStringList scripts;
};

class SummaryViewModelTest : public FinishedJobTest {
protected:
    void SetUp() override
    {
        FinishedJobTest::SetUp();
        m_model = std::make_unique<SummaryViewModel>(m_job);
        m_model->renderer().attach(m_sink);
        m_model->renderer().handlePageReady();
    }

    void TearDown() override
    {
        m_model.reset();
        FinishedJobTest::TearDown();
    }

    std::shared_ptr<ScriptedClient> answerWith(QStringList pieces, ScriptedClient::End end, Karvex::Result result = {})
    {
        return useClient(std::make_shared<ScriptedClient>(std::move(pieces), end, std::move(result)));
    }

    std::optional<CachedSummary> cached() { return Summarization::Storage::shared().loadSummary(m_job->id()); }

    // Runs `start` and waits for the job's flag to drop.
    void runToTheEnd(const std::optional<QString>& freeText = std::nullopt)
    {
        m_model->start(*m_settings, freeText);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_job->isSummarizing(); }));
    }

    static Prompts::Prompt firstPrompt()
    {
        return Prompts::Registry::shared().resolvePrompt(std::nullopt, Prompts::Scope::summarization);
    }

    std::shared_ptr<RecordingSink> m_sink = std::make_shared<RecordingSink>();
    std::unique_ptr<SummaryViewModel> m_model;
};

struct RunCase {
    const char* name;
    QStringList pieces;
    ScriptedClient::End end;
    Karvex::Result result;
    QString shown;
    std::optional<CachedSummary> stored; // prompt filled in by the test
    std::optional<QString> message;
};

class ManualRunTest : public SummaryViewModelTest, public ::testing::WithParamInterface<RunCase> { };

TEST_P(ManualRunTest, ShowsStoresAndReportsWhatTheModelAnswered)
{
    const RunCase& c = GetParam();
    UsageRecorder usage;
    configureModel();
    answerWith(c.pieces, c.end, c.result);

    runToTheEnd();

    EXPECT_EQ(m_model->summaryText(), c.shown);
    EXPECT_EQ(m_model->errorMessage(), c.message);
    std::optional<CachedSummary> expected = c.stored;
    if (expected) {
        const Prompts::Prompt prompt = firstPrompt();
        expected->prompt = prompt.userBody;
        expected->label = Summarization::SummaryLabel{Summarization::SummaryLabel::Kind::prompt, prompt.title};
    }
    EXPECT_EQ(cached(), expected);
    QStringList names;
    for (const UsageReport& report : usage.reports())
        if (report.name.startsWith(QLatin1String("App_Summarization_")))
            names.append(report.name);
    if (c.message) {
        EXPECT_EQ(names, QStringList{"App_Summarization_failed"});
        ASSERT_EQ(usage.errorReports().size(), 1);
        EXPECT_EQ(usage.errorReports()[0].name, QStringLiteral("summarization-failed"));
    } else {
        EXPECT_EQ(names, QStringList{"App_Summarization_completed"});
        EXPECT_EQ(m_sink->lastMode(), QStringLiteral("replace"));
        for (const UsageReport& report : usage.reports())
            if (report.name == QLatin1String("App_Summarization_completed")) {
                EXPECT_EQ(report.parameters.value("language"), QStringLiteral("default"));
                EXPECT_EQ(report.parameters.value("inputTokens"),
                    QString::number(c.stored ? c.stored->inputTokens.value_or(0) : 0));
            }
    }
    EXPECT_FALSE(m_job->isSummarizing());
}

INSTANTIATE_TEST_SUITE_P(Answers, ManualRunTest,
    ::testing::Values(
        RunCase{"streamedThenCompleted", {"Sum", "mary"}, ScriptedClient::End::completed,
            {QStringLiteral("Summary"), Karvex::Usage{10, 5}}, QStringLiteral("Summary"),
            CachedSummary{"Summary", {}, 10, 5}, std::nullopt},
        RunCase{"anEmptyCompletedKeepsTheStream", {"Sum", "mary"}, ScriptedClient::End::completed, {},
            QStringLiteral("Summary"), CachedSummary{"Summary", {}, {}, {}}, std::nullopt},
        RunCase{"aDifferentCompletedReplacesTheStream", {"<think>hm</think>", "Sum"}, ScriptedClient::End::completed,
            {QStringLiteral("Sum"), std::nullopt}, QStringLiteral("Sum"), CachedSummary{"Sum", {}, {}, {}},
            std::nullopt},
        RunCase{"aFailureAfterAChunk", {"Sum"}, ScriptedClient::End::failure, {}, QStringLiteral("Sum"), std::nullopt,
            QStringLiteral("The provider refused the key.")},
        RunCase{"anAnswerWithoutItsEnd", {"Sum"}, ScriptedClient::End::plainEnd, {}, QStringLiteral("Sum"),
            std::nullopt, QStringLiteral("The model's answer ended before it was complete.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SummaryViewModelTest, ACachedSummaryIsShownWithoutAskingAndARunningOneIsAwaited)
{
    auto client = answerWith({}, ScriptedClient::End::completed);
    Summarization::Storage::shared().save("Cached", QString("Prompt"), 1, 2, m_job->id());
    m_model->prepareInitialState(*m_settings);
    EXPECT_EQ(m_model->summaryText(), QStringLiteral("Cached"));
    EXPECT_TRUE(m_model->canAutoRun());
    EXPECT_FALSE(m_model->requiresPromptSelection());
    EXPECT_TRUE(client->m_requests.isEmpty());

    Summarization::Storage::shared().purge(m_job->id());
    m_job->setIsSummarizing(true);
    m_model->prepareInitialState(*m_settings);
    EXPECT_EQ(m_model->summaryText(), QString());
    EXPECT_FALSE(m_model->requiresPromptSelection());
    EXPECT_TRUE(m_sink->scripts.last().endsWith(QStringLiteral("setLoading(true);")));
}

TEST_F(SummaryViewModelTest, WithoutAModelNothingRunsAndTheDraftMustSaySomething)
{
    auto client = answerWith({}, ScriptedClient::End::completed, {QStringLiteral("x"), std::nullopt});
    m_model->start(*m_settings);
    EXPECT_TRUE(m_model->canAutoRun());
    EXPECT_FALSE(m_job->isSummarizing());
    EXPECT_EQ(m_model->errorMessage(), std::nullopt);

    configureModel();
    m_model->setCustomPromptDraft(QStringLiteral(" \n "));
    m_model->runCustomPrompt(*m_settings);
    TestSupport::processPendingEvents();
    EXPECT_TRUE(client->m_requests.isEmpty());
}

TEST_F(SummaryViewModelTest, FreeTextIsRepeatedByRefreshUntilTheSummaryIsReadBack)
{
    configureModel();
    auto client = answerWith({}, ScriptedClient::End::completed, {QStringLiteral("Decisions"), std::nullopt});
    m_model->setCustomPromptDraft(QStringLiteral("  Only decisions. "));
    m_model->runCustomPrompt(*m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_job->isSummarizing(); }));
    m_model->refresh(*m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_job->isSummarizing(); }));
    m_model->reloadFromCache(*m_settings);
    m_model->refresh(*m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_job->isSummarizing(); }));

    ASSERT_EQ(client->m_requests.size(), 3);
    EXPECT_TRUE(client->m_requests[0].userMessage.contains(QStringLiteral("\nOnly decisions.\n")));
    EXPECT_TRUE(client->m_requests[1].userMessage.contains(QStringLiteral("\nOnly decisions.\n")));
    EXPECT_FALSE(client->m_requests[2].userMessage.contains(QStringLiteral("Only decisions.")));
}

TEST_F(SummaryViewModelTest, ARefreshKeepsTheOldSummaryWhenCancelledAndShowsItsFailure)
{
    configureModel();
    Summarization::Storage::shared().save("Old", std::nullopt, std::nullopt, std::nullopt, m_job->id());
    m_model->prepareInitialState(*m_settings);

    UsageRecorder usage;
    answerWith({"New "}, ScriptedClient::End::held);
    m_model->refresh(*m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->summaryText() == QStringLiteral("New "); }));
    EXPECT_EQ(cached()->text, QStringLiteral("Old"));
    m_model->cancel(true);
    TestSupport::processPendingEvents();
    m_model->reloadFromCache(*m_settings);
    EXPECT_EQ(m_model->summaryText(), QStringLiteral("Old"));
    EXPECT_EQ(m_model->errorMessage(), std::nullopt);
    EXPECT_TRUE(usage.reports().isEmpty());

    answerWith({}, ScriptedClient::End::failure);
    m_model->refresh(*m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_job->isSummarizing(); }));
    m_model->reloadFromCache(*m_settings);
    EXPECT_EQ(m_model->errorMessage(), QStringLiteral("The provider refused the key."));
    EXPECT_EQ(cached()->text, QStringLiteral("Old"));

    m_model->clear();
    EXPECT_EQ(cached(), std::nullopt);
    EXPECT_TRUE(m_model->requiresPromptSelection());
}

struct FailedRegeneration {
    const char* name;
    QStringList pieces;
    ScriptedClient::End end;
    QString message;
};

class FailedRegenerationTest : public SummaryViewModelTest,
                               public ::testing::WithParamInterface<FailedRegeneration> { };

TEST_P(FailedRegenerationTest, KeepsTheLastGoodSummaryUnderTheFailure)
{
    const FailedRegeneration& c = GetParam();
    configureModel();
    Summarization::Storage::shared().save("Good summary", std::nullopt, std::nullopt, std::nullopt, m_job->id());
    Summarization::SummaryPaneController pane(*m_model, *m_settings, m_job);
    pane.appear();
    EXPECT_EQ(m_model->summaryText(), QStringLiteral("Good summary"));

    answerWith(c.pieces, c.end);
    m_model->refresh(*m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_job->isSummarizing(); }));
    TestSupport::processPendingEvents();
    EXPECT_EQ(m_model->errorMessage(), c.message);
    EXPECT_EQ(m_model->summaryText(), QStringLiteral("Good summary"));
    EXPECT_EQ(pane.contentState(), Summarization::SummaryPaneController::ContentState::summary);

    // Another tab and back: still the summary, still the failure.
    pane.leave();
    pane.appear();
    EXPECT_EQ(m_model->summaryText(), QStringLiteral("Good summary"));
    EXPECT_EQ(m_model->errorMessage(), c.message);
    EXPECT_EQ(pane.contentState(), Summarization::SummaryPaneController::ContentState::summary);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedRegenerationTest,
    ::testing::Values(FailedRegeneration{"Refused", {}, ScriptedClient::End::failure,
                          QStringLiteral("The provider refused the key.")},
        FailedRegeneration{"CutShort", {"Half an ans"}, ScriptedClient::End::plainEnd,
            QStringLiteral("The model's answer ended before it was complete.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SummaryViewModelTest, AFailedAutomaticSummaryKeepsTheLastGoodOne)
{
    Summarization::Storage::shared().save("Good summary", std::nullopt, std::nullopt, std::nullopt, m_job->id());
    m_model->prepareInitialState(*m_settings);
    Summarization::AutoSummaryStreamHub& hub = Summarization::AutoSummaryStreamHub::shared();
    hub.start(m_job->id(), std::nullopt);
    hub.append(m_job->id(), QStringLiteral("Half"));
    m_model->attachAutoSummaryStreamIfNeeded(*m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->summaryText() == QStringLiteral("Half"); }));
    hub.fail(m_job->id(), QStringLiteral("LM Studio answered HTTP 500 without saying why"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->errorMessage().has_value(); }));
    EXPECT_EQ(m_model->summaryText(), QStringLiteral("Good summary"));
}

// However long the answer grows, each streamed piece costs the pane and its
// toolbar work in proportion to the piece: the text grows where it stands,
// moved only when its room runs out, never copied whole once per piece, and
// the toolbar hears only that a summary came.
TEST_F(SummaryViewModelTest, EachStreamedPieceCostsWorkInProportionToThePieceAlone)
{
    configureModel();
    const int pieceCount = 4000;
    const QStringList pieces(pieceCount, QString(256, u'x'));
    answerWith(pieces, ScriptedClient::End::completed);
    auto clipboard = std::make_shared<TestSupport::FakeClipboard>();
    Summarization::ToolbarModel toolbar(
        m_job, {}, clipboard, [](std::chrono::milliseconds, std::function<void()>) {});
    toolbar.follow(*m_model);
    int changes = 0;
    int moves = 0;
    const QChar* where = nullptr;
    QObject::connect(m_model.get(), &SummaryViewModel::summaryTextChanged, [&] {
        ++changes;
        if (m_model->summaryText().constData() != where) {
            where = m_model->summaryText().constData();
            ++moves;
        }
    });
    int toolbarChanges = 0;
    QObject::connect(&toolbar, &Summarization::ToolbarModel::changed, [&] { ++toolbarChanges; });

    runToTheEnd();

    const QString whole = pieces.join(QString());
    ASSERT_EQ(m_model->summaryText(), whole);
    EXPECT_GE(changes, pieceCount);
    EXPECT_LT(moves, 64) << "the text was copied whole for " << moves << " of " << changes << " changes";
    EXPECT_EQ(toolbarChanges, 1) << "the toolbar hears of each piece";
    EXPECT_TRUE(toolbar.canCopy());
    toolbar.copy();
    EXPECT_EQ(clipboard->text(), whole) << "the toolbar copies the summary as it stands";
}

TEST_F(SummaryViewModelTest, FollowsARunningAutomaticSummary)
{
    Summarization::AutoSummaryStreamHub& hub = Summarization::AutoSummaryStreamHub::shared();
    m_model->attachAutoSummaryStreamIfNeeded(*m_settings);
    EXPECT_FALSE(m_model->isShowingAutoSummaryStream());

    hub.start(m_job->id(), QStringLiteral("Prompt"));
    hub.append(m_job->id(), QStringLiteral("Sum"));
    m_model->attachAutoSummaryStreamIfNeeded(*m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->isShowingAutoSummaryStream(); }));
    EXPECT_EQ(m_model->summaryText(), QStringLiteral("Sum"));
    EXPECT_FALSE(m_model->canAutoRun());
    hub.append(m_job->id(), QStringLiteral("mary"));
    hub.complete(m_job->id(), QStringLiteral("Summary"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_model->isShowingAutoSummaryStream(); }));
    EXPECT_EQ(m_model->summaryText(), QStringLiteral("Summary"));
    EXPECT_TRUE(m_model->canAutoRun());

    hub.start(m_job->id(), std::nullopt);
    m_model->attachAutoSummaryStreamIfNeeded(*m_settings);
    hub.fail(m_job->id(), QStringLiteral("The provider refused the key."));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->errorMessage().has_value(); }));
    EXPECT_EQ(*m_model->errorMessage(), QStringLiteral("The provider refused the key."));
    EXPECT_FALSE(m_model->isShowingAutoSummaryStream());
}

TEST_F(SummaryViewModelTest, AnAutomaticSummaryStreamsIntoThePaneOpenBeforeItStarted)
{
    configureModel();
    m_settings->summarization()->setAutoSummarize(true);
    Summarization::SummaryPaneController pane(*m_model, *m_settings, m_job);
    pane.appear();
    TestSupport::processPendingEvents();

    answerWith({"Sum"}, ScriptedClient::End::held);
    QFuture<void> summarized = QtConcurrent::run(
        [&] { Summarization::AutoSummaryRunner::shared().runIfEligible(m_job, *m_settings); });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_model->summaryText() == QStringLiteral("Sum"); }))
        << "the first piece shows while the answer is still coming";
    EXPECT_TRUE(m_job->isSummarizing());
    EXPECT_EQ(pane.contentState(), Summarization::SummaryPaneController::ContentState::summary);

    // The answer never ends by itself: the automatic run is stopped here.
    Summarization::AutoSummaryStreamHub::shared().cancelAutomatic(m_job->id());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return summarized.isFinished(); }));
}

} // namespace
