/*
 * Opens the landing page over fakes and checks its parts: the row of five big buttons, the tool
 * bar with its model and language menus, and the update notice. The page works on settings, a main
 * model, a label manager and an update manager owned by the fixture, so a test changes one of
 * these or clicks a widget and then checks the other side. Menus, the alert and the recording
 * sheet arrive through the event loop and are waited for. Several hooks are static and shared by
 * the process, such as the key store, the settings window and the recording view, so the fixture
 * resets them after each test.
 */
#include "Screens/Main/Views/LandingView/LandingView.h"

#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Models/MainOperations.h"
#include "Models/NewFeatures/LabelManager.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Services/UpdateManager/UpdateManager.h"
#include "Utilities/KeyStore/KeyStore.h"
#include "Views/Components/SettingsButton.h"
#include "Screens/Main/Views/ButtonsRow/ButtonsRow.h"
#include "Views/Styles/StyledButton.h"
#include "Views/Styles/Symbols.h"

#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"

#include "../../../Models/Main/MainFakes.h"
#include "../../../Models/Main/PermissionFakes.h"
#include "../../../Models/Settings/UsageRecorder.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Settings over an in-memory store with two downloaded local models (the
// multilingual one active), a recorder, and a plain window standing in for
// the settings window.
class LandingViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Must come before the model paths are asked for below, so that the files land in the
        // temporary folder and not in the user's own.
        Brelin::ModelStorage::setApplicationSupportDirectory(m_dir.filePath(QStringLiteral("support")));
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(m_dir.filePath(QStringLiteral("missing")));
        m_previousKeys = KeyStore::replaceShared(std::make_unique<InMemoryKeyStore>());
        // An empty file at a model's path is enough for it to count as downloaded.
        for (const Sonari::GgmlVoiceModel& model :
            {Sonari::VoiceModels::baseMultilingual(), Sonari::VoiceModels::baseEnglish()}) {
            QFile file(Brelin::ModelStorage::path(model.filename()));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        m_store->setString(QStringLiteral("models.active"), Sonari::VoiceModels::baseMultilingual().id());
        m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
        m_labels = std::make_unique<LabelManager>(*m_store, QStringLiteral("0.1.0"));
        m_updates = std::make_unique<UpdateManager>(*m_store, QUrl(), QStringLiteral("1.0"));
        m_model.setRecordingManager(&m_recorder);
        m_previousWindow = SettingsButton::setWindow([this] { return &m_settingsWindow; });
        m_usage.clear();
    }
    void TearDown() override
    {
        SettingsButton::setWindow(std::move(m_previousWindow));
        // One test installs a recording view for the whole process; left in place, a later test
        // would find the record button enabled where it expects it off.
        ButtonsRow::setRecordingView({});
        KeyStore::replaceShared(std::move(m_previousKeys));
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
            Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
    }

    // The page is given references, so whatever a test wants to replace, such as m_updates, has to
    // be replaced before this call, and the page must go before the fixture's members do.
    std::unique_ptr<Views::LandingView> makePage()
    {
        return std::make_unique<Views::LandingView>(m_model, *m_settings, *m_updates, *m_labels);
    }

    static QStringList actionTexts(QMenu* menu)
    {
        // The menu is not popped up: sending aboutToShow runs what is tied to its opening, so the
        // actions read here are current.
        Q_EMIT menu->aboutToShow();
        QStringList texts;
        // A section title is a separator with text, so it is listed by its text; only a bare
        // separator becomes "--".
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("--") : action->text());
        return texts;
    }

    // The first item named `text` after the section titled `section` (or
    // anywhere without one).
    static QAction* actionNamed(QMenu* menu, const QString& text, const QString& section = {})
    {
        Q_EMIT menu->aboutToShow();
        // Titles switch this on and off as the loop passes them. For a name under "English-only",
        // an equal name under "Multi-Language" is skipped, because that title leaves the flag
        // false. Without a section it starts and stays true. The result is null when nothing
        // matches.
        bool inSection = section.isEmpty();
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() && !action->text().isEmpty())
                inSection = section.isEmpty() || action->text() == section;
            else if (inSection && action->text() == text)
                return action;
        }
        return nullptr;
    }

    using ButtonsRow = Views::ButtonsRow;

    QTemporaryDir m_dir;
    std::unique_ptr<KeyStore> m_previousKeys;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<LabelManager> m_labels;
    std::unique_ptr<UpdateManager> m_updates;
    // Declared before m_model, which is given a pointer to it, so it is destroyed after the model.
    FakeRecorder m_recorder;
    Model::Main m_model{nullptr, std::make_shared<FakeJobFactory>()};
    QWidget m_settingsWindow;
    SettingsButton::Window m_previousWindow;
    InstalledProbes m_probes;
    UsageRecorder m_usage;
};

