#include "../../Models/Settings/UsageRecorder.h"
#include "../../Processing/Downloading/FakePluginManager.h"

#include "Models/Settings/Settings.h"
#include "Screens/Settings/Models/DownloadsPage.h"
#include "Services/UpdateManager/UpdateManager.h"
#include "Views/Components/CircleProgressView.h"
#include "Views/Components/InlineCancelButton.h"
#include "Screens/Settings/Views/AdvancedView.h"
#include "Screens/Settings/Views/DownloadsView.h"
#include "Views/Components/SettingsRows.h"
#include "Screens/Settings/Views/SettingsView.h"
#include "Screens/Settings/Views/SettingsWindow.h"

#include "TestSupport/WaitUntil.h"
#include "TestSupport/WidgetLookup.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using TestSupport::named;

// The texts of the labels shown on the page, in no particular order.
QStringList shownTexts(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

QStringList signalNames(const QList<UsageReport>& reports)
{
    QStringList names;
    for (const UsageReport& report : reports)
        names.append(report.name);
    return names;
}

// The settings window over a settings file of its own, opened on one page.
class PagesTest : public ::testing::Test {
protected:
    void open(SettingsSection section, std::shared_ptr<Downloading::PluginManager> manager = nullptr)
    {
        SettingsPageRegistry pages = SettingsPageRegistry::standard();
        pages.add(SettingsSection::downloads,
            [manager](const SettingsPageContext& c) { return new DownloadsView(c.settings, manager); });
        m_settings.setSection(section);
        m_window = std::make_unique<SettingsWindow>(m_settings, m_updates, std::move(pages), [] {});
        m_window->resize(900, 1000);
        m_window->show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return page() && page()->isVisible(); }));
        m_usage.clear();
    }

    QWidget* page() const { return m_window->view().page(); }
    SettingsSections::General& general() { return *m_settings.general(); }

    template <typename T> T* control(const QString& name)
    {
        T* found = named<T>(page(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shows(const QString& text) const { return shownTexts(page()).contains(text); }
    bool rowShows(const QString& objectName) const
    {
        auto* row = page()->findChild<QWidget*>(objectName);
        return row && row->isVisibleTo(m_window.get());
    }

    void savePicture(const QString& name)
    {
        // Controls added to a shown page appear once the loop turns.
        TestSupport::processPendingEvents();
        QDir().mkpath(SCREENS_DIR);
        m_window->grab().save(QStringLiteral(SCREENS_DIR "/") + name + QStringLiteral(".png"));
    }

    QTemporaryDir m_home;
    UsageRecorder m_usage;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::atPath(m_home.filePath("settings.json"));
    Settings m_settings{SettingsSection::general, *m_store};
    UpdateManager m_updates{*m_store, QUrl()};
    std::unique_ptr<SettingsWindow> m_window;
};

class TranscriptionPageTest : public PagesTest {
protected:
    void SetUp() override { open(SettingsSection::transcription); }

    QComboBox* picker() { return control<QComboBox>("Chunking mode"); }
    void choose(const QString& mode)
    {
        const int index = picker()->findText(mode);
        ASSERT_GE(index, 0);
        picker()->setCurrentIndex(index);
        Q_EMIT picker()->activated(index);
    }
};

TEST_F(TranscriptionPageTest, AFreshStartShowsTheDefaults)
{
    ASSERT_NE(qobject_cast<AdvancedView*>(page()), nullptr);
    EXPECT_FALSE(control<SettingsRows::Switch>("Optimize audio")->isChecked());
    EXPECT_FALSE(rowShows("noiseRow"));
    EXPECT_FALSE(control<QAbstractButton>("Detect speakers")->isChecked());
    EXPECT_FALSE(control<SettingsRows::Switch>("Remove duplicated segments")->isChecked());
    EXPECT_EQ(picker()->currentText(), "Sentence");
    EXPECT_FALSE(rowShows("sentencesRow"));
    EXPECT_FALSE(rowShows("maximumLengthRow"));
    EXPECT_TRUE(control<SettingsRows::Switch>("Flash attention")->isChecked());
    auto* greedy = page()->findChildren<QRadioButton*>().value(0);
    ASSERT_NE(greedy, nullptr);
    EXPECT_EQ(greedy->text(), "Greedy");
    EXPECT_TRUE(greedy->isChecked());
    EXPECT_FALSE(rowShows("beamRow"));
    EXPECT_FALSE(control<SettingsRows::Switch>("Automatically generate title")->isChecked());
    for (const QString& heading : {"Pre-Processing", "Speaker Diarization", "Segments", "Whisper", "Intelligence"})
        EXPECT_TRUE(shows(heading)) << heading.toStdString();
    savePicture("Transcription");
}

TEST_F(TranscriptionPageTest, EachChunkingModeWritesItsSettingsAndShowsItsRow)
{
    struct Case {
        QString mode;
        bool wordTimestamps;
        bool unify;
        bool limitLength;
        double sentences;
        QStringList signalsSent;
        QString extraRow;
    };
    const QString word = "App_Settings_wordLevelTimestamps_changed";
    const QString unify = "App_Settings_unifySegments_changed";
    const QString limit = "App_Settings_limitLengthOfSegments_changed";
    const QString sentences = "App_Settings_sentencesPerSegment_changed";
    const Case cases[] = {
        {"Segment", false, false, true, 5, {word, unify, limit}, "maximumLengthRow"},
        {"Word", true, false, false, 5, {word, unify, limit}, {}},
        {"Sentence", false, true, false, 1, {word, unify, limit, sentences}, {}},
        {"Paragraph", false, true, false, 2, {word, unify, limit, sentences}, "sentencesRow"},
        // The mode shown already is written again.
        {"Paragraph", false, true, false, 2, {word, unify, limit, sentences}, "sentencesRow"},
    };
    for (const Case& c : cases) {
        general().setSentencesPerSegment(5);
        m_usage.clear();
        choose(c.mode);
        SCOPED_TRACE(c.mode.toStdString());
        EXPECT_EQ(m_store->boolValue("general.whisper.word.level.timestamps"), c.wordTimestamps);
        EXPECT_EQ(m_store->boolValue("general.unify.segments.to.paragraphs"), c.unify);
        EXPECT_EQ(m_store->boolValue("general.Dorvel.Segments.limit.length"), c.limitLength);
        EXPECT_EQ(m_store->doubleValue("general.sentences.per.segment"), c.sentences);
        EXPECT_EQ(signalNames(m_usage.reports()), c.signalsSent);
        EXPECT_EQ(picker()->currentText(), c.mode);
        EXPECT_EQ(rowShows("sentencesRow"), c.extraRow == "sentencesRow");
        EXPECT_EQ(rowShows("maximumLengthRow"), c.extraRow == "maximumLengthRow");
    }
    EXPECT_TRUE(shows("Sentences per paragraph: 2")) << "also when a larger number was set before";
    savePicture("Transcription-Paragraph");
}

TEST_F(TranscriptionPageTest, ThePickerFollowsTheSettingsWhileTheRowsFollowTheChoice)
{
    general().setWhisperWordLevelTimestamps(true);
    general().setWhisperLimitLengthOfSegments(true);
    EXPECT_EQ(picker()->currentText(), "Word");
    EXPECT_FALSE(rowShows("maximumLengthRow")) << "the rows wait for the picker to come on screen or a choice";

    // Nothing chooses while everything is off, yet the picker shows Segment
    // and, once it comes on screen again, its row.
    general().setWhisperWordLevelTimestamps(false);
    general().setWhisperLimitLengthOfSegments(false);
    general().setUnifySegmentsToParagraphs(false);
    EXPECT_EQ(picker()->currentText(), "Segment");
    m_settings.setSection(SettingsSection::general);
    m_settings.setSection(SettingsSection::transcription);
    EXPECT_EQ(picker()->currentText(), "Segment");
    EXPECT_TRUE(rowShows("maximumLengthRow"));
    EXPECT_EQ(m_store->boolValue("general.Dorvel.Segments.limit.length"), false);
}

TEST_F(TranscriptionPageTest, AFractionalMaximumLengthStoresItsWholePart)
{
    choose("Segment");
    EXPECT_TRUE(shows("Maximum segment length: 300"));
    m_usage.clear();
    control<QSlider>("Maximum segment length")->setValue(1234);
    EXPECT_EQ(m_store->int64Value("general.Dorvel.Segments.max.length"), 123);
    EXPECT_TRUE(shows("Maximum segment length: 123"));
    EXPECT_EQ(m_usage.reports(), (QList<UsageReport>{{"App_Settings_maxSegmentLength", {{"value", "123.4"}}}}));
}

TEST_F(TranscriptionPageTest, TheNoiseRowFollowsOptimizeAudio)
{
    control<SettingsRows::Switch>("Optimize audio")->click();
    EXPECT_EQ(m_store->boolValue("general.audio.preprocessing"), true);
    ASSERT_TRUE(rowShows("noiseRow"));
    EXPECT_TRUE(shows("Noise sensetivity: 3"));
    auto* slider = control<QSlider>("Noise sensetivity");
    const std::pair<int, QString> ends[]
        = {{-6, "Noise sensetivity: 1"}, {-2, "Noise sensetivity: 5"}, {-4, "Noise sensetivity: 3"}};
    for (const auto& [tens, title] : ends) {
        slider->setValue(tens);
        EXPECT_EQ(m_store->int64Value("general.vad.noise.removal.level"), tens * 10);
        EXPECT_TRUE(shows(title)) << title.toStdString();
    }
    slider->setValue(-6);
    control<SettingsRows::Switch>("Optimize audio")->click();
    EXPECT_FALSE(rowShows("noiseRow"));
    EXPECT_EQ(general().noiseRemovalLevel(), -60) << "the level is kept";
}

TEST_F(TranscriptionPageTest, TheBeamRowShowsOnlyForBeamSearchAndDetectSpeakersIsStored)
{
    auto* beamSearch = page()->findChildren<QRadioButton*>().value(1);
    ASSERT_NE(beamSearch, nullptr);
    EXPECT_EQ(beamSearch->text(), "Beam Search");
    beamSearch->click();
    EXPECT_EQ(m_store->stringValue("general.whisper.strategy"), "WHISPER_SAMPLING_BEAM_SEARCH");
    EXPECT_TRUE(rowShows("beamRow"));
    EXPECT_TRUE(shows("Beam size: 3"));
    control<QSlider>("Beam size")->setValue(5);
    EXPECT_EQ(m_store->doubleValue("general.whisper.beam.size"), 5.0);
    page()->findChildren<QRadioButton*>().value(0)->click();
    EXPECT_FALSE(rowShows("beamRow"));
    EXPECT_EQ(general().whisperBeamSize(), 5.0);

    control<QAbstractButton>("Detect speakers")->click();
    EXPECT_EQ(m_store->boolValue("diarization.enabledByDefault"), true);
    EXPECT_TRUE(m_settings.diarization()->enabledByDefault());
}

class DownloadsPageTest : public PagesTest {
protected:
    void openWith(std::shared_ptr<FakePluginManager> manager = std::make_shared<FakePluginManager>())
    {
        m_manager = manager;
        open(SettingsSection::downloads, manager);
    }
    DownloadsView* view() { return qobject_cast<DownloadsView*>(page()); }
    FakePluginManager& manager() { return *m_manager; }
    // The accessible names of the plug-in row's trailing controls.
    QStringList pluginControls()
    {
        QStringList names;
        auto* controls = page()->findChild<QWidget*>("pluginControls");
        if (!controls)
            return names;
        for (QAbstractButton* button : controls->findChildren<QAbstractButton*>())
            names.append(button->accessibleName().isEmpty() ? button->text() : button->accessibleName());
        if (controls->findChild<CircleProgressView*>())
            names.append("ring");
        if (auto* percentage = controls->findChild<QLabel*>("percentage"))
            names.append(percentage->text());
        return names;
    }
    QString pluginTitle() { return page()->findChild<QLabel*>("pluginTitle")->text(); }
    bool badgeShows() { return rowShows("newVersionBadge"); }

    std::shared_ptr<FakePluginManager> m_manager;
};

TEST_F(DownloadsPageTest, BestQualityNeedsPreferVideoAndTurnsOffToGood)
{
    m_store->setString("general.downloads.quality", "best");
    openWith();
    auto* best = control<SettingsRows::Switch>("Best Quality");
    EXPECT_FALSE(best->isChecked());
    EXPECT_FALSE(best->isEnabled());

    control<SettingsRows::Switch>("Download videos instead of audio only")->click();
    EXPECT_EQ(m_store->boolValue("general.downloads.prefer.video"), true);
    EXPECT_TRUE(best->isChecked());
    EXPECT_TRUE(best->isEnabled());
    EXPECT_EQ(
        m_usage.reports(), (QList<UsageReport>{{"App_Settings_PreferVideoDownloads_changed", {{"isEnabled", "true"}}}}))
        << "showing the stored quality writes nothing";

    best->click();
    EXPECT_EQ(m_store->stringValue("general.downloads.quality"), "good");
    best->click();
    EXPECT_EQ(m_store->stringValue("general.downloads.quality"), "best");
}

TEST_F(DownloadsPageTest, AStoredLanguageOfNoOptionShowsDefaultAndStays)
{
    for (const QString& stored : {QStringLiteral("pt-BR"), QStringLiteral("EN"), QString()}) {
        m_store->setString("general.downloads.preferred.audio.language", stored);
        openWith();
        auto* languages = control<QComboBox>("Preferred language");
        EXPECT_EQ(languages->count(), 15);
        EXPECT_EQ(languages->currentText(), "Default") << stored.toStdString();
        EXPECT_EQ(m_store->stringValue("general.downloads.preferred.audio.language"), stored);
    }
    auto* languages = control<QComboBox>("Preferred language");
    const int portuguese = languages->findText("Portuguese");
    languages->setCurrentIndex(portuguese);
    Q_EMIT languages->activated(portuguese);
    EXPECT_EQ(m_store->stringValue("general.downloads.preferred.audio.language"), "pt");
}

TEST_F(DownloadsPageTest, ThePluginRowShowsItsFourStates)
{
    const QString installedTitle = PluginSection::title(1'700'000'000, QLocale());
    struct Case {
        QString name;
        std::function<void(FakePluginManager&)> arrange;
        std::function<void(PluginSection&, FakePluginManager&)> act;
        QString title;
        bool sizeShows;
        bool badge;
        QStringList controls;
    };
    const Case cases[] = {
        {"absent", [](FakePluginManager&) {}, {}, "Video Downloader", false, false, {"Download"}},
        {"installed", [](FakePluginManager& m) { m.installed(); }, {}, installedTitle, true, false, {"Delete"}},
        {"newer stamp", [](FakePluginManager& m) { m.installed(); },
            [](PluginSection&, FakePluginManager& m) { m.answerCheck(true); }, installedTitle, true, true,
            {"Update", "Delete"}},
        {"busy", [](FakePluginManager&) {},
            [](PluginSection& s, FakePluginManager&) {
                s.startPluginUpdate();
                s.activity().setProgress(0.42);
            },
            "Video Downloader", false, false, {"Cancel", "ring", "42%"}},
        {"version 0", [](FakePluginManager& m) { m.installed(0); }, {}, "Video Downloader", true, false, {"Delete"}},
        {"version -5", [](FakePluginManager& m) { m.installed(-5); }, {}, "Video Downloader", true, false, {"Delete"}},
        {"system program",
            [](FakePluginManager& m) {
                m.installed();
                m.system = true;
            },
            {}, installedTitle, true, false, {}},
        {"system program, newer stamp",
            [](FakePluginManager& m) {
                m.installed();
                m.system = true;
            },
            [](PluginSection&, FakePluginManager& m) { m.answerCheck(true); }, installedTitle, true, true, {"Update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto manager = std::make_shared<FakePluginManager>();
        c.arrange(*manager);
        openWith(manager);
        EXPECT_EQ(manager->waiting("check"), manager->present ? 1 : 0) << "the group checks when it shows";
        if (c.act)
            c.act(*view()->pluginSection(), *manager);
        EXPECT_EQ(pluginTitle(), c.title);
        EXPECT_EQ(rowShows("pluginSize"), c.sizeShows);
        if (c.sizeShows)
            EXPECT_EQ(page()->findChild<QLabel*>("pluginSize")->text(), view()->pluginSection()->detailText());
        EXPECT_EQ(badgeShows(), c.badge);
        EXPECT_EQ(pluginControls(), c.controls);
        if (c.name == "newer stamp")
            savePicture("Downloads");
    }
}

TEST_F(DownloadsPageTest, WithoutAManagerThePluginGroupIsAbsent)
{
    open(SettingsSection::downloads, nullptr);
    EXPECT_EQ(view()->pluginSection(), nullptr);
    EXPECT_FALSE(shows("Plugins"));
    EXPECT_EQ(page()->findChild<QWidget*>("pluginGroup"), nullptr);
    EXPECT_TRUE(shows("Prefer video downloads"));
    EXPECT_TRUE(shows("Preferred language"));
}

TEST_F(DownloadsPageTest, DeletingAsksFirstAndCancelCanStopAnInstall)
{
    auto fake = std::make_shared<FakePluginManager>();
    fake->installed();
    openWith(fake);
    fake->answerCheck(false);

    const auto pressDelete = [&] {
        page()->findChild<QWidget*>("pluginControls")->findChildren<QToolButton*>().last()->click();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return view()->deleteConfirmation() != nullptr; }));
        QMessageBox* box = view()->deleteConfirmation();
        EXPECT_EQ(box->text(), "Delete the plugin?");
        EXPECT_EQ(box->informativeText(), "This removes the Video Downloader plugin from Orvanta.");
        return box;
    };
    QMessageBox* box = pressDelete();
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == "Cancel")
            button->click();
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] { return view()->deleteConfirmation() == nullptr; }));
    EXPECT_TRUE(fake->present);
    EXPECT_EQ(fake->cleanups, 0);

    box = pressDelete();
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == "Delete")
            button->click();
    }
    EXPECT_FALSE(fake->present);
    EXPECT_EQ(pluginControls(), QStringList{"Download"});
    EXPECT_EQ(pluginTitle(), "Video Downloader");

    // Download, then Cancel while busy.
    page()->findChild<QWidget*>("pluginControls")->findChild<QToolButton*>()->click();
    ASSERT_EQ(fake->waiting("install"), 1);
    auto* cancel = page()->findChild<QWidget*>("pluginControls")->findChild<InlineCancelButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_TRUE(fake->pending.first().handle->cancelled);
    EXPECT_EQ(pluginControls(), QStringList{"Download"});
}

} // namespace
