// The transcript tools bar's rules, its menus' lists and its actions on a
// real job, without a display.

#include "ToolsFixture.h"

#include "../Settings/UsageRecorder.h"

#include "Models/Settings/General.h"
#include "Screens/Transcript/Models/FilterMenu.h"
#include "Screens/Transcript/Models/ToolsBar.h"
#include "Screens/Transcript/Models/ToolsBarModel.h"
#include "Screens/Transcript/Models/ToolsMenus.h"

#include "TestSupport/WaitUntil.h"

#include <QSignalSpy>

#include <cmath>
#include <stdexcept>

namespace {

using namespace TranscriptView;
using Sonari::VoiceLanguage;
using Stage = Model::TranscribeStatus::Stage;

// ---- what the bar shows, by the job's status ----

struct FaceCase {
    const char* name;
    ToolsBar::Facts facts;
    // The six expected flags keep this order in the table's rows: refresh, toggles, progress,
    // failure, cancel, tools. Reordering the fields would silently change what the rows mean, as
    // they are all plain booleans.
    bool refresh;
    bool toggles;
    bool progress;
    bool failure;
    bool cancel;
    bool tools;
};

void PrintTo(const FaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class BarFace : public ::testing::TestWithParam<FaceCase> { };

TEST_P(BarFace, FollowsTheStageTheSegmentsAndWhetherTheJobWasTranscribed)
{
    const FaceCase& c = GetParam();
    const ToolsBar::Face face = ToolsBar::faceOf(c.facts);
    EXPECT_EQ(face.refreshEnabled, c.refresh);
    EXPECT_EQ(face.togglesEnabled, c.toggles);
    EXPECT_EQ(face.showsProgress, c.progress);
    EXPECT_EQ(face.showsFailure, c.failure);
    EXPECT_EQ(face.showsCancel, c.cancel);
    // Follows the expected progress flag, not the stage, so a failed job has no figure although
    // its facts still carry 0.4.
    EXPECT_EQ(face.showsTranscriptTools, c.tools);
    // The job's progress as a figure, beside the ring, while work runs.
    EXPECT_EQ(face.percent, c.progress ? std::optional<QString>(QStringLiteral("40%")) : std::nullopt);
    // The facts always hold a description, so the empty case proves that the face drops it when
    // neither progress nor a failure is shown.
    if (c.progress || c.failure)
        EXPECT_EQ(face.description, c.facts.description);
    else
        EXPECT_TRUE(face.description.isEmpty());
}

ToolsBar::Facts facts(Stage stage, bool transcribed, bool segments, std::optional<double> eta = std::nullopt)
{
    // Description and fraction are the same for all rows; 0.4 is where the expected "40%" comes
    // from.
    return ToolsBar::Facts{stage, transcribed, segments, QStringLiteral("Working on it"), 0.4, eta};
}

// Pairs of rows separate the conditions. Both empty jobs below were transcribed, yet the toggles
// are on for the finished one and off for the failed one. A finished job that was not transcribed
// has no toggles but keeps its transcript tools, since it has segments. Segments alone are not
// enough: the transcribing row has them and shows no tools.
INSTANTIATE_TEST_SUITE_P(Stages, BarFace,
    ::testing::Values(
        FaceCase{"Transcoding", facts(Stage::transcoding, false, false, 30.0), false, false, true, false, true, false},
        FaceCase{"Transcribing", facts(Stage::transcripting, false, true), false, false, true, false, true, false},
        FaceCase{
            "FailedWithSegmentsAndTranscribed", facts(Stage::failed, true, true), true, true, false, true, false, true},
        FaceCase{"FailedEmpty", facts(Stage::failed, true, false), true, false, false, true, false, false},
        FaceCase{"DoneButNotTranscribed", facts(Stage::done, false, true), true, false, false, false, false, true},
        FaceCase{"DoneEmpty", facts(Stage::done, true, false), true, true, false, false, false, false},
        FaceCase{"Cancelled", facts(Stage::cancelled, true, true), true, true, false, false, false, true},
        FaceCase{"NotStarted", facts(Stage::none, false, false), false, false, false, false, false, false}),
    [](const ::testing::TestParamInfo<FaceCase>& info) { return std::string(info.param.name); });

TEST(BarEta, ShowsTheTimeLeftOnceTheTranscriptionIsPastOnePercent)
{
    // The status reads the time through a reference to this variable, so moving it forward ages
    // the job without any real waiting.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    Model::TranscribeStatus status(Model::Clock([&] { return now; }, QLocale::c()));
    // Stage is passed in separately from the status, which lets the same progress and estimate be
    // shown under two stages.
    const auto faceNow = [&](Stage stage) {
        return ToolsBar::faceOf(ToolsBar::Facts{
            stage, false, false, status.description(), status.progress(), status.estimatedTimeRemaining()});
    };

    // Entering the stage comes before the clock is moved, so the 60 seconds below count as
    // transcription time.
    status.progress(Stage::transcripting);
    now = now.addSecs(60);
    status.progress(0.005);
    EXPECT_EQ(faceNow(Stage::transcripting).eta, std::nullopt) << "no estimate at half a percent";

    // A quarter done in 60 seconds leaves three quarters, so 60 * 0.75 / 0.25 = 180 seconds, shown
    // as 03:00.
    status.progress(0.25);
    EXPECT_EQ(faceNow(Stage::transcripting).eta, QStringLiteral("(ETA: 03:00)"));
    EXPECT_EQ(faceNow(Stage::transcoding).eta, std::nullopt) << "the conversion has no estimate of its own";
}

TEST(BarPercent, ShowsWholePercentsAndReachesAHundredOnlyAtTheEnd)
{
    // Percents are cut down, so 0.999 stays at 99%. The 0.29 row guards against floating point:
    // 0.29 * 100 comes out just under 29, and plain truncation would show 28%. Values outside 0 to
    // 1 are clamped, and a fraction that is not a number counts as zero.
    const std::pair<double, const char*> cases[] = {{0, "0%"}, {0.29, "29%"}, {0.426, "42%"}, {0.999, "99%"},
        {1.0, "100%"}, {1.7, "100%"}, {-0.2, "0%"}, {std::nan(""), "0%"}};
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(ToolsBar::percentText(fraction), QLatin1String(text)) << fraction;
}

TEST(BarEta, FormatsWholeMinutesAndSecondsWithoutAnHourField)
{
    // Fractions of a second are dropped, and minutes run on past 59: 3725 seconds is 62 * 60 + 5,
    // shown as 62:05.
    const std::pair<double, const char*> cases[] = {{75.9, "01:15"}, {3725, "62:05"}, {0, "00:00"}, {59.99, "00:59"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ToolsBar::formatTimeRemaining(seconds), QLatin1String(text)) << seconds;
}

// ---- the bar over a real job ----

class ToolsBarModelTest : public ToolsFixture {
protected:
    std::unique_ptr<ToolsBarModel> modelFor(Model::TranscribeJobPtr job, ToolsBarModel::Services services = {})
    {
        // An empty prepare selects the desktop services as a whole, so a test that brings its own
        // must set prepare or its other callbacks are replaced too.
        if (!services.prepare)
            services = ToolsBarModel::Services::desktop(*job, *m_settings);
        return std::make_unique<ToolsBarModel>(job, *m_settings, services);
    }

    // Collects the usage reports from the whole test, setup included; tests that compare exact
    // lists clear it just before the step they measure.
    UsageRecorder m_usage;
};

TEST_F(ToolsBarModelTest, TheLanguageControlFollowsTheJobsModelNotTheActiveOne)
{
    auto job = newJob();
    ASSERT_TRUE(job);
    auto bar = modelFor(job);
    // The active model is English-only from the start, so the forms below can differ from it only
    // by following the job's model.
    ASSERT_EQ(m_settings->voiceConfig()->active()->id(), QStringLiteral("english"));

    // An English-only job model: fixed on English, disabled, and saying why.
    job->setModel(entry(QStringLiteral("english")));
    ToolsBar::LanguageForm form = bar->languageForm();
    EXPECT_TRUE(form.singleLanguage);
    EXPECT_FALSE(form.enabled);
    EXPECT_EQ(form.shown, VoiceLanguage::en);
    EXPECT_EQ(form.options, QList<VoiceLanguage>{VoiceLanguage::en});
    EXPECT_EQ(form.help, QStringLiteral("English supports only English"));

    // A multilingual job model under the English-only active model: every
    // language, as the job will be run with its own model.
    job->setModel(entry(QStringLiteral("multi")));
    // The job's model is set first and the active one afterwards, which shows that activating a
    // model does not pull the job's form along.
    m_settings->voiceConfig()->activate(entry(QStringLiteral("english")));
    form = bar->languageForm();
    EXPECT_FALSE(form.singleLanguage);
    EXPECT_TRUE(form.enabled);
    EXPECT_EQ(form.options, VoiceLanguage::allCases());

    // A limited list: Auto, then the model's own languages.
    job->setModel(entry(QStringLiteral("enfr")));
    // Auto is put in front by the form; the model itself contributes English and French.
    EXPECT_EQ(bar->languageForm().options,
        (QList<VoiceLanguage>{VoiceLanguage::auto_, VoiceLanguage::en, VoiceLanguage::fr}));

    // One language that is not English: the single form on it.
    job->setModel(entry(QStringLiteral("french")));
    EXPECT_EQ(bar->languageForm().shown, VoiceLanguage::fr);
    EXPECT_EQ(bar->languageForm().help, QStringLiteral("French supports only French"));
    // Fixed: a choice changes nothing.
    const VoiceLanguage before = job->language()->requested();
    // The control is disabled for a single-language model, but the call is still possible, so the
    // refusal has to lie in chooseLanguage() itself.
    bar->chooseLanguage(VoiceLanguage::de);
    EXPECT_EQ(job->language()->requested(), before);
}

TEST_F(ToolsBarModelTest, ChoosingAutoSetsRequestedDetectedAndTheInputLanguage)
{
    // Set before the job is made, because the new job takes its requested language from this
    // setting; the German shown below depends on that order.
    m_settings->general()->setInputLanguage(VoiceLanguage::de);
    auto job = newJob();
    ASSERT_TRUE(job);
    job->setModel(entry(QStringLiteral("multi")));
    auto bar = modelFor(job);
    ASSERT_EQ(job->language()->detected(), VoiceLanguage::auto_);
    EXPECT_EQ(bar->languageForm().shown, VoiceLanguage::de) << "the requested language until one is detected";
    // A detected language now takes the place of the requested German in the form, without
    // changing the request.
    job->language()->setDetected(VoiceLanguage::fr);
    EXPECT_EQ(bar->languageForm().shown, VoiceLanguage::fr) << "the detected language where it differs";
    EXPECT_EQ(bar->languageForm().help, QStringLiteral("Select language"));
    // Drops what the setup reported, so the reports below come from the choice alone.
    m_usage.clear();

    bar->chooseLanguage(VoiceLanguage::auto_);
    EXPECT_EQ(job->language()->requested(), VoiceLanguage::auto_);
    // The detected language has to be reset as well: the form prefers it where it differs, so a
    // leftover French would hide the new choice.
    EXPECT_EQ(job->language()->detected(), VoiceLanguage::auto_);
    EXPECT_EQ(m_settings->general()->inputLanguage(), VoiceLanguage::auto_);
    EXPECT_TRUE(bar->languageForm().help.startsWith(QStringLiteral("Select language.\n\nWhen choose Auto")));
    const QList<UsageReport> reports = m_usage.reports();
    // Looked up one by one, so neither the order of the two reports nor further ones matter here.
    EXPECT_TRUE(reports.contains(UsageReport{QStringLiteral("App_Transcript_Toolbar_inputLanguage_changed"), {}}));
    EXPECT_TRUE(reports.contains(UsageReport{
        QStringLiteral("App_Settings_inputLangauge_changed"), {{QStringLiteral("value"), QStringLiteral("auto")}}}));

    // Choosing it again is no change.
    m_usage.clear();
    bar->chooseLanguage(VoiceLanguage::auto_);
    EXPECT_TRUE(m_usage.reports().isEmpty());
}

TEST_F(ToolsBarModelTest, EachSidebarToggleClosesTheOtherAndTheViewToggleFlipsThePresentation)
{
    auto job = doneJob();
    ASSERT_TRUE(job);
    auto bar = modelFor(job);
    EXPECT_TRUE(bar->face().togglesEnabled);

    // The sequence covers both directions: properties opens, speakers replaces it, properties
    // replaces speakers, and a last press closes the open one and leaves neither.
    bar->toggleProperties();
    EXPECT_TRUE(job->showTranscriptProperties());
    bar->toggleSpeakers();
    EXPECT_TRUE(job->manageSpeakers());
    EXPECT_FALSE(job->showTranscriptProperties());
    bar->toggleProperties();
    EXPECT_TRUE(job->showTranscriptProperties());
    EXPECT_FALSE(job->manageSpeakers());
    bar->toggleProperties();
    EXPECT_FALSE(job->showTranscriptProperties() || job->manageSpeakers());

    // The job starts on segments, so the first toggle leads to the transcript and the second back.
    // The spy then has to count exactly one signal for each.
    QSignalSpy presentation(job.get(), &Model::TranscribeJob::presentationChanged);
    bar->togglePresentation();
    EXPECT_EQ(job->presentation(), Model::TranscribeJob::Presentation::transcript);
    bar->togglePresentation();
    EXPECT_EQ(job->presentation(), Model::TranscribeJob::Presentation::segments);
    EXPECT_EQ(presentation.count(), 2);
    EXPECT_EQ(reportNames(m_usage.reports()).count(QStringLiteral("App_Transcript_Toolbar_viewMode_changed")), 2);
}

TEST_F(ToolsBarModelTest, CopyShowsCopiedAndNotifiesOnlyWhenTheClipboardTookTheText)
{
    auto job = newJob();
    ASSERT_TRUE(job);

    struct Case {
        const char* name;
        // May throw or return an empty text; copy() has to turn both into a plain false instead of
        // passing the exception on.
        std::function<QString()> prepare;
        bool clipboardTakes;
        bool notifications;
        bool copied;
    };
    // Each of the three failing rows breaks one step and leaves the rest working. The last row
    // shows that notifications being off silences the message but not the copy.
    const QList<Case> cases{
        {"copied", [] { return QStringLiteral("Hello there."); }, true, true, true},
        {"preparation throws", []() -> QString { throw std::runtime_error("store gone"); }, true, true, false},
        {"no text", [] { return QString(); }, true, true, false},
        {"clipboard refuses", [] { return QStringLiteral("Hello there."); }, false, true, false},
        {"notifications off", [] { return QStringLiteral("Hello there."); }, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker that shows whether anything was written. Without text or after an exception it
        // must survive, although the clipboard would have accepted a new value.
        QString clipboard = QStringLiteral("before");
        QStringList notified;
        ToolsBarModel::Services services;
        services.prepare = c.prepare;
        // The returned flag is the bar's only evidence that the text was taken, so a refusal
        // returns false and leaves the marker alone.
        services.putOnClipboard = [&](const QString& text) {
            if (c.clipboardTakes)
                clipboard = text;
            return c.clipboardTakes;
        };
        services.notify = [&](const QString& title, const QString& body) { notified << title + u'|' + body; };
        m_settings->general()->setShowNotifications(c.notifications);
        // Made last in the round, so it is destroyed before the local strings that its callbacks
        // refer to.
        auto bar = modelFor(job, services);

        EXPECT_EQ(bar->copy(), c.copied);
        EXPECT_EQ(bar->showsCopied(), c.copied);
        EXPECT_EQ(clipboard, c.copied ? QStringLiteral("Hello there.") : QStringLiteral("before"));
        // A notification needs both a successful copy and the setting; the bar symbol joins title
        // and body into one comparable string.
        EXPECT_EQ(notified,
            c.copied && c.notifications ? QStringList{QStringLiteral("Orvanta|Transcription copied")} : QStringList{});
        // The feedback ends on a timer, so the test waits up to three seconds for it; rows that
        // failed never showed it.
        if (c.copied) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return !bar->showsCopied(); }, std::chrono::seconds(3)))
                << "the feedback ends after a second";
        }
    }
}

