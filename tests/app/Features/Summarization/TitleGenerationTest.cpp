#include "FakeLanguageModel.h"
#include "StoreHome.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Features/TitleGeneration/Services/Service.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Model/ArtefactKind.h"

#include "TestSupport/WaitUntil.h"

#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using TitleGeneration::TitleGenerationError;

namespace {

const QString noModelText = QStringLiteral(
    "Cannot generate title: no AI model configured. Please configure an AI model in Settings > Intelligence Models");
const QString emptyInputText = QStringLiteral("Cannot generate title: transcript is empty");
const QString lead = QStringLiteral("Create a title for this content:\n\n");

// A stored job with the given segment texts, the summary store of a fresh
// home, and the title service over a fake model.
class TitleTest : public StoreHome {
protected:
    void SetUp() override
    {
        StoreHome::SetUp();
        m_settingsStore = SettingsStore::inMemory();
        m_settings = std::make_unique<Settings>(SettingsSection::general, *m_settingsStore);
        Summarization::Storage::replaceShared(std::make_unique<Summarization::Storage>());
    }

    void TearDown() override
    {
        if (m_job) {
            m_job->flush().waitForFinished();
            m_job.reset();
        }
        EXPECT_TRUE(Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(30)));
        Summarization::Storage::replaceShared(nullptr);
        StoreHome::TearDown();
    }

    void configureModel()
    {
        m_settings->summarization()->addConfiguration(Summarization::ModelConfiguration::make(
            Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama"), QUrl("http://localhost:11434")));
    }

    void makeJob(const QStringList& segments)
    {
        m_job = Store::FilesJobStore::create(Store::JobCategory::standard, {}, home() + QStringLiteral("/jobs"),
            std::nullopt, {QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
            {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en});
        ASSERT_TRUE(m_job);
        const Store::LinkableArtefact original = m_job->artefacts()->newArtefact(
            Store::OriginalArtefactKind(), QStringLiteral("Interview"), QStringLiteral("wav"));
        const Store::LinkableArtefact source = m_job->artefacts()->newTranscoding(original);
        std::int64_t start = 0;
        for (const QString& text : segments) {
            auto added = m_job->addSegment(start, start + 1000, text, source);
            ASSERT_TRUE(TestSupport::waitUntil([&] { return added.isFinished(); }));
            start += 1000;
        }
    }

    QString jobId() const { return QFileInfo(m_job->directory()).fileName(); }

    // The title, or the message of what generating it threw; on a worker, as
    // the callers run it.
    QString generate(const std::shared_ptr<Karvex::Client>& client)
    {
        const std::unique_ptr<TitleGeneration::Service> service = TitleGeneration::Service::make(client);
        QFuture<QString> title = QtConcurrent::run([&]() -> QString {
            try {
                return service->generateTitle(jobId(), m_job, *m_settings);
            } catch (...) {
                return QStringLiteral("error: ") + Core::messageOf(std::current_exception());
            }
        });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return title.isFinished(); }));
        return title.result();
    }

    std::unique_ptr<SettingsStore> m_settingsStore;
    std::unique_ptr<Settings> m_settings;
    std::shared_ptr<Store::FilesJobStore> m_job;
};

TEST_F(TitleTest, ACachedSummaryIsSentWholeAndAnEmptyOneFallsBackToTheSegments)
{
    configureModel();
    makeJob({QStringLiteral("We met."), QStringLiteral("We talked budgets."), QStringLiteral("We agreed.")});
    const QString summary = QString(4990, QLatin1Char('s')) + QStringLiteral(" the end");
    Summarization::Storage::shared().save(summary, std::nullopt, std::nullopt, std::nullopt, jobId());
    auto model = fakeModel(QStringLiteral("Budget talks"));

    EXPECT_EQ(generate(model), QStringLiteral("Budget talks"));
    Summarization::Storage::shared().save(QString(), std::nullopt, std::nullopt, std::nullopt, jobId());
    EXPECT_EQ(generate(model), QStringLiteral("Budget talks"));

    ASSERT_EQ(model->requests().size(), 2);
    EXPECT_EQ(model->requests()[0].userMessage, lead + summary);
    EXPECT_EQ(model->requests()[1].userMessage, lead + QStringLiteral("We met. We talked budgets. We agreed."));

    const Karvex::Request request = model->requests()[0];
    EXPECT_FALSE(request.streaming);
    EXPECT_EQ(request.maxOutputTokens, 50);
    EXPECT_TRUE(request.filterThinking);
    const QString instructions = request.systemPrompt.value_or(QString());
    EXPECT_EQ(instructions.size(), 349);
    EXPECT_EQ(instructions.split(QLatin1Char('\n')).size(), 9);
    EXPECT_TRUE(instructions.endsWith(QStringLiteral("\n\nRespond with ONLY the title text, nothing else.")));
    EXPECT_EQ(model->configs()[0],
        (Karvex::Config{Karvex::Provider::ollama, QStringLiteral("llama3"), QUrl("http://localhost:11434")}));
}

