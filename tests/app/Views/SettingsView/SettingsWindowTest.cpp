#include "../../Models/Settings/UsageRecorder.h"

#include "Features/Permissions/Models/Permissions.h"
#include "Features/Permissions/Views/MainView.h"
#include "Features/Integrations/Views/IntegrationsSettingsView.h"
#include "Features/Summarization/Views/SettingsAdvancedView.h"
#include "Features/Summarization/Views/SettingsView.h"
#include "Features/VoiceConfig/Views/SettingsView.h"
#include "Models/Settings/Settings.h"
#include "Screens/Settings/Models/AboutInfo.h"
#include "Screens/Settings/Models/SettingsSuggestionsModel.h"
#include "Services/UpdateManager/UpdateManager.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/LaunchAtLogin/AutostartLoginItem.h"
#include "Utilities/LaunchAtLogin/FakeLoginItemService.h"
#include "Utilities/LaunchAtLogin/LaunchAtLoginManager.h"
#include "Features/Recording/Views/AudioInputSettingsView/AudioInputSettingsView.h"
#include "Views/Components/Sheet.h"
#include "Screens/Settings/Views/AboutView.h"
#include "Screens/Settings/Views/GeneralView.h"
#include "Screens/Settings/Views/MicrophoneView.h"
#include "Views/Components/SettingsRows.h"
#include "Screens/Settings/Views/SettingsSearchField.h"
#include "Screens/Settings/Views/SettingsView.h"
#include "Screens/Settings/Views/SettingsWindow.h"

#include "TestSupport/Contrast.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"
#include "TestSupport/WidgetLookup.h"

#include <QAbstractItemView>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QComboBox>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QScrollBar>
#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

using TestSupport::named;

// Every permission granted, without asking the desktop.
class GrantedProbes final : public Permissions::Probes {
public:
    bool hasMicrophoneSource() const override { return true; }
    bool defaultOutputHasMonitor() const override { return true; }
    bool hasX11() const override { return true; }
    bool hasXTest() const override { return true; }
    bool notificationServiceAnswers() const override { return true; }
    bool openSoundSettings() const override { return true; }
};

// Answers the folder panel with a folder set by the test.
class FolderPanels final : public FilePanels {
public:
    std::optional<QUrl> runSavePanel(const SaveOptions&) override { return std::nullopt; }
    std::optional<QUrl> runOpenPanel(const OpenOptions& options) override
    {
        asked = options;
        return folder;
    }
    std::optional<QUrl> folder;
    std::optional<OpenOptions> asked;
};

QStringList sidebarRows(const QListWidget& list, QList<bool>* selectable = nullptr)
{
    QStringList rows;
    for (int row = 0; row < list.count(); ++row) {
        const QListWidgetItem* item = list.item(row);
        const bool canSelect = item->flags() & Qt::ItemIsSelectable;
        rows.append(canSelect ? item->text() : QStringLiteral("-"));
        if (selectable)
            selectable->append(canSelect);
    }
    return rows;
}