// ---- the model and language menus ----

QStringList describe(const QList<ToolsMenus::ModelSection>& sections)
{
    // Flattens the menu to one line for each section, such as "Deepgram: Zeta, alpha*", where the
    // star marks the checked entry. One comparison then covers titles, order and check marks.
    QStringList lines;
    for (const auto& section : sections) {
        QStringList entries;
        for (const auto& entry : section.entries)
            entries << entry.text + (entry.checked ? QStringLiteral("*") : QString());
        lines << section.title + QStringLiteral(": ") + entries.join(QStringLiteral(", "));
    }
    return lines;
}

TEST_F(ToolsBarModelTest, TheModelMenuListsLocalGroupsThenCloudProvidersWithTheJobsModelChecked)
{
    const QList<VoiceConfig::ModelSettingsPtr> offered
        = ToolsMenus::offeredModels(m_settings->voiceConfig()->allModels());
    // The job's model is given by its id, so no job is needed to build the menu. The doubled
    // ampersand in the last line is how a Qt menu shows a literal one; a single one would mark a
    // shortcut key.
    EXPECT_EQ(describe(ToolsMenus::modelSections(offered, QStringLiteral("dg-alpha"))),
        (QStringList{
            QStringLiteral("Multi-Language: Multi, EnFr"),
            QStringLiteral("English-only: Tiny, English"),
            QStringLiteral("Other Languages: French"),
            QStringLiteral("Deepgram: Zeta, alpha*"),
            QStringLiteral("Groq: Whisper && Co"),
        }))
        << "a local model without its files is absent; code-point order puts Zeta before alpha";

    // The local groups keep their order whatever the options' order.
    QList<VoiceConfig::ModelSettingsPtr> reversed(offered.crbegin(), offered.crend());
    QStringList titles;
    for (const auto& section : ToolsMenus::modelSections(reversed, {}))
        titles << section.title;
    EXPECT_EQ(titles,
        (QStringList{QStringLiteral("Multi-Language"), QStringLiteral("English-only"),
            QStringLiteral("Other Languages"), QStringLiteral("Deepgram"), QStringLiteral("Groq")}));

    EXPECT_TRUE(ToolsMenus::modelSections({}, {}).isEmpty());
}

