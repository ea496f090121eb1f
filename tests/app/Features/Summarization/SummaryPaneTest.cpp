#include "../../Processing/Transcriber/TranscriberFixture.h"
#include "../../Models/Settings/UsageRecorder.h"

#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"
#include "Features/Summarization/Models/PromptsPanelRules.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Models/SummaryPaneController.h"
#include "Features/Summarization/Models/SummaryPaneModel.h"
#include "Utilities/Extensions/WrapRows.h"
#include "Features/Summarization/Services/Storage.h"
#include "Features/Summarization/Views/PromptCloudView.h"
#include "Features/Summarization/Views/PromptsPanelView.h"
#include "Features/Summarization/Views/SummaryView.h"
#include "Features/Summarization/Views/SummaryWebView.h"
#include "Features/Summarization/Models/SummaryViewModel.h"
#include "Features/Prompts/Views/PromptIconView.h"
#include "Models/Settings/Transcript.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QAction>
#include <QLabel>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace TranscriberTesting;
using Summarization::SummaryPaneController;
using PaneState = SummaryPaneController::ContentState;

namespace {

// Records what the pane asks; its state is what the test sets.
class FakePaneModel final : public Summarization::SummaryPaneModel {
public:
    const QString& summaryText() const override { return text; }
    const std::optional<QString>& errorMessage() const override { return error; }
    bool requiresPromptSelection() const override { return requiresPrompt; }
    bool canAutoRun() const override { return autoRun; }
    bool isShowingAutoSummaryStream() const override { return following; }
    const QString& customPromptDraft() const override { return draft; }
    void setCustomPromptDraft(const QString& value) override { draft = value; }

    void prepareInitialState(const ::Settings&) override { calls.append(QStringLiteral("prepare")); }
    void attachAutoSummaryStreamIfNeeded(const ::Settings&) override { calls.append(QStringLiteral("attach")); }
    void reloadFromCache(const ::Settings&) override { calls.append(QStringLiteral("reload")); }
    void start(const ::Settings&, const std::optional<QString>& instructions) override
    {
        ++starts;
        calls.append(QStringLiteral("start"));
        EXPECT_FALSE(instructions.has_value());
    }
    void enableAutoRunAfterPromptSelection() override
    {
        requiresPrompt = false;
        autoRun = true;
    }
    void runCustomPrompt(const ::Settings&) override { calls.append(QStringLiteral("runCustom")); }
    void cancel(bool shouldUpdateJobState) override
    {
        calls.append(shouldUpdateJobState ? QStringLiteral("cancel(true)") : QStringLiteral("cancel(false)"));
    }
    void detachAutoSummaryStream() override { calls.append(QStringLiteral("detach")); }
    void cancelAutomaticSummary() override { calls.append(QStringLiteral("cancelAutomatic")); }
    void applyFontSize(double size) override { fontSizes.append(size); }