class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest() { m_previousProbes = Permissions::Probes::replaceShared(std::make_shared<GrantedProbes>()); }
    ~SettingsWindowTest() override
    {
        m_window.reset();
        Permissions::Probes::replaceShared(m_previousProbes);
        AppInfo::setMain(std::nullopt);
        FilePanels::setShared(nullptr);
    }

    // A registry with the application's pages and, for the tests, a page
    // of Downloads.
    static SettingsPageRegistry pages()
    {
        SettingsPageRegistry pages = SettingsPageRegistry::standard();
        pages.add(SettingsSection::downloads, [](const SettingsPageContext&) {
            auto* page = new QLabel(QStringLiteral("downloads page"));
            page->setObjectName(QStringLiteral("downloadsPage"));
            return page;
        });
        return pages;
    }

    SettingsWindow& window(SettingsPageRegistry registry = pages())
    {
        if (!m_window) {
            m_window = std::make_unique<SettingsWindow>(
                m_settings, m_updates, std::move(registry), [this] { ++m_restarts; });
            m_window->resize(900, 760);
            m_window->show();
        }
        return *m_window;
    }

    QWidget* page() { return window().view().page(); }

    SettingsRows::Switch* generalSwitch(const QString& name)
    {
        auto* found = named<SettingsRows::Switch>(page(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    void savePicture(const QString& name)
    {
        QDir().mkpath(SCREENS_DIR);
        window().grab().save(QStringLiteral(SCREENS_DIR "/") + name + QStringLiteral(".png"));
    }

    UsageRecorder m_usage;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
    UpdateManager m_updates{*m_store, QUrl()};
    std::unique_ptr<SettingsWindow> m_window;
    int m_restarts = 0;
    std::shared_ptr<const Permissions::Probes> m_previousProbes;
};

TEST_F(SettingsWindowTest, EveryPageIconIsLegibleOnTheListAndOnTheSelection)
{
    QListWidget& sidebar = *window().view().sidebar();
    const QPalette palette = sidebar.palette();
    for (int row = 0; row < sidebar.count(); ++row) {
        const QListWidgetItem* item = sidebar.item(row);
        if (!(item->flags() & Qt::ItemIsSelectable))
            continue;
        SCOPED_TRACE(item->text().toStdString());
        const QIcon icon = item->icon();
        ASSERT_FALSE(icon.isNull());
        // Our own picture, never the style's blank page.
        EXPECT_NE(icon.pixmap(18).toImage(), sidebar.style()->standardIcon(QStyle::SP_FileIcon).pixmap(18).toImage());
        EXPECT_GE(TestSupport::bestContrast(icon.pixmap(18, QIcon::Normal), palette.color(QPalette::Base)), 3.0);
        EXPECT_GE(TestSupport::bestContrast(icon.pixmap(18, QIcon::Selected), palette.color(QPalette::Highlight)), 3.0);
    }
}

namespace {

// Where `control` is cut so that part of it cannot be seen: by a widget it
// lies in, or by a scroll area that does not scroll that way; empty when
// it can be seen whole.
QString cutBy(const QWidget& control)
{
    const auto named = [](const QWidget& widget) -> QString {
        return widget.objectName() + QStringLiteral(" (") + QString::fromLatin1(widget.metaObject()->className())
            + QStringLiteral(")");
    };
    QRect rect = control.rect();
    const QWidget* inner = &control;
    for (const QWidget* outer = control.parentWidget(); outer; inner = outer, outer = outer->parentWidget()) {
        rect.translate(inner->pos());
        const auto* area = qobject_cast<const QAbstractScrollArea*>(outer->parentWidget());
        if (area && area->viewport() == outer) {
            // Content is cut only across a way the area does not scroll;
            // scrolled to, it shows inside the area.
            const QRect shown = outer->rect();
            const bool across = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
            const bool down = area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
            if ((!across && (rect.left() < shown.left() || rect.right() > shown.right()))
                || (!down && (rect.top() < shown.top() || rect.bottom() > shown.bottom())))
                return named(*area);
            if (across)
                rect.moveLeft(std::clamp(rect.left(), shown.left(), std::max(shown.left(), shown.right() - rect.width() + 1)));
            if (down)
                rect.moveTop(std::clamp(rect.top(), shown.top(), std::max(shown.top(), shown.bottom() - rect.height() + 1)));
            continue;
        }
        if (!outer->rect().contains(rect))
            return named(*outer);
    }
    return {};
}

} // namespace

// A tiling desktop gives the settings window half a laptop's screen: every
// page lays out to that width or scrolls, and no control is cut.
TEST_F(SettingsWindowTest, EveryPageKeepsItsControlsWholeAtHalfALaptopsWidth)
{
    SettingsWindow& w = window();
    EXPECT_LE(w.minimumWidth(), 640);
    w.resize(640, 760);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w.width() == 640; }));
    QListWidget& sidebar = *w.view().sidebar();
    for (int row = 0; row < sidebar.count(); ++row) {
        QListWidgetItem* item = sidebar.item(row);
        if (!(item->flags() & Qt::ItemIsSelectable))
            continue;
        SCOPED_TRACE(item->text().toStdString());
        sidebar.setCurrentItem(item);
        TestSupport::processPendingEvents();
        QWidget* shown = w.view().page();
        ASSERT_NE(shown, nullptr);
        for (QWidget* control : shown->findChildren<QWidget*>()) {
            const bool takesInput = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)
                || qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractSpinBox*>(control)
                || qobject_cast<QAbstractSlider*>(control);
            if (!takesInput || !control->isVisibleTo(&w) || qobject_cast<QScrollBar*>(control)
                || control->parentWidget()->inherits("QAbstractSpinBox") || control->parentWidget()->inherits("QComboBox"))
                continue;
            const QString cut = cutBy(*control);
            EXPECT_TRUE(cut.isEmpty()) << control->metaObject()->className() << " \""
                                       << control->accessibleName().toStdString() << "\" "
                                       << control->objectName().toStdString() << " is cut by " << cut.toStdString();
        }
    }
}

