/*
 * Checks the figures shown beside a summary and the actions of its toolbar. The figures are tested
 * first as plain functions of two texts, then as sidebar rows built from the finished job, the
 * settings and the shared summary store. The sidebar has to follow changes in all three without
 * being asked to reload. The toolbar gets its clipboard, its actions and its timer from the test,
 * so copying and the one-second "copied" mark are checked without a real clipboard or any waiting.
 */
#include "../../Models/Settings/UsageRecorder.h"
#include "TestSupport/QtPrinters.h"
#include "FinishedJobFixture.h"

#include "Features/Summarization/Models/PropertiesSidebarModel.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Models/ToolbarModel.h"
#include "Features/Summarization/Services/Storage.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include "TestSupport/FakeDesktop.h"

#include <gtest/gtest.h>

using Summarization::PropertiesSidebarModel;
using Summarization::ToolbarModel;
namespace Figures = Summarization::SidebarFigures;

namespace {

TEST(SidebarFiguresTest, CompressionIsTranscriptWordsPerSummaryWordInTheCLocale)
{
    const auto words = [](int count) { return QStringList(count, QStringLiteral("w")).join(u' '); };
    // 1200 words over 150 give 8.0, and 10 over 3 give 3.33, shown as 3.3. A transcript of white
    // space alone has no ratio. An empty summary counts as one word, so 37 words give 37.0 and
    // there is no division by zero. The thousands carry no separator.
    const struct {
        QString transcript;
        QString summary;
        const char* ratio;
    } cases[] = {
        {words(1200), words(150), "8.0x"},
        {words(10), words(3), "3.3x"},
        {QStringLiteral(" \n\t "), words(3), "N/A"},
        {words(1000), words(1), "1000.0x"},
        {words(37), QString(), "37.0x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Figures::compressionRatio(c.transcript, c.summary), c.ratio) << c.ratio;
}

TEST(SidebarFiguresTest, WordsSplitAtAnyWhiteSpace)
{
    // A run of white space is one gap, so "A:\n\nt1" has two words. The no-break space splits as
    // well but the hyphen does not: the last text holds "tab", "and" and "no-break".
    const std::pair<const char*, qsizetype> cases[] = {
        {"a\nb c", 3},
        {"A:\n\nt1", 2},
        {"two  spaces", 2},
        {"\n\n", 0},
        {"tab\tand\u00a0no-break", 3},
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(Figures::wordCount(QString::fromUtf8(text)), count) << text;
}

// A transcribed job ("chunk0"), the summary store of the test and the
// usage signals recorded.
class SummarySidebarTest : public FinishedJobTest {
protected:
    void TearDown() override
    {
        // The models refer to the job, the settings and the store, so they go before the base
        // fixture is taken down.
        m_models.clear();
        FinishedJobTest::TearDown();
    }

    // Each call makes a further model and loads what the store holds at that moment, so a test
    // saves its summary first. References from earlier calls stay valid: a growing vector moves
    // the pointers, not the models.
    PropertiesSidebarModel& sidebar(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates))
    {
        m_models.push_back(
            std::make_unique<PropertiesSidebarModel>(m_job, *m_settings, Summarization::Storage::shared(), locale));
        m_models.back()->reload();
        return *m_models.back();
    }

    void saveSummary(const QString& text, std::optional<qint64> input, std::optional<qint64> output)
    {
        Summarization::Storage::shared().save(text, QStringLiteral("Summarize."), input, output, m_job->id());
    }

    // One string per row, so a mismatch in icon, label or value shows in a single comparison.
    static QStringList shown(const QList<PropertiesSidebarModel::Row>& rows)
    {
        QStringList result;
        for (const PropertiesSidebarModel::Row& row : rows)
            result.append(row.icon + u'|' + row.label + u'|' + row.value);
        return result;
    }

    static QStringList labels(const QList<PropertiesSidebarModel::Row>& rows)
    {
        QStringList result;
        for (const PropertiesSidebarModel::Row& row : rows)
            result.append(row.label);
        return result;
    }

    UsageRecorder usage;
    std::vector<std::unique_ptr<PropertiesSidebarModel>> m_models;
};

TEST_F(SummarySidebarTest, WithoutACachedSummaryThereAreNoRows)
{
    PropertiesSidebarModel& model = sidebar();
    EXPECT_FALSE(model.cachedSummary().has_value());
    EXPECT_TRUE(model.summaryRows().isEmpty());
    EXPECT_TRUE(model.tokenRows().isEmpty());
}

TEST_F(SummarySidebarTest, RowsShowTheSettingsAsTheyAreAndTheSummarysFigures)
{
    // Three words, as the line break separates two of them. With the one-word transcript the
    // compression is 1/3, shown as 0.3x.
    saveSummary(QStringLiteral("first\nsecond third"), 12345, 678);
    PropertiesSidebarModel& model = sidebar();
    EXPECT_EQ(shown(model.summaryRows()),
        (QStringList{"sparkles|Model|Not configured", "gearshape.2|Provider|Not configured",
            "text.word.spacing|Words|3", "arrow.down.right.and.arrow.up.left|Compression|0.3x"}))
        << "the transcript is one word";
    EXPECT_EQ(shown(model.tokenRows()),
        (QStringList{"arrow.right.to.line|Input Tokens|12,345", "arrow.left.to.line|Output Tokens|678"}));
    // Token counts follow the locale given to the model, unlike the compression figure, which
    // keeps its decimal point in every locale.
    EXPECT_EQ(sidebar(QLocale(QLocale::German, QLocale::Germany)).tokenRows().at(0).value, "12.345");

    int changes = 0;
    QObject::connect(&model, &PropertiesSidebarModel::changed, [&] { ++changes; });
    m_settings->summarization()->addConfiguration(
        Summarization::ModelConfiguration::make(Karvex::Provider::anthropic, "claude-3-5", "Writer"));
    m_settings->summarization()->setSummaryLanguage(AudioLanguageOption::french);
    // At least two, because one setting may announce itself more than once; what matters is that
    // both changes reach the sidebar.
    EXPECT_GE(changes, 2);
    // The language row is there only once a language has been chosen; the same model listed four
    // rows before.
    EXPECT_EQ(labels(model.summaryRows()), (QStringList{"Model", "Provider", "Language", "Words", "Compression"}));
    EXPECT_EQ(model.summaryRows().at(0).value, "claude-3-5") << "the model id, not the display name";
    EXPECT_EQ(model.summaryRows().at(1).value, "Anthropic");
    EXPECT_EQ(model.summaryRows().at(2).value, "French");
}

TEST_F(SummarySidebarTest, TokenRowsNeedBothCounts)
{
    // A single count is not enough for either token row. The summary rows stay, which shows that
    // the summary itself was loaded.
    const std::pair<std::optional<qint64>, std::optional<qint64>> cases[]
        = {{std::nullopt, std::nullopt}, {10, std::nullopt}, {std::nullopt, 10}};
    for (const auto& [input, output] : cases) {
        saveSummary(QStringLiteral("short"), input, output);
        PropertiesSidebarModel& model = sidebar();
        ASSERT_TRUE(model.cachedSummary().has_value());
        EXPECT_TRUE(model.tokenRows().isEmpty());
        EXPECT_FALSE(model.summaryRows().isEmpty());
    }
}

TEST_F(SummarySidebarTest, ReloadsWhenARunEndsAndWhenAnIdleJobsSummaryIsCleared)
{
    saveSummary(QStringLiteral("old summary"), 1, 2);
    PropertiesSidebarModel& model = sidebar();
    // The flag is raised before the save, so the store changes while the job counts as running and
    // the sidebar must hold back. Lowering it is what brings in the new text.
    m_job->setIsSummarizing(true);
    saveSummary(QStringLiteral("new summary"), 5, 6);
    ASSERT_TRUE(model.cachedSummary().has_value());
    EXPECT_EQ(model.cachedSummary()->text, "old summary") << "a running summary leaves the last one shown";
    m_job->setIsSummarizing(false);
    ASSERT_TRUE(model.cachedSummary().has_value());
    EXPECT_EQ(model.cachedSummary()->text, "new summary");

    // A clear on an idle job changes no flag; the store's word is enough.
    Summarization::Storage::shared().purge(m_job->id());
    EXPECT_FALSE(model.cachedSummary().has_value());
}

// ---- the toolbar ----

class SummaryToolbarTest : public FinishedJobTest {
protected:
    // Makes a new toolbar in place of the previous one, so a reference from an earlier call must
    // not be used afterwards. The last argument stands in for a timer: it records the delay and
    // keeps the action, which runs only when a test calls it.
    ToolbarModel& toolbar(ToolbarModel::Actions actions)
    {
        m_toolbar = std::make_unique<ToolbarModel>(m_job, std::move(actions), clipboard,
            [this](std::chrono::milliseconds delay, std::function<void()> action) {
                delays.push_back(delay);
                pending.push_back(std::move(action));
            });
        return *m_toolbar;
    }
    void TearDown() override
    {
        // The toolbar works on the job, so it is destroyed while the base fixture still stands.
        m_toolbar.reset();
        FinishedJobTest::TearDown();
    }

    UsageRecorder usage;
    // Shared with the toolbar, so the test can read what was copied.
    std::shared_ptr<TestSupport::FakeClipboard> clipboard = std::make_shared<TestSupport::FakeClipboard>();
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> pending;
    std::unique_ptr<ToolbarModel> m_toolbar;
};

TEST_F(SummaryToolbarTest, AnEmptySummaryCanBeNeitherCopiedNorClearedAndRefreshNeedsItsAction)
{
    ToolbarModel& bare = toolbar({});
    EXPECT_FALSE(bare.offersRefresh());
    EXPECT_FALSE(bare.canCopy());
    EXPECT_FALSE(bare.canClear());
    bare.setSummaryText(QStringLiteral("# Notes"));
    EXPECT_TRUE(bare.canCopy());
    EXPECT_TRUE(bare.canClear());
    // The first action is refresh and the second clear. Refresh is offered only when its action is
    // set, whether or not there is a summary.
    EXPECT_TRUE(toolbar({[] {}, {}}).offersRefresh());
}

TEST_F(SummaryToolbarTest, CopyWritesTheMarkdownSourceAndShowsCopiedFromTheFirstPressForOneSecond)
{
    ToolbarModel& model = toolbar({});
    model.setSummaryText(QStringLiteral("# Notes\n\n- **one**"));
    model.copy();
    EXPECT_EQ(clipboard->text(), "# Notes\n\n- **one**");
    EXPECT_TRUE(model.showsCopied());
    // More of the summary arrives; a second press copies what is there then.
    model.setSummaryText(QStringLiteral("# Notes\n\n- **one**\n- two"));
    model.copy();
    EXPECT_EQ(clipboard->text(), "# Notes\n\n- **one**\n- two");
    // Each press starts its own delay; the second neither replaces nor cancels the first.
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(1)}));
    // The first delay ends the mark even though the second is still pending. When that one runs
    // later, it finds the mark already gone and must leave it so.
    pending.at(0)();
    EXPECT_FALSE(model.showsCopied()) << "the second press does not lengthen the first one's second";
    pending.at(1)();
    EXPECT_FALSE(model.showsCopied());
}