TEST_F(ToolsBarModelTest, ChoosingAModelActivatesItAndAnOutsideChangeOnlyReportsIt)
{
    auto job = newJob();
    ASSERT_TRUE(job);
    // Set before the bar is built and the reports are cleared, so this change is not mistaken for
    // a user's choice.
    job->setModel(entry(QStringLiteral("english")));
    auto bar = modelFor(job);
    VoiceConfig::Settings& catalogue = *m_settings->voiceConfig();
    QSignalSpy activeChanged(&catalogue, &VoiceConfig::Settings::activeChanged);
    m_usage.clear();

    // The checked entry again: nothing.
    bar->chooseModel(entry(QStringLiteral("english")));
    EXPECT_EQ(activeChanged.count(), 0);
    EXPECT_TRUE(m_usage.reports().isEmpty());

    // One choice reaches three places: the job, the active model of the catalogue and the stored
    // setting. It sends two reports, the toolbar's first and the settings' second.
    bar->chooseModel(entry(QStringLiteral("dg-zeta")));
    EXPECT_EQ(job->model()->id(), QStringLiteral("dg-zeta"));
    EXPECT_EQ(catalogue.active()->id(), QStringLiteral("dg-zeta"));
    // Read from the store itself, so the choice is known to be saved and not just held in memory.
    EXPECT_EQ(m_store->stringValue(QStringLiteral("models.active")), QStringLiteral("dg-zeta"));
    EXPECT_EQ(reportNames(m_usage.reports()),
        (QStringList{QStringLiteral("App_Transcript_Toolbar_voiceModel_changed"),
            QStringLiteral("App_Settings_VoiceModel_changed")}));
    // Index 3 is the first cloud provider, after the three local groups.
    EXPECT_EQ(describe(bar->modelSections()).at(3), QStringLiteral("Deepgram: Zeta*, alpha"));

    // Changed elsewhere: the check moves and the change is reported, but the
    // active model stays.
    m_usage.clear();
    activeChanged.clear();
    // Goes straight to the job and past chooseModel(). The report appears because the bar watches
    // the job, so the bar must still be alive here.
    job->setModel(entry(QStringLiteral("french")));
    EXPECT_EQ(reportNames(m_usage.reports()), QStringList{QStringLiteral("App_Transcript_Toolbar_voiceModel_changed")});
    EXPECT_EQ(activeChanged.count(), 0);
    EXPECT_EQ(catalogue.active()->id(), QStringLiteral("dg-zeta"));
    EXPECT_EQ(describe(bar->modelSections()).at(2), QStringLiteral("Other Languages: French*"));

    bar->manageModels();
    EXPECT_EQ(m_settings->section(), SettingsSection::voiceModels);
}