TEST_F(SettingsWindowTest, SidebarFollowsTheSectionBothWays)
{
    SettingsWindow& w = window();
    // Opened at its preferred size, which a tiling desktop may halve.
    {
        const SettingsWindow fresh(m_settings, m_updates, pages(), [] {});
        EXPECT_GE(fresh.width(), 800);
        EXPECT_GE(fresh.height(), 700);
    }
    QList<bool> selectable;
    EXPECT_EQ(sidebarRows(*w.view().sidebar(), &selectable),
        (QStringList{"General", "Microphone", "-", "Voice Models", "Intelligence Models", "-", "Transcription",
            "Summarization", "Dictation", "Downloads", "Record Meetings", "Watch Folders", "Ignore List",
            "Find & Replace", "Integrations", "Cleanup", "Developer", "-", "About"}));
    EXPECT_GE(w.view().sidebar()->parentWidget()->minimumWidth(), 200);
    EXPECT_EQ(w.windowTitle(), "General");
    EXPECT_EQ(w.view().sidebar()->currentItem()->text(), "General");

    // Written from outside: row, page and title follow at once.
    m_settings.setSection(SettingsSection::downloads);
    EXPECT_EQ(w.view().sidebar()->currentItem()->text(), "Downloads");
    EXPECT_EQ(page()->objectName(), "downloadsPage");
    EXPECT_TRUE(page()->isVisible());
    EXPECT_EQ(w.windowTitle(), "Downloads");

    // Closing and opening again keeps the page.
    QWidget* shown = page();
    w.close();
    w.present();
    EXPECT_EQ(page(), shown);
    EXPECT_EQ(w.windowTitle(), "Downloads");

    // Choosing a row writes the section; a separator cannot be chosen.
    w.view().sidebar()->setCurrentRow(int(sidebarRows(*w.view().sidebar()).indexOf("Cleanup")));
    EXPECT_EQ(m_settings.section(), SettingsSection::dataPrivacy);
    EXPECT_EQ(w.windowTitle(), "Cleanup");
    w.view().sidebar()->setCurrentRow(2);
    EXPECT_EQ(m_settings.section(), SettingsSection::dataPrivacy);
}

TEST_F(SettingsWindowTest, AnUnregisteredPageSaysItIsNotAvailable)
{
    // Every page of the application is registered now; a registry without
    // them shows the stand-in.
    SettingsWindow& w = window(SettingsPageRegistry());
    for (const SettingsSection section : {SettingsSection::dictation, SettingsSection::summarySettings}) {
        m_settings.setSection(section);
        auto* line = qobject_cast<QLabel*>(page());
        ASSERT_NE(line, nullptr) << section.rawValue().toStdString();
        EXPECT_EQ(line->text(), "This page is not available yet.");
        EXPECT_EQ(w.windowTitle(), section.rawValue());
    }
    m_window.reset();
    window();
    m_settings.setSection(SettingsSection::summarySettings);
    EXPECT_NE(page()->findChild<Summarization::Views::SettingsAdvancedView*>(), nullptr)
        << "the Summarization page is registered";
    m_settings.setSection(SettingsSection::voiceModels);
    EXPECT_NE(qobject_cast<VoiceConfig::SettingsView*>(page()), nullptr) << "the Voice Models page is registered";
    m_settings.setSection(SettingsSection::intelligenceModels);
    EXPECT_NE(page()->findChild<Summarization::SettingsView*>(), nullptr) << "the Intelligence Models page is registered";
    m_settings.setSection(SettingsSection::integrations);
    EXPECT_NE(page()->findChild<Integrations::IntegrationsSettingsView*>(), nullptr) << "the Integrations page is registered";
    m_settings.setSection(SettingsSection::microphone);
    auto* standard = qobject_cast<MicrophoneView*>(page());
    ASSERT_NE(standard, nullptr);
    EXPECT_NE(standard->findChild<AudioInputSettingsView*>(), nullptr) << "the Microphone page is the audio-input page";

    // A page registered later plugs in with one registration; the
    // Microphone page hosts what it is given and nothing more.
    m_window.reset();
    SettingsPageRegistry registry = pages();
    registry.add(SettingsSection::microphone, [](const SettingsPageContext& c) {
        EXPECT_EQ(c.settings.general()->microphoneMode(), MicrophoneMode::systemDefault);
        auto* content = new QLabel(QStringLiteral("devices"));
        content->setObjectName(QStringLiteral("audioInput"));
        return new MicrophoneView(content);
    });
    window(std::move(registry));
    auto* microphone = qobject_cast<MicrophoneView*>(page());
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(microphone->content()->objectName(), "audioInput");
    EXPECT_EQ(microphone->findChildren<QWidget*>().size(), 1);
}

