// The title section's editing and generated titles, and what the quality
// question reads of a job, over real jobs; renames that fail and title
// services are the test's own.

#include "ToolsFixture.h"

#include "../Settings/UsageRecorder.h"

#include "Core/Error.h"
#include "Features/TitleGeneration/Services/Service.h"
#include "Screens/Transcript/Models/QualityFeedback.h"
#include "Screens/Transcript/Models/TitleEditing.h"

#include "TestSupport/WaitUntil.h"

#include <QPromise>
#include <QSignalSpy>

namespace {

using namespace TranscriptView;

// Answers a fixed title, or fails with a fixed message.
class FakeTitleService final : public TitleGeneration::Service {
public:
    // Give either a title or a failure; a failure that is not empty wins over the title.
    FakeTitleService(QString title, QString failure)
        : m_title(std::move(title))
        , m_failure(std::move(failure))
    {
    }

    // The arguments are ignored, so the answer depends on the constructor alone and the tests need
    // no reachable model.
    QString generateTitle(const QString&, const std::shared_ptr<Store::JobStore>&, const ::Settings&) override
    {
        if (!m_failure.isEmpty())
            throw Core::Error(m_failure);
        return m_title;
    }

private:
    QString m_title;
    QString m_failure;
};

// Offers two ways to drive the title section: recorded() supplies callbacks directly, while tests
// of the real wiring install a fake shared service first.
class TitleEditingTest : public ToolsFixture {
protected:
    void TearDown() override
    {
        // The service is shared beyond one test, so a fake left in place would answer for the
        // tests that follow.
        TitleGeneration::Service::replaceShared(nullptr);
        ToolsFixture::TearDown();
    }

    // A title section over the job whose renames are recorded and answered
    // by `fails` (a message to fail with, or none).
    std::unique_ptr<TitleEditing> recorded(const Model::TranscribeJobPtr& job, QString fails = {})
    {
        // The rename callback writes into this fixture, so the returned object must not outlive
        // it. It never touches the job's name, which therefore stays "Standup" even when a rename
        // succeeds.
        return std::make_unique<TitleEditing>(
            job->name(),
            [this, fails](const QString& name) {
                // Recorded before the outcome is chosen, so a rename that fails is listed too.
                m_renames << name;
                if (fails.isEmpty())
                    return QtFuture::makeReadyFuture();
                return QtFuture::makeExceptionalFuture(std::make_exception_ptr(Core::Error(fails)));
            },
            [] { return QtFuture::makeReadyFuture(QStringLiteral("unused")); });
    }

    // The names handed to the rename callback, in call order; empty means no rename was asked for.
    QStringList m_renames;
};

struct SaveCase {
    const char* name;
    const char* typed;
    // The exact renames expected; an empty list means that saving must ask for none.
    QStringList renames;
};

// GoogleTest finds this overload by the type's namespace and prints the case's name in place of
// its raw bytes.
void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.name;
}

class TitleSave : public TitleEditingTest, public ::testing::WithParamInterface<SaveCase> { };

TEST_P(TitleSave, RenamesToTheTrimmedTextOnlyWhenItChanged)
{
    const auto job = newJob();
    ASSERT_TRUE(job);
    // The padded and unchanged cases are measured against this starting title, so it is pinned
    // down before anything is edited.
    ASSERT_EQ(job->name()->title(), QStringLiteral("Standup"));
    const auto title = recorded(job);
    title->startEditing();
    EXPECT_TRUE(title->isEditing());
    EXPECT_EQ(title->editedTitle(), QStringLiteral("Standup"));
    title->setEditedTitle(QString::fromUtf8(GetParam().typed));
    title->saveTitle();
    // The rename is answered through a future, so the test waits for editing to end before it
    // reads the recorded names.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !title->isEditing(); }));
    EXPECT_EQ(m_renames, GetParam().renames);
    EXPECT_FALSE(title->showError());
}