TEST_F(LandingViewTest, TheRowHoldsTheFiveButtonsInOrderWithTheirNamesAndCaptions)
{
    auto page = makePage();
    page->resize(1000, 700);
    page->show();
    const QList<QAbstractButton*> buttons = page->buttonsRow()->buttons();
    ASSERT_EQ(buttons.size(), 5);
    QStringList names;
    QStringList labels;
    QStringList captions;
    int previousX = -1;
    for (QAbstractButton* button : buttons) {
        ASSERT_NE(button, nullptr);
        names << button->objectName();
        labels << button->accessibleName();
        captions << button->parentWidget()->findChild<QLabel*>()->text();
        // Page coordinates, because the buttons have different parents and their own x() values
        // could not be compared.
        const int x = button->mapTo(page.get(), QPoint()).x();
        EXPECT_GT(x, previousX) << "left to right";
        previousX = x;
        EXPECT_EQ(button->size(), QSize(ButtonsRow::tileSize, ButtonsRow::tileSize + 5)) << "room to lift";
    }
    EXPECT_EQ(names,
        (QStringList{QStringLiteral("MainOpenFileButton"), QStringLiteral("MainBatchTranscribeButton"),
            QStringLiteral("MainMixAndTranscribeButton"), QStringLiteral("MainDictateButton"),
            QStringLiteral("MainRecordButton")}));
    EXPECT_EQ(labels,
        (QStringList{QStringLiteral("Open File"), QStringLiteral("Batch Transcribe"),
            QStringLiteral("Mix and Transcribe"), QStringLiteral("Dictate"), QStringLiteral("New Recording")}));
    EXPECT_EQ(captions,
        (QStringList{QStringLiteral("Open File(s)..."), QStringLiteral("Batch Transcribe"),
            QStringLiteral("Mix & Transcribe"), QStringLiteral("Dictate"), QStringLiteral("Voice Recording")}));
    EXPECT_FALSE(buttons.at(1)->icon().isNull()) << "the batch picture is in the resources";
    EXPECT_FALSE(buttons.at(2)->icon().isNull()) << "the mix picture is in the resources";
    // The symbols are drawn in white on their tiles, as the pictures are: a
    // theme's grey on blue reads as a disabled button.
    for (const int symbol : {0, 3, 4}) {
        const QImage drawn = buttons.at(symbol)->icon().pixmap(Styles::Font::mainButtonIcon).toImage();
        int opaque = 0;
        int white = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb pixel = drawn.pixel(x, y);
                // Soft edges are partly transparent and would blur the count, so only fully opaque
                // pixels are judged.
                if (qAlpha(pixel) < 255)
                    continue;
                ++opaque;
                // The mask drops the alpha byte, leaving red, green and blue; the comparison adds
                // 1 for pure white and 0 otherwise.
                white += (pixel & 0xffffff) == 0xffffff;
            }
        }
        EXPECT_GT(opaque, 0) << names.at(symbol).toStdString();
        // At least half, without a division: 300 opaque pixels need 150 white ones. The check
        // before it matters, since with no opaque pixel at all 0 >= 0 would pass.
        EXPECT_GE(2 * white, opaque) << names.at(symbol).toStdString() << " is not drawn in white";
    }
}