TEST_F(SettingsWindowTest, SearchSuggestsAndChoosingOpensThePage)
{
    SettingsWindow& w = window();
    w.activateWindow();
    SettingsSearchField* field = w.view().searchField();
    EXPECT_EQ(field->placeholderText(), "Search Settings");

    field->setFocus();
    QTest::keyClicks(field, "BEAM");
    ASSERT_EQ(field->suggestions().rowCount(), 1);
    EXPECT_EQ(field->suggestions().index(0).data().toString(), "Beam size");
    EXPECT_EQ(field->suggestions().index(0).data(SettingsSuggestionsModel::CaptionRole).toString(), "Transcription");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return field->popup()->isVisible(); }));
    EXPECT_EQ(field->text(), "BEAM") << "suggestions never write into the field";
    EXPECT_EQ(m_settings.section(), SettingsSection::general);

    // The keyboard chooses.
    QTest::keyClick(field->popup(), Qt::Key_Down);
    QTest::keyClick(field->popup(), Qt::Key_Return);
    EXPECT_EQ(m_settings.section(), SettingsSection::transcription);
    EXPECT_EQ(w.view().sidebar()->currentItem()->text(), "Transcription");
    EXPECT_EQ(w.windowTitle(), "Transcription");
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(field->popup()->isVisible());

    // Emptying the field suggests nothing; the sidebar is never filtered.
    QTest::keyClicks(field, "s");
    EXPECT_GT(field->suggestions().rowCount(), 1);
    field->clear();
    EXPECT_EQ(field->suggestions().rowCount(), 0);
    EXPECT_FALSE(field->popup()->isVisible());
    EXPECT_EQ(sidebarRows(*w.view().sidebar()).size(), 19);
}

TEST_F(SettingsWindowTest, GeneralShowsTheDefaultsOfAFreshStart)
{
    window();
    EXPECT_FALSE(generalSwitch("Launch on login")->isChecked());
    EXPECT_FALSE(generalSwitch("Keep window always on top")->isChecked());
    EXPECT_TRUE(generalSwitch("Show in system tray")->isChecked());
    EXPECT_TRUE(generalSwitch("Show notifications")->isChecked());
    EXPECT_TRUE(generalSwitch("Show play sound effects")->isChecked());
    EXPECT_TRUE(generalSwitch("Show Save dialogs")->isChecked());
    // Nothing is shared until the user allows it, and the switch shows that.
    EXPECT_FALSE(generalSwitch("Share usage data")->isChecked());
    QRadioButton* plain = nullptr;
    QRadioButton* segments = nullptr;
    for (QRadioButton* radio : page()->findChildren<QRadioButton*>())
        (radio->text() == "Plain" ? plain : segments) = radio;
    ASSERT_TRUE(plain && segments);
    EXPECT_FALSE(plain->isChecked());
    EXPECT_TRUE(segments->isChecked());
    savePicture("General");

    // A stored view that is neither choice marks neither; choosing stores.
    m_settings.general()->setPresentation("columns");
    EXPECT_FALSE(plain->isChecked());
    EXPECT_FALSE(segments->isChecked());
    plain->click();
    EXPECT_EQ(m_store->stringValue("general.presentation"), "transcript");
    EXPECT_TRUE(plain->isChecked());

    // A switch stores its flag and the setting's signal goes out.
    m_usage.clear();
    generalSwitch("Show play sound effects")->click();
    EXPECT_EQ(m_store->boolValue("general.play.sound"), false);
    EXPECT_EQ(m_usage.reports(), (QList<UsageReport>{{"App_Settings_playSound_changed", {{"isEnabled", "false"}}}}));
    // A change made elsewhere shows at once.
    m_settings.general()->setAlwaysOnTop(true);
    EXPECT_TRUE(generalSwitch("Keep window always on top")->isChecked());
}