TEST(LanguageRows, OneSeparatorFollowsAutoAndNoneWithoutIt)
{
    // Collects the positions of separators, so a test can check their number and place at once.
    const auto separators = [](const QList<ToolsMenus::LanguageRow>& rows) {
        QList<qsizetype> at;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i).isSeparator())
                at << i;
        }
        return at;
    };
    const auto withAuto = ToolsMenus::languageRows(VoiceLanguage::allCases(), VoiceLanguage::de);
    // Auto is row 0 and the separator row 1, so the languages begin at row 2. Code that maps a row
    // to a language must allow for this shift.
    EXPECT_EQ(separators(withAuto), QList<qsizetype>{1});
    EXPECT_EQ(withAuto.first().text(), QStringLiteral("Auto"));
    // The separator carries no check, and German is marked once.
    EXPECT_EQ(std::count_if(withAuto.cbegin(), withAuto.cend(), [](const auto& row) { return row.checked; }), 1);

    const auto without = ToolsMenus::languageRows({VoiceLanguage::en, VoiceLanguage::fr}, VoiceLanguage::fr);
    EXPECT_TRUE(separators(without).isEmpty());
    // No separator shifts the rows here, so row 1 is French itself.
    EXPECT_TRUE(without.at(1).checked);
}

// ---- the filter menu ----