TEST_F(LandingViewTest, BatchMixAndDictateRaiseTheirFlagsOrPageAndSendTheirSignals)
{
    ButtonsRow row(m_model, *m_settings, *m_labels);
    row.show();
    // Positions are those fixed by the test above: 1 batch, 2 mix, 3 dictate, 4 record. A click on
    // batch or mix both raises its flag in the model and sets a key in the store.
    QTest::mouseClick(row.buttons().at(1), Qt::LeftButton);
    EXPECT_TRUE(m_model.batchTranscribeShown());
    EXPECT_EQ(m_store->boolValue(QStringLiteral("accessed_batchTranscribe")), true);

    QTest::mouseClick(row.buttons().at(2), Qt::LeftButton);
    EXPECT_TRUE(m_model.mixAndTranscribeShown());
    EXPECT_EQ(m_store->boolValue(QStringLiteral("accessed_mixAndTranscribe")), true);

    QTest::mouseClick(row.buttons().at(3), Qt::LeftButton);
    EXPECT_EQ(m_settings->section(), SettingsSection::dictation);
    EXPECT_TRUE(m_settingsWindow.isVisible());

    EXPECT_EQ(m_usage.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Main_batchTranscribe_clicked"), {}},
            {QStringLiteral("App_Main_mixAndTranscribe_clicked"), {}},
            {QStringLiteral("App_Main_dictate_clicked"), {}}}));
}

TEST_F(LandingViewTest, RecordingIsOffUntilItsViewIsInstalledThenFollowsTheMicrophoneAndTheRecorder)
{
    {
        // In a block of its own, so this row is gone before a recording view is installed and the
        // next row is built.
        ButtonsRow row(m_model, *m_settings, *m_labels);
        EXPECT_FALSE(row.buttons().at(4)->isEnabled());
        EXPECT_EQ(row.buttons().at(4)->toolTip(), QStringLiteral("Recording is not available yet"));
    }
    ButtonsRow::setRecordingView([](Model::Main&) { return new QLabel(QStringLiteral("recording view")); });
    QWidget window;
    auto* row = new ButtonsRow(m_model, *m_settings, *m_labels, &window);
    window.show();
    QAbstractButton* record = row->buttons().at(4);
    ASSERT_TRUE(record->isEnabled());

    // Denied: the alert, whose OK closes it; no sheet.
    QTest::mouseClick(record, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return row->microphoneAlert() && row->microphoneAlert()->isVisible(); }));
    QMessageBox* alert = row->microphoneAlert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Not allowed to record audio"));
    EXPECT_EQ(alert->text(),
        QStringLiteral("Please make sure that you have allowed microphone access in your device settings"));
    QStringList texts;
    for (QAbstractButton* button : alert->buttons())
        texts << button->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Open Sound Settings"))) << texts.join(", ").toStdString();
    QAbstractButton* ok = nullptr;
    for (QAbstractButton* button : alert->buttons())
        ok = button->text() == QStringLiteral("OK") ? button : ok;
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !row->microphoneAlert(); }));
    EXPECT_FALSE(row->recordButton().showAudioRecordingAlert());
    EXPECT_FALSE(m_model.recorderShown());

    // Granted: the recording sheet with the installed view.
    m_probes->microphone = true;
    // Same button, same row: the permission is looked at again on this click, so the changed probe
    // is noticed without rebuilding anything.
    QTest::mouseClick(record, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model.recorderShown(); }));
    QLabel* content = nullptr;
    // The sheet is a window of its own, so it is looked for among all top-level widgets by the
    // text of the installed view. The label is taken only while its window is visible, which keeps
    // the wait going until the sheet is really open.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* label = top->findChild<QLabel*>(); label && label->text() == QStringLiteral("recording view"))
                content = top->isVisible() ? label : nullptr;
        }
        return content != nullptr;
    }));
    m_model.setRecorderShown(false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !content->window()->isVisible(); }));

    // The recorder at work disables the button at half opacity.
    const auto opacity = [&] { return static_cast<Styles::StyledButton*>(record)->look().opacity; };
    // The state changes in the fake recorder and reaches the row at once, with no events processed
    // in between. The look is read afresh each time through the lambda, whose cast relies on the
    // record button being a StyledButton.
    m_recorder.setState({Recording::State::recording});
    EXPECT_FALSE(record->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(), 0.5);
    m_recorder.setState({Recording::State::finished});
    EXPECT_TRUE(record->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(), 1.0);

    // Two clicks, two reports: the refused one is reported as denied only, and "clicked" comes
    // with the granted one.
    EXPECT_EQ(m_usage.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Main_micRecording_denied"), {}},
            {QStringLiteral("App_Main_micRecording_clicked"), {}}}));
}