TEST_F(SettingsWindowTest, LaunchOnLoginWritesAndRemovesTheAutostartEntry)
{
    const QString entry = AutostartLoginItem::forThisApplication().entryPath();
    ASSERT_TRUE(entry.startsWith(qEnvironmentVariable("ORVANTA_HOME"))) << entry.toStdString();
    QFile::remove(entry);
    window();
    m_usage.clear();
    SettingsRows::Switch* launch = generalSwitch("Launch on login");
    launch->click();
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_EQ(m_store->boolValue("general.launch.at.login"), true);
    launch->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(m_store->boolValue("general.launch.at.login"), false);
    EXPECT_EQ(m_usage.reports(),
        (QList<UsageReport>{{"App_Settings_launchAtLogin_changed", {{"isEnabled", "true"}}},
            {"App_Settings_launchAtLogin_changed", {{"isEnabled", "false"}}}}));
}

TEST_F(SettingsWindowTest, ARegistrationThatDidNotTakeIsAskedForOnceMore)
{
    const struct {
        const char* name;
        QString failure;
        int registerCalls;
    } cases[] = {{"taken", {}, 1}, {"refused", "The autostart folder is read-only.", 2}};
    for (const auto& c : cases) {
        auto fake = std::make_unique<FakeLoginItemService>();
        FakeLoginItemService* item = fake.get();
        item->failure = c.failure;
        auto previous = LaunchAtLoginManager::replaceService(std::move(fake));
        m_settings.general()->setLaunchAtLogin(false);
        m_window.reset();
        window();
        item->registerCalls = 0;
        generalSwitch("Launch on login")->click();
        EXPECT_EQ(item->registerCalls, c.registerCalls) << c.name;
        EXPECT_EQ(m_store->boolValue("general.launch.at.login"), true) << c.name;
        EXPECT_TRUE(generalSwitch("Launch on login")->isChecked()) << c.name;
        m_window.reset();
        m_store->remove("general.launch.at.login");
        LaunchAtLoginManager::replaceService(std::move(previous));
    }
}

TEST_F(SettingsWindowTest, CheckForUpdatesOnlyWhileACheckCanStart)
{
    window();
    auto* check = page()->findChild<QPushButton*>("checkForUpdates");
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isEnabled()) << "no feed: nothing can be checked";

    m_window.reset();
    LoopbackHttpServer feed;
    LoopbackHttpServer::Route slow;
    slow.body = R"({"version": "0.0.1", "url": "https://example.org/get"})";
    slow.delay = 300ms;
    feed.route("/feed", slow);
    UpdateManager updates(*m_store, QUrl(feed.url("/feed")), QStringLiteral("1.0.0"));
    SettingsWindow w(m_settings, updates, pages(), [] {});
    w.show();
    check = w.view().page()->findChild<QPushButton*>("checkForUpdates");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isEnabled());
    int answers = 0;
    QObject::connect(&updates, &UpdateManager::userCheckFinished, [&] { ++answers; });
    check->click();
    EXPECT_FALSE(check->isEnabled()) << "disabled while the check runs";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answers == 1; }));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(feed.requestCount(), 1);
}