TEST(FilterShown, ByStageAndSegmentsAndWhileAFilterIsSet)
{
    struct Case {
        Stage stage;
        bool segments;
        bool filter;
        bool shown;
    };
    // Without a filter, two things are needed: segments, and a job that is done, failed or
    // cancelled. A filter that is set overrides both, as the last row has neither.
    const Case cases[] = {
        {Stage::done, true, false, true},
        {Stage::failed, true, false, true},
        {Stage::cancelled, true, false, true},
        {Stage::done, false, false, false},
        {Stage::transcripting, true, false, false},
        {Stage::transcoding, true, false, false},
        {Stage::detectingSpeakers, true, false, false},
        {Stage::none, true, false, false},
        // A job transcribed again keeps its filters: they can be cleared.
        {Stage::transcripting, false, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterMenu::isShown(c.stage, c.segments, c.filter), c.shown)
            << Model::TranscribeStatus::rawValue(c.stage).toStdString() << ' ' << c.segments << ' ' << c.filter;
}

TEST_F(ToolsBarModelTest, TheFilterMenuOffersSpeakersLabelsAndTheClearItems)
{
    auto empty = newJob();
    ASSERT_TRUE(empty);
    // The menu is a snapshot of the transcript, so it is built again after each change below.
    FilterMenu::Menu menu = FilterMenu::menuOf(*empty->transcript());
    EXPECT_FALSE(menu.speakersEnabled);
    EXPECT_EQ(menu.tooltip, QStringLiteral("Detect or assign speakers to use speaker filters"));
    // "Unknown" alone is no speaker to filter by.
    empty->transcript()->tags()->tag(QStringLiteral("Unknown"));
    EXPECT_FALSE(FilterMenu::menuOf(*empty->transcript()).speakersEnabled);

    auto job = doneJob();
    ASSERT_TRUE(job);
    Model::Transcript& transcript = *job->transcript();
    // Added beside the real speaker of this job. Once such a speaker exists, "Unknown" becomes a
    // choice of its own, in second place.
    const Model::TagPtr unknown = transcript.tags()->tag(QStringLiteral("Unknown"));
    menu = FilterMenu::menuOf(transcript);
    EXPECT_TRUE(menu.speakersEnabled);
    EXPECT_EQ(menu.tooltip, QStringLiteral("Filter transcript"));
    QStringList speakers;
    for (const auto& item : menu.speakers)
        speakers << item.text;
    // The text is shown literally, tags included, and only the ampersand is doubled so that the
    // menu does not take it for a shortcut mark.
    EXPECT_EQ(speakers, (QStringList{QStringLiteral("<b>A&&B</b>"), QStringLiteral("Unknown")}));
    EXPECT_EQ(menu.labelGroups.size(), 3);
    EXPECT_EQ(menu.labelGroups.at(0).at(1).text, QStringLiteral("Action Item"));
    EXPECT_FALSE(menu.offersClearSpeakers || menu.offersClearLabels || menu.offersClearAll || menu.filterActive);
    EXPECT_EQ(menu.symbol, QStringLiteral("line.3.horizontal.decrease.circle"));

    // The filter is addressed by the tag's id and not by its text, which the menu alters for
    // display.
    FilterMenu::setSpeaker(transcript, unknown->id(), true);
    menu = FilterMenu::menuOf(transcript);
    EXPECT_TRUE(menu.speakers.at(1).checked);
    EXPECT_TRUE(menu.offersClearSpeakers && menu.offersClearAll && menu.filterActive);
    // The clear items are offered separately: a speaker filter brings up its own and the one for
    // all, but not the one for labels.
    EXPECT_FALSE(menu.offersClearLabels);
    EXPECT_EQ(menu.symbol, QStringLiteral("line.3.horizontal.decrease.circle.fill"));

    // With both kinds of filter set, clearing the labels must leave the speaker filter in place.
    FilterMenu::setLabel(transcript, Model::VisibleSegment::Label::question, true);
    EXPECT_TRUE(FilterMenu::menuOf(transcript).offersClearLabels);
    FilterMenu::clearLabels(transcript);
    EXPECT_TRUE(transcript.filteredLabels().isEmpty());
    EXPECT_FALSE(transcript.filteredSpeakers().isEmpty());

    // The label is set again so that clearAll() has both kinds to remove; otherwise it would be
    // tested on speakers alone.
    FilterMenu::setLabel(transcript, Model::VisibleSegment::Label::question, true);
    FilterMenu::clearAll(transcript);
    EXPECT_TRUE(transcript.filteredLabels().isEmpty() && transcript.filteredSpeakers().isEmpty());
    EXPECT_FALSE(FilterMenu::menuOf(transcript).offersClearAll);
}

} // namespace