TEST_F(TitleTest, ALongTranscriptIsCutToItsFirstThousandCharactersKeepingAnEmojiWhole)
{
    configureModel();
    // The thumb with its skin tone is one character of four code units,
    // the thousandth.
    const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD");
    makeJob({QString(999, QLatin1Char('a')) + emoji + QString(500, QLatin1Char('b'))});
    auto model = fakeModel(QStringLiteral("Letters"));

    EXPECT_EQ(generate(model), QStringLiteral("Letters"));
    ASSERT_EQ(model->requests().size(), 1);
    EXPECT_EQ(model->requests()[0].userMessage, lead + QString(999, QLatin1Char('a')) + emoji);
}

TEST_F(TitleTest, NothingToTitleIsRefusedBeforeTheModelIsLookedFor)
{
    const QList<QStringList> transcripts{{}, {QString(), QString()}, {QStringLiteral(" \n"), QStringLiteral("\t")}};
    for (const QStringList& segments : transcripts) {
        makeJob(segments);
        auto model = fakeModel(QStringLiteral("Unused"));
        EXPECT_EQ(generate(model), QStringLiteral("error: ") + emptyInputText) << segments.join('|').toStdString();
        EXPECT_TRUE(model->requests().isEmpty());
    }
    auto model = fakeModel(QStringLiteral("Unused"));
    makeJob({QStringLiteral("We met.")});
    EXPECT_EQ(generate(model), QStringLiteral("error: ") + noModelText);
    EXPECT_TRUE(model->requests().isEmpty());
}

struct AnswerCase {
    const char* name;
    std::optional<QString> answer;
    QString expected;
};

class TitleAnswerTest : public TitleTest, public ::testing::WithParamInterface<AnswerCase> { };

TEST_P(TitleAnswerTest, BecomesATitleOfOneLine)
{
    configureModel();
    makeJob({QStringLiteral("We met and talked budgets.")});
    EXPECT_EQ(generate(fakeModel(GetParam().answer)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, TitleAnswerTest,
    ::testing::Values(AnswerCase{"trimmed", QStringLiteral("  Budget review \n"), QStringLiteral("Budget review")},
        AnswerCase{"cutToAHundred", QString(60, QLatin1Char('x')) + QString(70, QLatin1Char('y')),
            QString(60, QLatin1Char('x')) + QString(40, QLatin1Char('y'))},
        // The first line that is not blank is the title; controls in it become spaces.
        AnswerCase{"firstLine", QStringLiteral("\n  \nBudget\treview\x07\n**old** Meeting\r\nQ4"),
            QStringLiteral("Budget review")},
        // The label and the quotes round a title go, however they are written.
        AnswerCase{"quotesGo", QStringLiteral("\"Budget review\""), QStringLiteral("Budget review")},
        AnswerCase{"curlyQuotes", QStringLiteral("\u201CBudget review\u201D"), QStringLiteral("Budget review")},
        AnswerCase{"label", QStringLiteral("Title: Garden Planning"), QStringLiteral("Garden Planning")},
        AnswerCase{
            "markedLabelAndQuotes", QStringLiteral("**Title:** 'Garden Planning'"), QStringLiteral("Garden Planning")},
        AnswerCase{
            "html", QStringLiteral("<p>Garden Planning <b>Meeting</b></p>"), QStringLiteral("Garden Planning Meeting")},
        AnswerCase{"entities", QStringLiteral("Q&amp;A on &lt;budgets&gt;"), QStringLiteral("Q&A on <budgets>")},
        AnswerCase{"innerQuotesStay", QStringLiteral("The \"Q4\" plan"), QStringLiteral("The \"Q4\" plan")},
        // Markdown marks go; the words and what only looks like a mark stay.
        AnswerCase{"bold", QStringLiteral("**Fox and Mountains**"), QStringLiteral("Fox and Mountains")},
        AnswerCase{
            "headingWithEmphasis", QStringLiteral("## *Fox* and __Mountains__\n"), QStringLiteral("Fox and Mountains")},
        AnswerCase{"linkCodeAndStrike", QStringLiteral("[Budget](https://x.test) for `Q4` ~~draft~~"),
            QStringLiteral("Budget for Q4 draft")},
        AnswerCase{"quoteAndBullet", QStringLiteral("> - _Weekly sync_"), QStringLiteral("Weekly sync")},
        AnswerCase{"notMarks", QStringLiteral("snake_case_names and 2 * 3 * 4 #1"),
            QStringLiteral("snake_case_names and 2 * 3 * 4 #1")},
        AnswerCase{"onlyMarks", QStringLiteral("****"), QStringLiteral("****")},
        AnswerCase{"onlyLineFeeds", QStringLiteral("\n\n"), QStringLiteral("error: AI model returned empty title")},
        AnswerCase{"clientError", std::nullopt, QStringLiteral("error: ") + unreachableModel().message()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