TEST_F(SettingsWindowTest, RecordingFolderShowsPathAndSizeAndChangesWithTheFolder)
{
    QTemporaryDir chosen;
    QDir(chosen.path()).mkpath("Orvanta");
    QFile recording(chosen.filePath("Orvanta/a.wav"));
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    ASSERT_TRUE(recording.resize(1500000));
    recording.close();
    auto panels = std::make_shared<FolderPanels>();
    FilePanels::setShared(panels);

    window();
    auto* folder = page()->findChild<QLabel*>("folder");
    ASSERT_NE(folder, nullptr);
    const QString start = m_settings.general()->recordingsFolder();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return folder->text().endsWith("Orvanta (0.0 MB)"); }))
        << folder->text().toStdString();
    EXPECT_TRUE(folder->text().startsWith(start + "/")) << folder->text().toStdString();

    // Cancelling the panel changes nothing; a chosen folder shows at once
    // and its size once measured.
    page()->findChild<QPushButton*>("changeFolder")->click();
    ASSERT_TRUE(panels->asked);
    EXPECT_TRUE(panels->asked->canChooseDirectories);
    EXPECT_FALSE(panels->asked->allowsMultipleSelection);
    EXPECT_EQ(m_settings.general()->recordingsFolder(), start);
    m_usage.clear();
    panels->folder = QUrl::fromLocalFile(chosen.path());
    page()->findChild<QPushButton*>("changeFolder")->click();
    EXPECT_EQ(m_settings.general()->recordingsFolder(), chosen.path());
    EXPECT_TRUE(folder->text().startsWith(chosen.path() + "/Orvanta ("));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return folder->text() == chosen.path() + "/Orvanta (1.5 MB)"; }))
        << folder->text().toStdString();
    EXPECT_EQ(m_usage.reports(), (QList<UsageReport>{{"App_Settings_appFolder_changed", {}}}));
}

// Takes the addresses the desktop would be asked to open.
class OpenedAddresses : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

TEST_F(SettingsWindowTest, TheRecordingsRowNamesTheFolderOnceAndItsButtonAlwaysOpensOne)
{
    QTemporaryDir chosen;
    m_settings.general()->setRecordingsFolder(chosen.path());
    window();
    auto* folder = page()->findChild<QLabel*>("folder");
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return folder->text() == chosen.path() + "/Orvanta (0.0 MB)"; }))
        << folder->text().toStdString();

    // The default folder is the music folder, named once.
    m_settings.general()->setRecordingsFolder(QString());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return folder->text().endsWith("/Music/Orvanta (0.0 MB)"); }))
        << folder->text().toStdString();
    EXPECT_FALSE(folder->text().contains("Orvanta/Orvanta")) << folder->text().toStdString();

    // No recording yet, so no folder: the button still shows one.
    m_settings.general()->setRecordingsFolder(chosen.path());
    ASSERT_FALSE(QFileInfo::exists(chosen.filePath("Orvanta")));
    OpenedAddresses opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    page()->findChild<QToolButton*>("openFolder")->click();
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(chosen.filePath("Orvanta"))});
    EXPECT_TRUE(QFileInfo(chosen.filePath("Orvanta")).isDir());
}

TEST_F(SettingsWindowTest, SearchFindsTheTrayRowByTheWordsOnThePage)
{
    SettingsWindow& w = window();
    SettingsSearchField* field = w.view().searchField();
    field->setFocus();
    QTest::keyClicks(field, "tray");
    ASSERT_EQ(field->suggestions().rowCount(), 1);
    const QString title = field->suggestions().index(0).data().toString();
    EXPECT_EQ(title, "Show in system tray");
    EXPECT_TRUE(generalSwitch(title)) << "the page shows the row under the same words";
}

TEST_F(SettingsWindowTest, ShowOpensTheOnboardingThatOnlyDoneCloses)
{
    SettingsWindow& w = window();
    auto* section = page()->findChild<GeneralSections::PermissionsSection*>();
    ASSERT_NE(section, nullptr);
    for (int round = 0; round < 2; ++round) {
        page()->findChild<QPushButton*>("showPermissions")->click();
        Sheet* sheet = section->sheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->isVisible(); }));
        EXPECT_FALSE(sheet->isDismissable());
        EXPECT_EQ(sheet->parentWidget(), &w);
        ASSERT_NE(sheet->findChild<Permissions::MainView*>(), nullptr);
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_TRUE(sheet->isVisible()) << "only Done closes it";
        sheet->findChild<QPushButton*>("done")->click();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return section->sheet() == nullptr; }));
    }
}