TEST_F(SummaryToolbarTest, EachPressSendsItsSignalAndRunsThePanesAction)
{
    QStringList ran;
    ToolbarModel& model = toolbar({[&] { ran.append("refresh"); }, [&] { ran.append("clear"); }});
    usage.clear();
    model.setSummaryText(QStringLiteral("text"));
    model.refresh();
    model.clear();
    model.copy();
    // The starting value is read and not assumed. The switch is kept on the job, so two presses
    // bring back whatever was there.
    const bool before = m_job->showSummaryProperties();
    model.toggleProperties();
    EXPECT_NE(m_job->showSummaryProperties(), before);
    model.toggleProperties();
    EXPECT_EQ(m_job->showSummaryProperties(), before);
    EXPECT_EQ(ran, (QStringList{"refresh", "clear"}));
    EXPECT_EQ(usage.names(),
        (QStringList{"App_Summarization_RefreshButton_clicked", "App_Summarization_ClearButton_clicked",
            "App_Summarization_CopyButton_clicked", "App_Summarization_Toolbar_Properties_clicked",
            "App_Summarization_Toolbar_Properties_clicked"}));

    usage.clear();
    // Calling an empty std::function throws, so the toolbar has to check for the action before
    // running it, and the press is still reported.
    toolbar({}).clear();
    EXPECT_EQ(usage.names(), QStringList{"App_Summarization_ClearButton_clicked"}) << "no action: the signal only";
}

} // namespace