    QString text;
    std::optional<QString> error;
    bool requiresPrompt = false;
    bool autoRun = false;
    bool following = false;
    QString draft;
    int starts = 0;
    QStringList calls;
    QList<double> fontSizes;
};

class SummaryPaneTest : public TranscriberTest {
protected:
    void SetUp() override
    {
        TranscriberTest::SetUp();
        m_prompts = std::make_unique<Prompts::Storage>(m_dir.filePath(QStringLiteral("prompts.sqlite")));
        m_legacy = std::make_unique<Summarization::Storage>(m_dir.filePath(QStringLiteral("summary.sqlite")));
        m_registry = std::make_unique<Prompts::Registry>(*m_prompts, *m_legacy, *m_store);
        m_job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 1, 16000))});
    }

    void TearDown() override
    {
        m_pane.reset();
        m_registry.reset();
        m_legacy.reset();
        m_prompts.reset();
        TranscriberTest::TearDown();
    }

    Summarization::Settings& summarization() { return *m_settings->summarization(); }

    void configureModel()
    {
        summarization().addConfiguration(Summarization::ModelConfiguration::make(
            Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama")));
    }

    SummaryPaneController& pane()
    {
        if (!m_pane) {
            m_pane = std::make_unique<SummaryPaneController>(
                m_model, *m_settings, m_job, SummaryPaneController::Library{m_registry.get(), m_prompts.get()});
            m_pane->appear();
        }
        return *m_pane;
    }

    Prompts::Prompt prompt(int index)
    {
        const QList<Prompts::Prompt> prompts = pane().cloudPrompts();
        EXPECT_GT(prompts.size(), index);
        return prompts.value(index);
    }

    FakePaneModel m_model;
    Model::TranscribeJobPtr m_job;
    std::unique_ptr<Prompts::Storage> m_prompts;
    std::unique_ptr<Summarization::Storage> m_legacy;
    std::unique_ptr<Prompts::Registry> m_registry;
    std::unique_ptr<SummaryPaneController> m_pane;
};

// The first condition that holds picks the pane's content.
struct StateCase {
    const char* name;
    bool model;
    std::optional<QString> error;
    bool requiresPrompt;
    QString text;
    bool summarizing;
    PaneState expected;
};

class PaneStateTest : public SummaryPaneTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PaneStateTest, ShowsTheFirstStateThatHolds)
{
    const StateCase& c = GetParam();
    if (c.model)
        configureModel();
    m_model.error = c.error;
    m_model.requiresPrompt = c.requiresPrompt;
    m_model.text = c.text;
    m_job->setIsSummarizing(c.summarizing);
    EXPECT_EQ(pane().contentState(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(States, PaneStateTest,
    ::testing::Values(StateCase{"NoModelBeatsEverything", false, QStringLiteral("Boom"), true, QStringLiteral("Text"),
                          true, PaneState::noModel},
        StateCase{"FailureBeatsPromptChoice", true, QStringLiteral("Boom"), true, QString(), false, PaneState::failed},
        // The summary shown before a failed run stays, the failure above it.
        StateCase{"FailureOverASummaryKeepsIt", true, QStringLiteral("Boom"), true, QStringLiteral("Text"), false,
            PaneState::summary},
        StateCase{"PromptChoice", true, std::nullopt, true, QStringLiteral("Text"), false, PaneState::promptChoice},
        StateCase{"RunningWithoutText", true, std::nullopt, false, QString(), true, PaneState::summary},
        // An automatic summary under way streams in even where a prompt
        // would otherwise be asked for.
        StateCase{"RunningBeatsPromptChoice", true, std::nullopt, true, QString(), true, PaneState::summary},
        StateCase{"Text", true, std::nullopt, false, QStringLiteral("Text"), false, PaneState::summary},
        StateCase{"Nothing", true, std::nullopt, false, QString(), false, PaneState::empty}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SummaryPaneTest, APickStartsExactlyOneRun)
{
    configureModel();
    m_model.requiresPrompt = true;
    const Prompts::Prompt first = prompt(0);
    const Prompts::Prompt second = prompt(1);
    summarization().setSelectedPromptId(first.id);
    EXPECT_EQ(m_model.starts, 0) << "nothing runs while a prompt is required";

    // The selected prompt again, then another one through the reaction.
    pane().selectFromCloud(first);
    EXPECT_EQ(m_model.starts, 1);
    pane().selectFromCloud(second);
    EXPECT_EQ(m_model.starts, 2);

    // The panel, while a prompt is required and the pick changed nothing.
    m_model.requiresPrompt = true;
    m_model.autoRun = false;
    EXPECT_FALSE(Summarization::PromptsPanelRules::selectPrompt(summarization(), second));
    pane().selectedInPanel(second, false);
    EXPECT_EQ(m_model.starts, 3);

    // While a summary shows: a new prompt runs when permitted, the same one
    // does not.
    m_model.autoRun = true;
    EXPECT_TRUE(Summarization::PromptsPanelRules::selectPrompt(summarization(), first));
    pane().selectedInPanel(first, true);
    EXPECT_EQ(m_model.starts, 4);
    EXPECT_FALSE(Summarization::PromptsPanelRules::selectPrompt(summarization(), first));
    pane().selectedInPanel(first, false);
    EXPECT_EQ(m_model.starts, 4);
}

TEST_F(SummaryPaneTest, SettingsChangesRunOnlyWhenPermitted)
{
    configureModel();
    pane();
    EXPECT_EQ(m_model.starts, 0) << "no reaction to the values found on appearing";

    m_model.autoRun = false;
    summarization().setSummaryLanguage(*AudioLanguageOption::fromRawValue(QStringLiteral("de")));
    EXPECT_EQ(m_model.starts, 0);

    m_model.autoRun = true;
    Summarization::ModelConfiguration renamed = *summarization().activeConfiguration();
    renamed.displayName = QStringLiteral("Llama renamed");
    summarization().setConfigurations({renamed});
    EXPECT_EQ(m_model.starts, 1);
    summarization().setConfigurations({renamed});
    EXPECT_EQ(m_model.starts, 1) << "an unchanged configuration runs nothing";

    m_settings->transcript()->setFontSize(31);
    EXPECT_EQ(m_model.fontSizes, QList<double>{31});
    EXPECT_EQ(m_model.starts, 1);

    m_job->setIsSummarizing(true);
    m_job->setIsSummarizing(false);
    EXPECT_EQ(m_model.calls.mid(m_model.calls.size() - 2), (QStringList{"attach", "reload"}));
}

struct CancelCase {
    const char* name;
    bool following;
    QStringList onButton;
    QStringList onLeaving;
};

class PaneCancelTest : public SummaryPaneTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(PaneCancelTest, StopsItsOwnRunAndOnlyLetsGoOfAnAutomaticOne)
{
    const CancelCase& c = GetParam();
    configureModel();
    m_model.following = c.following;
    pane();
    m_model.calls.clear();

    pane().cancel();
    EXPECT_EQ(m_model.calls, c.onButton);
    m_model.calls.clear();

    m_pane.reset(); // a deleted pane counts as leaving
    EXPECT_EQ(m_model.calls, c.onLeaving);
}

INSTANTIATE_TEST_SUITE_P(Runs, PaneCancelTest,
    ::testing::Values(CancelCase{"OwnRun", false, {"cancel(true)"}, {"cancel(true)"}},
        CancelCase{"FollowedAutomaticSummary", true, {"cancelAutomatic"}, {"cancel(false)", "detach"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A job window made and closed without its summary mode ever shown (the
// transcript window makes a pane per job) leaves the job's running automatic
// summary alone, and the widget goes without touching its parts mid-way.
TEST_F(SummaryPaneTest, APaneNeverShownLeavesNothingBehind)
{
    configureModel();
    m_job->setIsSummarizing(true);
    m_pane = std::make_unique<SummaryPaneController>(
        m_model, *m_settings, m_job, SummaryPaneController::Library{m_registry.get(), m_prompts.get()});
    m_pane.reset();
    EXPECT_EQ(m_model.calls, QStringList());

    auto view = std::make_unique<Summarization::SummaryView>(m_job, *m_settings);
    view.reset();
    EXPECT_TRUE(m_job->isSummarizing());

    // Shown once, its own run ends with it; the reactions of the half-gone
    // widget stay quiet meanwhile.
    m_job->setIsSummarizing(false);
    view = std::make_unique<Summarization::SummaryView>(m_job, *m_settings);
    view->show();
    view->viewModel().start(*m_settings, std::nullopt);
    view.reset();
    EXPECT_FALSE(m_job->isSummarizing());
}

TEST_F(SummaryPaneTest, AddingAPromptSelectsItOrKeepsTheSheetsText)
{
    configureModel();
    m_model.requiresPrompt = true;
    m_model.draft = QStringLiteral("What was decided?");
    const Prompts::Prompt existing = prompt(0);

    EXPECT_EQ(pane().addPrompt(QStringLiteral("Decisions"), m_model.draft, QStringLiteral("doc.text"),
                  QStringLiteral("blue")),
        std::nullopt);
    const std::optional<QUuid> selected = summarization().selectedPromptId();
    ASSERT_TRUE(selected.has_value());
    bool listed = false;
    for (const Prompts::Prompt& p : pane().cloudPrompts())
        listed = listed || (p.id == *selected && p.title == u"Decisions" && p.userBody == u"What was decided?");
    EXPECT_TRUE(listed);
    EXPECT_TRUE(m_model.draft.isEmpty());
    EXPECT_EQ(m_model.starts, 1);

    m_model.draft = QStringLiteral("Keep me");
    EXPECT_EQ(pane().addPrompt(existing.title, QStringLiteral("Body"), QStringLiteral("doc.text"), QStringLiteral("blue")),
        QStringLiteral("A prompt with this title already exists. Please pick a different title."));
    EXPECT_EQ(m_model.draft, QStringLiteral("Keep me"));
    EXPECT_EQ(summarization().selectedPromptId(), selected);
    EXPECT_EQ(m_model.starts, 1);
}

TEST_F(SummaryPaneTest, AddIntelligenceModelChoosesTheModelsPage)
{
    UsageRecorder usage;
    pane().chooseModelSettingsPage();
    EXPECT_EQ(SettingsSection::Case(m_settings->section()), SettingsSection::intelligenceModels);
    QStringList names;
    for (const UsageReport& report : usage.reports())
        names.append(report.name);
    EXPECT_EQ(names, QStringList{"App_Summarization_NoModel_openSettings"});
}

TEST(PromptsPanelRulesTest, RunButtonAndEditorHeight)
{
    using namespace Summarization::PromptsPanelRules;
    EXPECT_TRUE(isRunDisabled(QString(), false));
    EXPECT_FALSE(isRunDisabled(QStringLiteral(" "), false));
    EXPECT_FALSE(isRunDisabled(QString(), true));

    QFont font;
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    const qreal line = metrics.lineSpacing();
    const qreal width = 400;
    EXPECT_DOUBLE_EQ(editorHeight(metrics, QString(), width), line + 12);
    EXPECT_DOUBLE_EQ(editorHeight(metrics, QStringLiteral("one"), width), line + 12);
    EXPECT_DOUBLE_EQ(editorHeight(metrics, QStringLiteral("one\ntwo"), width), 2 * line + 12);
    EXPECT_DOUBLE_EQ(editorHeight(metrics, QStringLiteral("one\ntwo\nthree"), width), 2 * line + 12);
    EXPECT_DOUBLE_EQ(editorHeight(metrics, QStringLiteral("one\n"), width), 2 * line + 12)
        << "a trailing line break counts as a line";
}

// Rows of the chips' layout, and where each chip goes.
struct WrapCase {
    const char* name;
    QList<QSizeF> sizes;
    qreal width; // 0: none proposed
    QList<QPointF> expected;
    qreal height;
};

class WrapRowsTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapRowsTest, FillsCentredRows)
{
    const WrapCase& c = GetParam();
    const std::optional<qreal> proposed = c.width > 0 ? std::optional<qreal>(c.width) : std::nullopt;
    EXPECT_EQ(WrapRows::placements(c.sizes, QRectF(0, 0, c.width, 0), 12, 10), c.expected);
    EXPECT_DOUBLE_EQ(WrapRows::sizeThatFits(c.sizes, proposed, 12, 10).height(), c.height);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WrapRowsTest,
    ::testing::Values(WrapCase{"TwoThenOne", {{100, 30}, {100, 30}, {100, 30}}, 250,
                          {{19, 0}, {131, 0}, {75, 40}}, 70},
        WrapCase{"ThreeRows", {{200, 30}, {200, 30}, {200, 30}}, 250, {{25, 0}, {25, 40}, {25, 80}}, 110},
        WrapCase{"TooWideAlone", {{300, 20}, {50, 20}}, 250, {{0, 0}, {100, 30}}, 50},
        WrapCase{"ExactFit", {{119, 20}, {119, 20}}, 250, {{0, 0}, {131, 0}}, 20},
        WrapCase{"NoWidth", {{100, 20}, {100, 30}, {100, 20}}, 0, {{0, 0}, {112, 0}, {224, 0}}, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WrapRowsSizeTest, WithoutAWidthOneRowAsWideAsItIs)
{
    const QSizeF size = WrapRows::sizeThatFits({{100, 20}, {50, 40}}, std::nullopt, 12, 10);
    EXPECT_EQ(size, QSizeF(162, 40));
    EXPECT_EQ(WrapRows::sizeThatFits({}, 300.0, 12, 10), QSizeF(300, 0));
}

TEST_F(SummaryPaneTest, PromptMenuOffersWhatThereIsAsPlainText)
{
    QList<Prompts::Prompt> prompts;
    Summarization::PromptsPanelView panel(*m_settings, [&] { return prompts; });

    panel.rebuildMenu();
    QStringList texts;
    for (QAction* action : panel.promptMenu()->actions())
        texts.append(action->isSeparator() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(texts, (QStringList{"No prompts available", "|", "Add Prompt…", "Manage Prompts"}));
    EXPECT_FALSE(panel.promptMenu()->actions().first()->isEnabled());

    Prompts::Prompt odd;
    odd.id = QUuid::createUuid();
    odd.title = QStringLiteral("<b>x</b> & y");
    odd.icon = QStringLiteral("doc.text");
    odd.iconColor = QStringLiteral("chartreuse");
    prompts = {odd};
    panel.rebuildMenu();
    QAction* entry = panel.promptMenu()->actions().first();
    EXPECT_EQ(entry->text(), QStringLiteral("<b>x</b> && y"));
    const QImage shown = entry->icon().pixmap(18, 18).toImage();
    const QImage blue = Prompts::PromptIconView::makeIcon(odd.icon, Prompts::PromptColor::blue, 14, 18)
                            .pixmap(18, 18)
                            .toImage();
    EXPECT_EQ(shown, blue) << "an unknown colour shows blue";

    QSignalSpy picked(&panel, &Summarization::PromptsPanelView::promptSelected);
    entry->trigger();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_TRUE(picked.first().at(1).toBool());
    EXPECT_EQ(summarization().selectedPromptId(), std::optional<QUuid>(odd.id));

    Summarization::PromptCloudView cloud;
    cloud.setPrompts({odd});
    ASSERT_EQ(cloud.chips().size(), 1);
    EXPECT_EQ(cloud.chips().first()->accessibleName(), odd.title);
    QSignalSpy chosen(&cloud, &Summarization::PromptCloudView::promptSelected);
    cloud.chips().first()->click();
    EXPECT_EQ(chosen.size(), 1);
}

TEST_F(SummaryPaneTest, CtrlReturnRunsOrCancelsAndTheButtonNamesItsKeysAsTheDesktopDoes)
{
    Summarization::PromptsPanelView panel(*m_settings, {});
    const QString keys = QKeySequence(Qt::CTRL | Qt::Key_Enter).toString(QKeySequence::NativeText);
    ASSERT_EQ(keys, QStringLiteral("Ctrl+Enter"));
    EXPECT_EQ(panel.runButton()->text(), QStringLiteral("Run  Ctrl+Enter"));
    EXPECT_EQ(panel.runButton()->toolTip(), QStringLiteral("Run (Ctrl+Enter)"));
    QSignalSpy runs(&panel, &Summarization::PromptsPanelView::runRequested);
    QSignalSpy cancels(&panel, &Summarization::PromptsPanelView::cancelRequested);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    panel.editor()->setFocus();
    QTest::keyClicks(panel.editor(), QStringLiteral("Why?"));
    QTest::keyClick(panel.editor(), Qt::Key_Return);
    EXPECT_EQ(panel.text(), QStringLiteral("Why?\n")) << "Return breaks the line";
    QTest::keyClick(panel.editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(runs.size(), 1);
    panel.setLoading(true);
    EXPECT_FALSE(panel.editor()->hasFocus());
    EXPECT_EQ(panel.runButton()->toolTip(), QStringLiteral("Cancel (Ctrl+Enter)"));
    QTest::keyClick(&panel, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(cancels.size(), 1);
    EXPECT_EQ(runs.size(), 1);
}

struct LabelCase {
    const char* name;
    std::optional<Summarization::SummaryLabel> stored;
    QString shown; // empty: no label
};

class PaneLabelTest : public SummaryPaneTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(PaneLabelTest, NamesThePromptOrQuestionOfTheStoredSummaryAboveIt)
{
    const LabelCase& c = GetParam();
    configureModel();
    struct SharedStore {
        std::unique_ptr<Summarization::Storage> previous;
        ~SharedStore() { Summarization::Storage::replaceShared(std::move(previous)); }
    } store{Summarization::Storage::replaceShared(
        std::make_unique<Summarization::Storage>(m_dir.filePath(QStringLiteral("cache.sqlite"))))};
    Summarization::Storage::shared().save(
        QStringLiteral("Anna writes the notes."), QStringLiteral("Body"), 10, 5, m_job->id(), c.stored);

    Summarization::SummaryView view(m_job, *m_settings);
    view.resize(1000, 760);
    view.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.shownState() == PaneState::summary; }));
    TestSupport::processPendingEvents();

    QLabel* label = view.summaryLabel();
    ASSERT_TRUE(label);
    if (c.shown.isEmpty()) {
        EXPECT_FALSE(label->isVisible()) << label->text().toStdString();
        return;
    }
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), c.shown);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    ASSERT_TRUE(view.webView());
    const QRect labelRect(label->mapTo(&view, QPoint(0, 0)), label->size());
    const QRect pageRect(view.webView()->mapTo(&view, QPoint(0, 0)), view.webView()->size());
    EXPECT_LE(labelRect.bottom(), pageRect.top()) << "the label stands above the summary, not over it";
    EXPECT_TRUE(view.rect().contains(labelRect));
    // The label is one line; the summary takes the rest of the pane down to
    // the question field, and never reaches under it.
    EXPECT_LE(label->height(),
        label->fontMetrics().height() + label->contentsMargins().top() + label->contentsMargins().bottom() + 4);
    const QRect field(view.panel()->pos(), view.panel()->size());
    EXPECT_LT(pageRect.bottom(), field.top());
    EXPECT_GE(pageRect.height(), field.top() - labelRect.bottom() - 40);
}

INSTANTIATE_TEST_SUITE_P(Stored, PaneLabelTest,
    ::testing::Values(
        LabelCase{"aQuestion",
            Summarization::SummaryLabel{Summarization::SummaryLabel::Kind::question, "Who writes the <b>notes</b>?"},
            QStringLiteral("Question: Who writes the <b>notes</b>?")},
        LabelCase{"aPrompt", Summarization::SummaryLabel{Summarization::SummaryLabel::Kind::prompt, "Meeting"},
            QStringLiteral("Prompt: Meeting")},
        LabelCase{"storedBeforeLabels", std::nullopt, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