TEST_F(SettingsWindowTest, UsageDataSwitchSendsItsSignalBothWays)
{
    window();
    m_usage.clear();
    // A fresh install sends nothing, and the switch says so.
    EXPECT_FALSE(generalSwitch("Share usage data")->isChecked());
    generalSwitch("Share usage data")->click();
    EXPECT_EQ(m_store->boolValue("general.send.analytics"), true);
    generalSwitch("Share usage data")->click();
    EXPECT_EQ(m_store->boolValue("general.send.analytics").value_or(false), false);
    EXPECT_EQ(m_usage.reports(),
        (QList<UsageReport>{{"App_Settings_Analytics_changed", {{"isEnabled", "true"}}},
            {"App_Settings_Analytics_changed", {{"isEnabled", "false"}}}}));
}

TEST_F(SettingsWindowTest, AboutShowsTheApplicationAndKeepsItsTab)
{
    AppInfo::registerResources();
    SettingsWindow& w = window();
    EXPECT_FALSE(w.infoBar()->isVisible());
    const QPoint listAt = w.view().sidebar()->mapTo(&w, QPoint());
    m_settings.setSection(SettingsSection::about);
    EXPECT_TRUE(w.infoBar()->isVisible());
    EXPECT_EQ(w.windowTitle(), "About");
    // The bar sits over the page alone: the list of pages stays put, so a
    // click where a page's row was still lands on it.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.view().sidebar()->mapTo(&w, QPoint()), listAt);
    auto* about = qobject_cast<AboutSectionView*>(page());
    ASSERT_NE(about, nullptr);
    ASSERT_NE(qobject_cast<AboutView*>(about->current()), nullptr);
    const AppInfo info = AppInfo::main();
    EXPECT_EQ(about->findChild<QLabel*>("name")->text(), info.displayName());
    EXPECT_EQ(about->findChild<QLabel*>("version")->text(), info.version() + " (" + info.build() + ")");
    EXPECT_EQ(about->findChild<QLabel*>("copyright")->text(), info.copyright());
    QStringList links;
    for (QAbstractButton* link : about->findChildren<QAbstractButton*>())
        links.append(link->accessibleName());
    EXPECT_EQ(links, (QStringList{"Website", "X", "Reddit", "Facebook", "LinkedIn"}));
    savePicture("About");

    // The other tab, kept across leaving the page.
    w.infoPicker()->button(AboutInfo::acknowledgments)->click();
    auto* legal = qobject_cast<AcknowledgmentsView*>(about->current());
    ASSERT_NE(legal, nullptr);
    EXPECT_TRUE(legal->toPlainText().contains("Acknowledgments"));
    EXPECT_TRUE(legal->toPlainText().contains("FFmpeg"));
    EXPECT_FALSE(legal->toPlainText().contains("|")) << "the table is rendered";
    savePicture("Acknowledgments");
    m_settings.setSection(SettingsSection::general);
    EXPECT_FALSE(w.infoBar()->isVisible());
    m_settings.setSection(SettingsSection::about);
    EXPECT_NE(qobject_cast<AcknowledgmentsView*>(qobject_cast<AboutSectionView*>(page())->current()), nullptr);
    EXPECT_TRUE(w.infoPicker()->button(AboutInfo::acknowledgments)->isChecked());
}

TEST_F(SettingsWindowTest, AboutWithoutItsInformationOrAcknowledgments)
{
    QTemporaryDir noResources;
    AppInfo::setMain(AppInfo(QJsonObject{{"CFBundleDisplayName", "Orvanta"}}, noResources.path()));
    m_settings.setSection(SettingsSection::about);
    SettingsWindow& w = window();
    auto* about = qobject_cast<AboutSectionView*>(page());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->findChild<QLabel*>("version")->text(), " ()");
    EXPECT_EQ(about->findChild<QLabel*>("copyright")->text(), "");
    w.infoPicker()->button(AboutInfo::acknowledgments)->click();
    auto* legal = qobject_cast<AcknowledgmentsView*>(about->current());
    ASSERT_NE(legal, nullptr);
    EXPECT_EQ(legal->toPlainText().trimmed(), "$ERROR$ Unable to find resource: Legal.md");
}

TEST_F(SettingsWindowTest, AcknowledgmentsFetchNothingAndOpenOnlyWebLinks)
{
    AcknowledgmentsView view("![logo](file:///etc/hostname) [site](https://example.org) [file](/etc/passwd)");
    EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isValid());
    EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl("https://example.org/x.png")).isValid());
    EXPECT_FALSE(view.openLinks());
    EXPECT_FALSE(view.openExternalLinks());
}

} // namespace

#include "SettingsWindowTest.moc"
