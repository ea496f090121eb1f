#include "Screens/Main/Models/LandingPage.h"
#include "Models/Settings/Settings.h"
#include "Services/UpdateManager/UpdateManager.h"
#include "Utilities/Extensions/AppInfo.h"

#include "Sonari/AppleTranscriptionVoiceModel.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"

#include "../Settings/UsageRecorder.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LandingPageTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    UsageRecorder m_usage;
};

TEST_F(LandingPageTest, TheLanguageTitleIsTheFlagAndNameAndAnUnknownStoredLanguageReadsAuto)
{
    const std::pair<const char*, const char*> table[] = {
        {"Klingon", "\U0001F310 Auto"},
        {"German", "\U0001F1E9\U0001F1EA German"},
        {"Various", "\U0001F310 Various"},
        {"", "\U0001F310 Auto"},
    };
    for (const auto& [stored, title] : table) {
        m_store->setString(QStringLiteral("general.input.language"), QString::fromUtf8(stored));
        Settings settings(SettingsSection::general, *m_store);
        EXPECT_EQ(Model::LandingPage(settings).languageTitle(), QString::fromUtf8(title)) << stored;
    }
}

TEST_F(LandingPageTest, TheTitlesFollowChangesMadeAnywhere)
{
    Settings settings(SettingsSection::general, *m_store);
    Model::LandingPage page(settings);
    QSignalSpy languageChanges(&page, &Model::LandingPage::languageTitleChanged);
    QSignalSpy modelChanges(&page, &Model::LandingPage::voiceModelTitleChanged);

    settings.general()->setInputLanguage(Sonari::VoiceLanguage::fr);
    EXPECT_EQ(languageChanges.count(), 1);
    EXPECT_TRUE(page.languageTitle().endsWith(QStringLiteral(" French")));

    // A replaced section is followed from then on.
    settings.setGeneral(new Settings::General(*m_store));
    settings.general()->setInputLanguage(Sonari::VoiceLanguage::de);
    EXPECT_TRUE(page.languageTitle().endsWith(QStringLiteral(" German")));
    EXPECT_GE(languageChanges.count(), 3);

    VoiceConfig::Settings& catalogue = *settings.voiceConfig();
    const VoiceConfig::ModelSettingsPtr other = catalogue.allModels().last();
    ASSERT_NE(other->id(), catalogue.active()->id());
    catalogue.activate(other);
    EXPECT_GE(modelChanges.count(), 1);
    EXPECT_EQ(page.voiceModelTitle(), other->model().name());

    // An entry made active on its own reaches the title too.
    modelChanges.clear();
    catalogue.bundledModel()->activate();
    EXPECT_GE(modelChanges.count(), 1);
}

TEST_F(LandingPageTest, TheModelButtonSaysWhyTheActiveModelCannotTranscribeYet)
{
    QTemporaryDir dir;
    Brelin::ModelStorage::setApplicationSupportDirectory(dir.filePath(QStringLiteral("support")));
    struct Case {
        const char* name;
        bool recogniser;
        std::function<void(VoiceConfig::Settings&)> choose;
        QStringList said; // empty: no note
    };
    const QList<Case> cases{
        {"fresh install without the recogniser", false, [](VoiceConfig::Settings&) {},
            {QStringLiteral("“Whisper (Tiny)” has not been downloaded"), QStringLiteral("“pocketsphinx-en-us”"),
                QStringLiteral("download a model")}},
        {"fresh install with the recogniser", true, [](VoiceConfig::Settings&) {}, {}},
        {"a model not downloaded beside the recogniser", true,
            [](VoiceConfig::Settings& catalogue) { catalogue.activate(catalogue.bundledModel()); },
            {QStringLiteral("“Whisper (Tiny)” has not been downloaded"), QStringLiteral("Download it")}},
        {"a cloud model", false,
            [](VoiceConfig::Settings& catalogue) {
                const auto cloud = catalogue.allCloudModels().constFirst();
                catalogue.configureCloudModel(cloud);
                catalogue.activate(cloud);
            },
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(TestSupport::recogniserFolder(dir.path(), c.recogniser));
        auto store = SettingsStore::inMemory();
        Settings settings(SettingsSection::general, *store);
        Model::LandingPage page(settings);
        QSignalSpy told(&page, &Model::LandingPage::voiceModelTitleChanged);
        c.choose(*settings.voiceConfig());
        const std::optional<QString> note = page.voiceModelNote();
        EXPECT_EQ(note.has_value(), !c.said.isEmpty()) << qPrintable(note.value_or(QString()));
        for (const QString& part : c.said)
            EXPECT_TRUE(note.value_or(QString()).contains(part)) << qPrintable(note.value_or(QString()));

        // Files that arrive are news for the button.
        told.clear();
        Q_EMIT settings.voiceConfig()->downloadedChanged();
        EXPECT_FALSE(told.isEmpty());
    }
    Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
        Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
    Brelin::ModelStorage::setApplicationSupportDirectory({});
}

TEST_F(LandingPageTest, HelpEntriesOpenOnlyWebAddressesAndAlwaysSendTheirSignal)
{
    const AppInfo info(QJsonObject{
        {QStringLiteral("OVUrlHelpCenter"), QStringLiteral("https://help.example/center")},
        {QStringLiteral("OVUrlSupport"), QStringLiteral("file:///etc/passwd")},
        {QStringLiteral("OVUrlRoadmap"), QStringLiteral("javascript:alert(1)")},
    });
    QList<QUrl> opened;
    Model::LandingPage::WebOpener previous
        = Model::LandingPage::setWebOpener([&opened](const QUrl& url) { opened.append(url); });

    const QList<Model::LandingPage::HelpEntry> entries = Model::LandingPage::helpEntries(info);
    QStringList titles;
    for (const auto& entry : entries) {
        titles << entry.title;
        Model::LandingPage::openHelp(entry);
    }
    Model::LandingPage::setWebOpener(std::move(previous));

    EXPECT_EQ(titles,
        (QStringList{QStringLiteral("Help Center"), QStringLiteral("Report an Issue"),
            QStringLiteral("Suggest a feature"), QStringLiteral("Roadmap")}));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://help.example/center")), AppInfo::fallbackUrl()}))
        << "a missing entry opens the fallback; file and script addresses open nothing";
    EXPECT_EQ(m_usage.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Main_feedback_helpCenter_clicked"), {}},
            {QStringLiteral("App_Main_feedback_reportIssue_clicked"), {}},
            {QStringLiteral("App_Main_feedback_feedback_clicked"), {}},
            {QStringLiteral("App_Main_feedback_roadmap_clicked"), {}}}));
}

TEST_F(LandingPageTest, TheUpdateNoticeSendsItsSignalEvenWhenNoCheckCanStart)
{
    UpdateManager updates(*m_store, QUrl(), QStringLiteral("1.0"));
    QSignalSpy answered(&updates, &UpdateManager::userCheckFinished);
    Model::LandingPage::pressUpdateNotice(updates);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return answered.count() == 1; }));
    EXPECT_EQ(m_usage.reports(), (QList<UsageReport>{{QStringLiteral("App_Main_updateButton_clicked"), {}}}));
}

} // namespace