// Trimming comes before the comparison: " Standup " becomes "Standup" and asks for nothing, and a
// blank text is dropped as well. The comparison respects case, so "standup" is a real change.
INSTANTIATE_TEST_SUITE_P(Texts, TitleSave,
    ::testing::Values(SaveCase{"Padded", "  New  \n", {"New"}}, SaveCase{"Unchanged", "Standup", {}},
        SaveCase{"UnchangedPadded", " Standup ", {}}, SaveCase{"Blank", "   \n", {}},
        SaveCase{"OtherCase", "standup", {"standup"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TitleEditingTest, AFailedRenameKeepsTheOldTitleAndShowsWhyUntilEditingAgain)
{
    const auto job = newJob();
    ASSERT_TRUE(job);
    const auto title = recorded(job, QStringLiteral("The disk is full."));
    title->startEditing();
    title->setEditedTitle(QStringLiteral("Weekly"));
    title->saveTitle();
    // The error flag is the sign that the failed future has been handled; the checks below depend
    // on it, hence the assertion.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return title->showError(); }));
    EXPECT_FALSE(title->isEditing());
    // The exception's own message follows a fixed prefix, so the reason given by the failing
    // rename reaches the user unchanged.
    EXPECT_EQ(title->errorMessage(), QStringLiteral("Unable to rename: The disk is full."));
    // The rejected text "Weekly" is discarded, and a new edit starts from the title that the job
    // still has.
    EXPECT_EQ(title->editedTitle(), QStringLiteral("Standup"));
    EXPECT_EQ(job->name()->title(), QStringLiteral("Standup"));
    title->startEditing();
    EXPECT_FALSE(title->showError());
}

TEST_F(TitleEditingTest, AGeneratedTitleRenamesTheJobAndIsReported)
{
    UsageRecorder usage;
    TitleGeneration::Service::replaceShared(
        std::make_unique<FakeTitleService>(QStringLiteral("Budget review"), QString()));
    const auto job = newJob();
    ASSERT_TRUE(job);
    // This constructor wires the section to the real job and the shared service, so the fake has
    // to be installed before generation starts.
    TitleEditing title(job, *m_settings);
    QSignalSpy failures(&title, &TitleEditing::generationFailed);
    title.generateTitle();
    // Still true right after the call although the fake answers at once: the result arrives later,
    // not within generateTitle().
    EXPECT_TRUE(title.isGeneratingTitle());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !title.isGeneratingTitle(); }));
    // The rename is awaited apart from the end of generation, so the test assumes nothing about
    // which finishes first.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job->name()->title() == QStringLiteral("Budget review"); }));
    EXPECT_EQ(failures.size(), 0);
    // The order counts: the rename is reported before the success of the generation that caused
    // it.
    EXPECT_EQ(reportNames(usage.reports()),
        QStringList({"App_Transcript_renamed", "App_PropertiesSidebar_generateAITitle_success"}));
}

TEST_F(TitleEditingTest, WithoutAModelTheFailureIsToldThenReportedWithItsDescription)
{
    UsageRecorder usage;
    const QString why = QStringLiteral("Cannot generate title: no AI model configured. Please configure an AI model in "
                                       "Settings > Intelligence Models");
    // The empty title is never returned, because the failure text makes the fake throw.
    TitleGeneration::Service::replaceShared(std::make_unique<FakeTitleService>(QString(), why));
    const auto job = newJob();
    ASSERT_TRUE(job);
    TitleEditing title(job, *m_settings);
    QSignalSpy failures(&title, &TitleEditing::generationFailed);
    title.generateTitle();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return failures.size() == 1; }));
    EXPECT_EQ(failures.first().first().toString(), why);
    EXPECT_FALSE(title.isGeneratingTitle());
    // Nothing is sent before the user has read the alert.
    EXPECT_TRUE(usage.reports().isEmpty());
    // Acknowledging is a separate step taken by the caller, which passes the message back; that
    // text becomes the report's "error" value.
    title.acknowledgeGenerationFailure(why);
    EXPECT_EQ(
        usage.reports(), QList<UsageReport>({{"App_PropertiesSidebar_generateAITitle_failed", {{"error", why}}}}));
    EXPECT_EQ(job->name()->title(), QStringLiteral("Standup"));
}

TEST_F(TitleEditingTest, OneGenerationRunsAtATime)
{
    const auto job = newJob();
    ASSERT_TRUE(job);
    int asked = 0;
    // The promise stays open until the test finishes it, which keeps the first generation running
    // while the second is requested. It is declared before the title section, so it outlives the
    // callback that refers to it.
    QPromise<QString> answer;
    TitleEditing title(
        job->name(), [](const QString&) { return QtFuture::makeReadyFuture(); },
        [&] {
            ++asked;
            return answer.future();
        });
    answer.start();
    title.generateTitle();
    // Ignored while the first is still running: the callback is not asked again, so the count
    // stays at one.
    title.generateTitle();
    EXPECT_TRUE(title.isGeneratingTitle());
    EXPECT_EQ(asked, 1);
    answer.addResult(QStringLiteral("Done"));
    answer.finish();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !title.isGeneratingTitle(); }));
}

TEST_F(TitleEditingTest, TheQualityQuestionDescribesTheJobOnScreen)
{
    // The finished job of the fixture has two segments, one of them with a speaker, which gives
    // the counts expected below.
    const auto job = doneJob();
    ASSERT_TRUE(job);
    const QualityFeedback::Facts facts = QualityFeedback::Facts::of(*job, 1.5);
    EXPECT_EQ(facts.language, QStringLiteral("German"));
    EXPECT_EQ(facts.model, QStringLiteral("multi"));
    EXPECT_EQ(facts.segmentCount, 2);
    // "<b>A&B</b>" is a speaker; the segment without one is not.
    EXPECT_EQ(facts.speakerCount, 1);
    EXPECT_EQ(facts.plain, job->transcript()->plain());
}

} // namespace