TEST_F(LandingViewTest, TheMenusJoinTheToolBarAfterTheFirstShowingModelMenuFirst)
{
    auto page = makePage();
    // Names what a user could see in the bar: a hidden action is left out, and so are separators
    // and unnamed widgets.
    const auto widgetsInBar = [&] {
        QStringList names;
        for (QAction* action : page->toolBar()->actions()) {
            QWidget* widget = page->toolBar()->widgetForAction(action);
            if (action->isVisible() && widget && !widget->objectName().isEmpty())
                names << widget->objectName();
        }
        return names;
    };
    EXPECT_EQ(widgetsInBar(), (QStringList{QStringLiteral("HelpCenterButton"), QStringLiteral("SettingsButton")}))
        << "no update found: the notice is not there; the menus are not in yet";
    page->show();
    // The menus are added after the page has been shown, not while it is built, so the bar is read
    // once more when the language menu exists.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->languageMenu() != nullptr; }));
    EXPECT_EQ(widgetsInBar(),
        (QStringList{QStringLiteral("VoiceModelMenu"), QStringLiteral("LanguageMenu"),
            QStringLiteral("HelpCenterButton"), QStringLiteral("SettingsButton")}));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("DownloadView"))->layout()->count(), 0)
        << "the web-address slot stays empty";

    EXPECT_EQ(actionTexts(page->helpCenterButton()->menu()),
        (QStringList{QStringLiteral("Help Center"), QStringLiteral("--"), QStringLiteral("Report an Issue"),
            QStringLiteral("--"), QStringLiteral("Suggest a feature"), QStringLiteral("Roadmap")}));

    page->settingsButton()->click();
    EXPECT_TRUE(m_settingsWindow.isVisible());
}

TEST_F(LandingViewTest, AnUpdateFoundWhileThePageIsOpenShowsTheNotice)
{
    LoopbackHttpServer feed;
    feed.route(
        QStringLiteral("/feed.json"), {.body = R"({"version": "2.0", "url": "https://example.org/orvanta-2.0"})"});
    // Rebuilt before the page, which takes a reference to it. The feed offers 2.0 against the 1.0
    // given here, so there is something newer to find.
    m_updates = std::make_unique<UpdateManager>(
        *m_store, QUrl(feed.url(QStringLiteral("/feed.json"))), QStringLiteral("1.0"));
    auto page = makePage();
    page->show();
    EXPECT_FALSE(page->updateNotice()->isVisible());
    // The page is already open without the notice, and the answer arrives later from the local
    // server, so the page has to react to the manager and not only look when it is built.
    m_updates->checkForUpdatesInBackground();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return page->updateNotice()->isVisible(); }));
    EXPECT_EQ(page->updateNotice()->text(), QStringLiteral("Update available"));
}

TEST_F(LandingViewTest, TheModelButtonSaysWhyTheChosenModelCannotTranscribeAndWhatToInstall)
{
    // No recogniser here: the shipped model, never downloaded, is chosen.
    m_settings->voiceConfig()->activate(m_settings->voiceConfig()->bundledModel());
    auto page = makePage();
    page->show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->voiceModelMenu() != nullptr; }));
    const QString tip = page->voiceModelMenu()->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("has not been downloaded"))) << qPrintable(tip);
    EXPECT_TRUE(tip.contains(QStringLiteral("“pocketsphinx-en-us”"))) << qPrintable(tip);
    QStringList items = actionTexts(page->voiceModelMenu()->menu());
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.constFirst(), tip) << "the menu opens on the reason";

    // A model whose file is here can transcribe: nothing more is said.
    QAction* english = actionNamed(
        page->voiceModelMenu()->menu(), Sonari::VoiceModels::baseEnglish().name(), QStringLiteral("English-only"));
    ASSERT_NE(english, nullptr);
    english->trigger();
    EXPECT_EQ(page->voiceModelMenu()->toolTip(), QString());
    EXPECT_FALSE(actionTexts(page->voiceModelMenu()->menu()).contains(tip));
}

TEST_F(LandingViewTest, TheModelMenuChoosesTheModelAndTheLanguageMenuFollows)
{
    // This language is not on offer, so the button falls back to Auto, as checked below, instead
    // of showing the stored name.
    m_store->setString(QStringLiteral("general.input.language"), QStringLiteral("Klingon"));
    auto page = makePage();
    page->show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->languageMenu() != nullptr; }));
    EXPECT_EQ(page->languageMenu()->text(), QStringLiteral("\U0001F310 Auto"));
    EXPECT_EQ(page->voiceModelMenu()->text(), Sonari::VoiceModels::baseMultilingual().name());
    EXPECT_GT(actionTexts(page->languageMenu()->menu()).size(), 50) << "a multilingual model offers every language";

    QMenu* models = page->voiceModelMenu()->menu();
    // Both base models go by the same display name: it is found checked under "Multi-Language"
    // while the multilingual one is active. The section or the id tells them apart, so these
    // lookups name a section and the active model is compared by id.
    const QString english = Sonari::VoiceModels::baseEnglish().name();
    const QString section = QStringLiteral("English-only");
    ASSERT_TRUE(actionNamed(models, english, QStringLiteral("Multi-Language"))->isChecked());
    QAction* choice = actionNamed(models, english, section);
    ASSERT_NE(choice, nullptr);
    EXPECT_FALSE(choice->isChecked());
    choice->trigger();
    EXPECT_EQ(m_settings->voiceConfig()->active()->id(), Sonari::VoiceModels::baseEnglish().id());
    EXPECT_EQ(page->voiceModelMenu()->text(), english);
    EXPECT_EQ(actionTexts(page->languageMenu()->menu()),
        (QStringList{QStringLiteral("Auto"), QStringLiteral("--"), QStringLiteral("English")}));

    // The active model chosen again stays active and checked.
    choice = actionNamed(models, english, section);
    // Looked up again and not kept from before, because reading a menu sends aboutToShow, and that
    // may rebuild its actions.
    ASSERT_TRUE(choice->isChecked());
    choice->trigger();
    EXPECT_TRUE(actionNamed(models, english, section)->isChecked());
    EXPECT_EQ(m_settings->voiceConfig()->active()->id(), Sonari::VoiceModels::baseEnglish().id());

    // "Manage Models" while the settings window shows another page.
    m_settingsWindow.show();
    m_settings->setSection(SettingsSection::general);
    QAction* manage = actionNamed(models, QStringLiteral("Manage Models"));
    ASSERT_NE(manage, nullptr);
    // The settings window is already open, so this checks that the page changes in it, not only
    // that a window appears.
    manage->trigger();
    EXPECT_EQ(m_settings->section(), SettingsSection::voiceModels);
    EXPECT_TRUE(m_settingsWindow.isVisible());
}

} // namespace
