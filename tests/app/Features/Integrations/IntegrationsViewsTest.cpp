// The Integrations page, its rows, the configuration sheet and the six
// forms, offscreen, over settings in memory, the loopback server and a
// success timer the test fires by hand. Pictures are left beside the test.

#include "IntegrationsTesting.h"
#include "Models/Settings/Integrations/Settings.h"
#include "Features/Integrations/Services/Service.h"
#include "Features/Integrations/Views/IntegrationConfigurationDialog.h"
#include "Features/Integrations/Views/IntegrationRow.h"
#include "Features/Integrations/Views/IntegrationsSettingsView.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Views/Components/Sheet.h"
#include "Views/Components/SettingsRows.h"

#include "../../Models/Settings/UsageRecorder.h"
#include "../VoiceConfig/FakeKeyStore.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QJsonArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace Integrations;

namespace {

// In the order in which the menus offer the providers; the menu checks compare against it as it
// stands.
const QList<Provider> allProviders{
    Provider::zapier, Provider::n8n, Provider::make, Provider::notion, Provider::obsidian, Provider::custom};

QString picturePath(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"));
}

QStringList itemTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->text());
    return texts;
}

QStringList names(const QList<Provider>& providers)
{
    QStringList texts;
    for (const Provider provider : providers)
        texts.append(displayName(provider));
    return texts;
}

// Every text a user or an assistive technology can read off `root`.
QStringList readableTexts(const QWidget* root)
{
    QStringList texts;
    // Descendants at any depth are searched, hidden ones included, but not `root` itself.
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        texts << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            texts << button->text();
        // A field that masks its input is left out, because what it holds cannot be read off the
        // screen.
        if (const auto* field = qobject_cast<const QLineEdit*>(widget); field && field->echoMode() == QLineEdit::Normal)
            texts << field->text();
    }
    return texts;
}

// A folder panel that answers with `chosen`.
class ChosenFolder final : public FilePanels {
public:
    std::optional<QUrl> runSavePanel(const SaveOptions&) override { return std::nullopt; }
    std::optional<QUrl> runOpenPanel(const OpenOptions& options) override
    {
        // Fails the test if the form asks for a panel that cannot pick directories.
        EXPECT_TRUE(options.canChooseDirectories);
        return QUrl::fromLocalFile(chosen);
    }
    // Read when the panel runs, so a test sets it before it clicks the button that opens the
    // panel.
    QString chosen;
};

// Gives the page, sheet and form tests their surroundings: settings over an in-memory store and a
// fake key store, a server that answers locally, and a real sending service. What a view would
// hand to a timer or to the browser lands in `timers` and `opened`, where the test inspects it or
// runs it.
class IntegrationsViewsTest : public ::testing::Test {
protected:
    IntegrationsViewsTest()
    {
        // The tests save records with secrets and read them back, so the fake has to accept
        // writes.
        keys.writesFail = false;
        // Points Notion requests at the loopback server. Both members exist by the time the
        // constructor's body runs, and no sheet has been opened yet that could ask the real
        // address.
        store->setString(QStringLiteral("integrations.notion.baseURL"), server.url(QString()));
    }
    // The shared panel outlives the fixture, so one set by a test must not reach the next.
    ~IntegrationsViewsTest() override { FilePanels::setShared(nullptr); }

    // The service is the real one, while the clock and the browser are replaced. The scheduler
    // stores the action instead of starting a timer, so a test makes the time pass by calling the
    // stored function. The lambdas capture the fixture, which has to outlive the views that use
    // them.
    IntegrationConfigurationDialog::Services services()
    {
        IntegrationConfigurationDialog::Services made;
        made.service = &service;
        made.scheduler = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            // A test's limit on its receiver's answer is the controller's
            // to show; these tests never reach it.
            if (delay == ConfigurationController::testAnswerLimit)
                return;
            // Every other delay must be the three seconds for which a success line stays.
            EXPECT_EQ(delay, std::chrono::milliseconds(3000));
            timers.append(std::move(action));
        };
        made.openUrl = [this](const QUrl& url) { opened.append(url); };
        return made;
    }

    std::unique_ptr<Sheet> sheet(Provider provider)
    {
        std::unique_ptr<Sheet> made(IntegrationConfigurationDialog::makeSheet(provider, settings, nullptr, services()));
        // The unique_ptr owns the sheet, and tests look at it after it has closed. Deletion on
        // close would leave them a dangling pointer and delete it twice.
        made->setAttribute(Qt::WA_DeleteOnClose, false);
        made->open();
        return made;
    }
    // Expects a sheet made by sheet(): the child is dereferenced without a check.
    static IntegrationConfigurationDialog& content(const Sheet& sheet)
    {
        return *sheet.findChild<IntegrationConfigurationDialog*>();
    }
    // Finds the first child of type W whose accessible name or object name matches, so one helper
    // reaches both the labelled fields and the widgets a user sees no name for. Without a type it
    // looks for a line edit. A name that matches nothing records a failure and gives null.
    template <typename W = QLineEdit> static W* control(const QWidget& root, const QString& name)
    {
        for (W* found : root.findChildren<W*>()) {
            if (found->accessibleName() == name || found->objectName() == name)
                return found;
        }
        ADD_FAILURE() << "no control " << name.toStdString();
        return nullptr;
    }
    // Matches the text on the button, and finds push buttons only: the tool buttons of the rows
    // are reached through control().
    static QPushButton* button(const QWidget& root, const QString& text)
    {
        for (QPushButton* found : root.findChildren<QPushButton*>()) {
            if (found->text() == text)
                return found;
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // Goes through key events, so that the form sees an edit per character as it would from a
    // user. The old text is selected and removed first, which is a separate edit when the field
    // was not empty.
    static void retype(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // The whole text arrives as one edit, as a paste does.
    static void paste(QLineEdit* field, const QString& text)
    {
        // Overwrites the clipboard. Selecting everything first makes the pasted text replace the
        // old one instead of joining it.
        QApplication::clipboard()->setText(text);
        field->selectAll();
        field->paste();
    }
    // Returns at once when no test is running, so the Test button has to be clicked before. The
    // click itself sets the running state, which leaves no gap in which this could return too
    // early.
    static void waitForTest(const Sheet& sheet)
    {
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return content(sheet).controller().testState() != ConfigurationController::TestState::running;
        }));
    }
    static QLabel* resultLine(const Sheet& sheet) { return control<QLabel>(sheet, "testResult"); }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    VoiceConfigTests::FakeKeyStore keys;
    // Built on the two members above, so it has to stay declared after them; it is also destroyed
    // before them.
    Settings settings{*store, &keys};
    LoopbackHttpServer server;
    Service service;
    UsageRecorder usage;
    QList<std::function<void()>> timers;
    QList<QUrl> opened;
};

// ---- the page ----

class IntegrationsPageViewTest : public IntegrationsViewsTest {
protected:
    // Builds the page on the first call, so a test can prepare the store beforehand and see what a
    // fresh page makes of it. Later calls give the same page.
    IntegrationsSettingsView& page()
    {
        if (!m_page) {
            m_page = std::make_unique<IntegrationsSettingsView>(settings, nullptr, services());
            m_page->resize(620, 640);
            m_page->show();
        }
        return *m_page;
    }
    // Waits for the page's list to follow the settings.
    QList<IntegrationRow*> rows(qsizetype expected)
    {
        // The outcome of the wait is not checked. On a timeout the rows present are returned, and
        // the size check of the caller fails.
        TestSupport::waitUntil([&] { return page().findChildren<IntegrationRow*>().size() == expected; });
        return page().findChildren<IntegrationRow*>();
    }
    QToolButton* headerAdd() { return control<QToolButton>(page(), "addIntegration"); }

    // Belongs to the derived fixture, so it is destroyed before the settings and the service it
    // works on.
    std::unique_ptr<IntegrationsSettingsView> m_page;
};

TEST_F(IntegrationsPageViewTest, ThePlaceholderAndTheListFollowTheStoredConfigurations)
{
    // Nothing configured: the placeholder, both menus offering the six.
    ASSERT_NE(page().findChild<QLabel*>("emptyState"), nullptr);
    EXPECT_EQ(itemTexts(headerAdd()->menu()), names(allProviders));
    auto* placeholderAdd = control<QToolButton>(page(), "addIntegrationButton");
    EXPECT_EQ(itemTexts(placeholderAdd->menu()), names(allProviders));
    EXPECT_TRUE(page().grab().save(picturePath("integrations-page-empty")));

    // Notion saved before Zapier: Zapier's row above Notion's, one divider.
    settings.setNotion(NotionConfig{"secret_abcdefghijk", "page-1", "Inbox"});
    settings.setZapier(ZapierConfig{"https://hooks.example/z"});
    const QList<IntegrationRow*> two = rows(2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0)->provider(), Provider::zapier);
    EXPECT_EQ(two.at(1)->provider(), Provider::notion);
    const QWidget* list = page().findChild<QWidget*>("integrationList");
    ASSERT_NE(list, nullptr);
    // findChildren() follows the object tree, so the position in the layout is what proves which
    // row is on top.
    EXPECT_LT(list->layout()->indexOf(two.at(0)), list->layout()->indexOf(two.at(1)));
    int dividers = 0;
    for (const QFrame* frame : list->findChildren<QFrame*>())
        dividers += frame->frameShape() == QFrame::HLine ? 1 : 0;
    // Two rows share one line between them, with none above the first or below the last.
    EXPECT_EQ(dividers, 1);
    EXPECT_EQ(page().findChild<QLabel*>("emptyState"), nullptr);
    // The menu offers what is left, still in provider order, since each provider can be configured
    // once.
    EXPECT_EQ(itemTexts(headerAdd()->menu()), (QStringList{"n8n", "Make.com", "Obsidian", "Custom Webhook"}));

    // All six: the add button is off. Removing each with its trash: the
    // placeholder again, the last removal announced as not configured.
    settings.setN8n(N8nConfig{"https://n.example/h"});
    settings.setMake(MakeConfig{"https://m.example/h", "make-key-5551"});
    settings.setObsidian(ObsidianConfig{"/vault", "Meetings"});
    settings.setCustom(CustomConfig{"https://c.example/in"});
    ASSERT_EQ(rows(6).size(), 6);
    EXPECT_FALSE(headerAdd()->isEnabled());
    EXPECT_TRUE(page().grab().save(picturePath("integrations-page-six")));
    // Removes from the bottom up, so Zapier is the last to go. The rows are fetched anew in each
    // round, because a removal changes the list and an older pointer may no longer be valid.
    for (qsizetype left = 6; left > 0; --left) {
        IntegrationRow* last = rows(left).constLast();
        control<QToolButton>(*last, "Delete")->click();
        // Waits for the removal to reach the list before the next round looks for its last row.
        rows(left - 1);
    }
    // The rows being gone does not prove that the placeholder is already there, so it gets a wait
    // of its own.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return page().findChild<QLabel*>("emptyState") != nullptr; }));
    EXPECT_TRUE(headerAdd()->isEnabled());
    const UsageReport removed = usage.reports().constLast();
    EXPECT_EQ(removed.name, "App_Settings_Integrations_provider_changed");
    EXPECT_EQ(removed.parameters.value("provider"), "zapier") << "Zapier's row was the last left";
    EXPECT_EQ(removed.parameters.value("configured"), "false");
}

TEST_F(IntegrationsPageViewTest, TheSwitchAndTheMenusWriteTheSettingsAndFollowThem)
{
    // Stored before the first call of page(), so that the combo box meets the unknown value while
    // it is being built. It falls back to the plain title.
    store->setString(QStringLiteral("integrations.titleFormat"), QStringLiteral("weekly"));
    auto* titleFormat = control<QComboBox>(page(), "Title Format");
    EXPECT_EQ(titleFormat->currentText(), "Title") << "an unknown stored format";
    EXPECT_EQ(control<QLabel>(page(), "exampleLine")->text(), "Example: Meeting Notes");

    auto* toggle = page().findChild<SettingsRows::Switch*>();
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    EXPECT_TRUE(settings.autoSendAfterTranscription());
    toggle->click();
    EXPECT_FALSE(settings.autoSendAfterTranscription());
    QList<UsageReport> switched;
    // The recorder collects reports of all kinds, so those of the switch are picked out by name.
    // Two clicks must give two reports, on and then off.
    for (const UsageReport& report : usage.reports()) {
        if (report.name == "App_Settings_Integrations_autoSend_changed")
            switched.append(report);
    }
    ASSERT_EQ(switched.size(), 2);
    EXPECT_EQ(switched.at(0).parameters.value("isEnabled"), "true");
    EXPECT_EQ(switched.at(1).parameters.value("isEnabled"), "false");
    EXPECT_TRUE(store->contains(QStringLiteral("integrations.autoSendAfterTranscription")));

    // Emitting activated() stands for a user's choice; setting the index from code would not send
    // this signal. The emission does not move the box by itself.
    titleFormat->activated(titleFormat->findText("Date - Title"));
    EXPECT_EQ(settings.titleFormat(), TitleFormat::datePrefix);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The example line is formatted with today's date: on 5 March 2025 it would read "Example:
    // 2025-03-05 - Meeting Notes".
    EXPECT_EQ(control<QLabel>(page(), "exampleLine")->text(), "Example: " + today + " - Meeting Notes");
    auto* payload = control<QComboBox>(page(), "Payload");
    EXPECT_EQ(payload->currentText(), "Segments");
    payload->activated(payload->findText("Full transcript"));
    EXPECT_EQ(settings.payloadType(), PayloadType::fullTranscript);
    // Changed directly in the settings this time, to show that the box follows them and not just
    // its own signal.
    settings.setPayloadType(PayloadType::segments);
    EXPECT_EQ(payload->currentText(), "Segments") << "a change made elsewhere shows";
}

// ---- the rows ----

TEST_F(IntegrationsPageViewTest, RowsShowWhereTheySendAndNoSecret)
{
    // 178 characters, far more than a row can show, with a recognisable start and end around the
    // filler.
    const QString longAddress = "https://hooks.example.com/hooks/catch/1234567/" + QString(120, 'a') + "/tail-end-77";
    settings.setZapier(ZapierConfig{longAddress});
    settings.setN8n(N8nConfig{"  https://n.example/h "});
    settings.setMake(MakeConfig{"https://m.example/h", "make-key-5551"});
    settings.setNotion(NotionConfig{"secret_notionvalue99", "page-id-4242", std::nullopt});
    settings.setObsidian(ObsidianConfig{"/home/user/Vault", QString()});
    CustomConfig custom{"https://c.example/in"};
    // Basic authentication is selected, yet the token and the key value are filled as well: the
    // secrets of types not in use must stay hidden too.
    custom.authType = AuthType::basic;
    custom.basicUsername = "ann";
    custom.basicPassword = "pass-word-31";
    custom.bearerToken = "bearer-token-77";
    custom.apiKeyValue = "api-value-12";
    settings.setCustom(custom);
    // Narrowed before the rows are examined, so that the long address has to be shortened.
    page().resize(520, 640);
    const QList<IntegrationRow*> shown = rows(6);
    ASSERT_EQ(shown.size(), 6);
    QHash<Provider, MiddleElidedLabel*> subtitles;
    for (IntegrationRow* row : shown)
        subtitles.insert(row->provider(), row->findChild<MiddleElidedLabel*>("subtitle"));

    struct Case {
        Provider provider;
        QString full;
    };
    // The webhook providers show their address exactly as stored, blanks included. Notion and
    // Obsidian show fixed words, so neither a page id nor a path from the user's disk appears.
    const QList<Case> cases{
        {Provider::zapier, longAddress},
        {Provider::n8n, "  https://n.example/h "},
        {Provider::make, "https://m.example/h"},
        {Provider::notion, "Notion Page"},
        {Provider::obsidian, "Obsidian Vault"},
        {Provider::custom, "https://c.example/in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(id(c.provider).toStdString());
        ASSERT_NE(subtitles.value(c.provider), nullptr);
        EXPECT_EQ(subtitles.value(c.provider)->fullText(), c.full);
    }
    // fullText() keeps the whole address, while text() is what is drawn. The cut is made in the
    // middle, which leaves the host and the distinctive end readable.
    const QString elided = subtitles.value(Provider::zapier)->text();
    EXPECT_TRUE(elided.startsWith("https://hooks.")) << elided.toStdString();
    EXPECT_TRUE(elided.endsWith("tail-end-77")) << elided.toStdString();
    EXPECT_TRUE(elided.contains(QChar(0x2026))) << elided.toStdString();
    EXPECT_EQ(subtitles.value(Provider::n8n)->text(), "  https://n.example/h ") << "blanks are kept";

    for (IntegrationRow* row : shown) {
        EXPECT_EQ(control<QToolButton>(*row, "Edit")->toolTip(), "Edit configuration");
        EXPECT_EQ(control<QToolButton>(*row, "Delete")->toolTip(), "Remove");
    }
    // Tooltips and accessible texts are gathered along with the labels, so a secret given only to
    // a screen reader would be found as well. The Notion page id is treated like a secret here.
    const QStringList readable = readableTexts(&page());
    for (const QString secret :
        {"make-key-5551", "secret_notionvalue99", "page-id-4242", "pass-word-31", "bearer-token-77", "api-value-12"}) {
        for (const QString& text : readable)
            EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " in " << text.toStdString();
    }
}

// ---- the sheet ----

TEST_F(IntegrationsViewsTest, OnlyAReachableAddressEnablesTestAndDone)
{
    struct Case {
        QString typed;
        bool enabled;
        bool hint;
    };
    // A blank address is unfinished rather than wrong, so it holds the buttons back without a
    // hint. The plain http address brings the hint, and the https one passes despite the blank at
    // its end.
    const QList<Case> cases{
        {"   ", false, false},
        {"http://example.com/x", false, true},
        {"https://h/x ", true, false},
    };
    std::unique_ptr<Sheet> zapier = sheet(Provider::zapier);
    EXPECT_EQ(zapier->toolbar()->titleLabel()->text(), "Zapier");
    EXPECT_EQ(content(*zapier).width(), 450);
    auto* address = control(*zapier, "Webhook URL");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        retype(address, c.typed);
        EXPECT_EQ(button(*zapier, "Test")->isEnabled(), c.enabled);
        EXPECT_EQ(button(*zapier, "Done")->isEnabled(), c.enabled);
        // Asks whether the label would show within the sheet, which does not depend on the sheet
        // itself being on screen.
        EXPECT_EQ(control<QLabel>(*zapier, "addressHint")->isVisibleTo(zapier.get()), c.hint);
        if (c.hint)
            EXPECT_TRUE(zapier->grab().save(picturePath("integration-sheet-address-hint")));
    }
    // Relies on the last case having left a usable address in the field. The blank at its end is
    // stored as typed.
    button(*zapier, "Done")->click();
    ASSERT_TRUE(settings.zapier());
    EXPECT_EQ(settings.zapier()->webhookURL, "https://h/x ");
    EXPECT_FALSE(zapier->isVisible());
}

TEST_F(IntegrationsViewsTest, CancelAndTestLeaveTheStoredAddress)
{
    settings.setZapier(ZapierConfig{server.url("/stored")});
    // Both edited addresses would be answered, so a request sent to the wrong one is counted below
    // and cannot go unnoticed.
    server.route("/edited", {});
    server.route("/other", {});
    {
        std::unique_ptr<Sheet> zapier = sheet(Provider::zapier);
        auto* address = control(*zapier, "Webhook URL");
        EXPECT_EQ(address->text(), server.url("/stored"));
        retype(address, server.url("/other"));
        button(*zapier, "Cancel")->click();
        EXPECT_FALSE(zapier->isVisible());
    }
    EXPECT_EQ(settings.zapier()->webhookURL, server.url("/stored"));
    {
        std::unique_ptr<Sheet> zapier = sheet(Provider::zapier);
        retype(control(*zapier, "Webhook URL"), server.url("/edited"));
        button(*zapier, "Test")->click();
        // Checked before any events are handled: the click itself must replace the Test button by
        // the progress indicator.
        EXPECT_TRUE(control<QWidget>(*zapier, "Testing")->isVisibleTo(zapier.get()));
        EXPECT_FALSE(button(*zapier, "Test")->isVisibleTo(zapier.get()));
        waitForTest(*zapier);
        button(*zapier, "Cancel")->click();
    }
    EXPECT_EQ(settings.zapier()->webhookURL, server.url("/stored"));
    // One request in all, so neither the cancelled edit nor the stored address was contacted; the
    // test used the text in the field.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().target, "/edited");
    EXPECT_EQ(IntegrationsTesting::jsonOf(server.requests().first().body).value("title").toString(), "Orvanta Test");
}

TEST_F(IntegrationsViewsTest, TheResultLinesFollowTheTests)
{
    server.route("/hook", {});
    std::unique_ptr<Sheet> n8n = sheet(Provider::n8n);
    retype(control(*n8n, "Webhook URL"), server.url("/hook"));
    button(*n8n, "Test")->click();
    waitForTest(*n8n);
    EXPECT_EQ(resultLine(*n8n)->text(), "Success: Test sent successfully!");
    EXPECT_TRUE(resultLine(*n8n)->isVisibleTo(n8n.get()));
    EXPECT_TRUE(n8n->grab().save(picturePath("integration-sheet-n8n-success")));
    // A success schedules exactly one action. Taking it out and calling it plays the part of the
    // three seconds, and leaves the list empty for the check after the failed test.
    ASSERT_EQ(timers.size(), 1);
    timers.takeFirst()();
    EXPECT_FALSE(resultLine(*n8n)->isVisibleTo(n8n.get())) << "gone after three seconds";

    LoopbackHttpServer::Route refused;
    refused.status = 403;
    refused.body = "<b>no</b> entry";
    // Applies to the next request only; the route for /hook stays as it was.
    server.answerNext(refused);
    button(*n8n, "Test")->click();
    waitForTest(*n8n);
    const QString failed = resultLine(*n8n)->text();
    EXPECT_TRUE(failed.startsWith("Failed: ")) << failed.toStdString();
    EXPECT_TRUE(failed.contains("<b>no</b> entry")) << "server text shows as plain text";
    // With automatic format detection the label would render the tags from the server as markup
    // and hide them from the reader.
    EXPECT_EQ(resultLine(*n8n)->textFormat(), Qt::PlainText);
    // A failure schedules nothing, so its line stays until the next test starts.
    EXPECT_TRUE(timers.isEmpty());
    EXPECT_TRUE(n8n->grab().save(picturePath("integration-sheet-n8n-failed")));
    LoopbackHttpServer::Route slow;
    // The delay keeps the third test running while the old line is checked.
    slow.delay = std::chrono::milliseconds(300);
    server.answerNext(slow);
    button(*n8n, "Test")->click();
    EXPECT_FALSE(resultLine(*n8n)->isVisibleTo(n8n.get())) << "cleared when the next test starts";
    // Lets the test finish before the sheet is destroyed at the end of the scope.
    waitForTest(*n8n);
}

TEST_F(IntegrationsViewsTest, ReturnPressesDoneOnlyWhileItIsEnabled)
{
    std::unique_ptr<Sheet> custom = sheet(Provider::custom);
    custom->activateWindow();
    // setFocus() takes hold only in an active window, so the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(custom.get()));
    auto* url = control(*custom, "URL");
    url->setFocus();
    // The address is still empty and Done is disabled, so Return must neither close the sheet nor
    // store a record.
    QTest::keyClick(url, Qt::Key_Return);
    EXPECT_TRUE(custom->isVisible());
    EXPECT_FALSE(settings.custom());
    QTest::keyClicks(url, "https://c.example/in");
    QTest::keyClick(url, Qt::Key_Return);
    EXPECT_FALSE(custom->isVisible());
    ASSERT_TRUE(settings.custom());
    EXPECT_EQ(settings.custom()->url, "https://c.example/in");

    // Ctrl+Escape cancels: nothing of the edit is stored.
    std::unique_ptr<Sheet> again = sheet(Provider::custom);
    again->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(again.get()));
    retype(control(*again, "URL"), "https://other.example/in");
    // Sent to the field being edited, so the shortcut has to work while the focus is in the form.
    // The sheet was opened on the stored address, which must survive the edit.
    QTest::keyClick(control(*again, "URL"), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(settings.custom()->url, "https://c.example/in");
}

TEST_F(IntegrationsViewsTest, ATestRunningWhenTheSheetClosesChangesNothing)
{
    // Leaves 300 ms between the arrival of the request and its answer, in which the sheet can be
    // closed.
    LoopbackHttpServer::Route slow;
    slow.delay = std::chrono::milliseconds(300);
    server.route("/hook", slow);
    {
        std::unique_ptr<Sheet> zapier = sheet(Provider::zapier);
        retype(control(*zapier, "Webhook URL"), server.url("/hook"));
        button(*zapier, "Test")->click();
        // The request must have reached the server before Escape is pressed. Otherwise the sheet
        // might close before anything was sent, and no late answer would ever put it to the test.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
        QTest::keyClick(zapier.get(), Qt::Key_Escape);
        EXPECT_FALSE(zapier->isVisible());
    }
    // The outcome is ignored. The wait gives a late answer the time to do damage and ends early
    // once the server sees a connection close.
    TestSupport::waitUntil([&] { return server.closedConnections() > 0; }, std::chrono::seconds(2));
    EXPECT_FALSE(settings.zapier());
    // An entry here would mean that the success was still handled after the sheet had gone.
    EXPECT_TRUE(timers.isEmpty());
}

// ---- the forms ----

TEST_F(IntegrationsViewsTest, TheMakeKeyEndsAbsentWhenEmptiedAndKeepsItsBlanks)
{
    std::unique_ptr<Sheet> make = sheet(Provider::make);
    auto* key = control(*make, "API Key");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    retype(control(*make, "Webhook URL"), "https://hook.example/m");
    // Reads the working copy, which changes with each keystroke, and not the settings, which
    // change with Done.
    const auto stored = [&] { return std::get<MakeConfig>(content(*make).controller().workingCopy()).apiKey; };
    QTest::keyClicks(key, "k1");
    EXPECT_EQ(stored(), std::optional<QString>("k1"));
    // Two steps back, from "k1" to "k" to nothing. The emptied field must give an absent key, not
    // an empty one.
    QTest::keyClick(key, Qt::Key_Backspace);
    QTest::keyClick(key, Qt::Key_Backspace);
    EXPECT_EQ(stored(), std::nullopt);
    // Two blanks are a key like any other: neither trimmed nor taken for absent.
    QTest::keyClicks(key, "  ");
    button(*make, "Done")->click();
    ASSERT_TRUE(settings.make());
    EXPECT_EQ(settings.make()->apiKey, std::optional<QString>("  "));
}

TEST_F(IntegrationsViewsTest, TheCustomFormShowsTheRowsOfItsAuthTypeAndKeepsTheOthers)
{
    std::unique_ptr<Sheet> custom = sheet(Provider::custom);
    auto* authType = control<QComboBox>(*custom, "Auth Type");
    QStringList options;
    for (int i = 0; i < authType->count(); ++i)
        options.append(authType->itemText(i));
    EXPECT_EQ(options, (QStringList{"No Auth", "Basic Auth", "Bearer Token", "API Key"}));

    struct Case {
        QString option;
        QStringList shown;
    };
    // All rows that depend on the type. Each case checks the complete list, so a row left over
    // from the type before fails as well as one that is missing.
    const QStringList authRows{"Username", "Password", "Token", "Key Name", "Key Value", "Location"};
    const QList<Case> cases{
        {"No Auth", {}},
        {"Basic Auth", {"Username", "Password"}},
        {"Bearer Token", {"Token"}},
        {"API Key", {"Key Name", "Key Value", "Location"}},
    };
    // The cases run in the same sheet one after the other, which makes each a switch from the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.toStdString());
        authType->activated(authType->findText(c.option));
        for (const QString& row : authRows) {
            // Location is a combo box and the others are line edits, so the lookup needs a
            // different type. The casts give both branches the common type that the conditional
            // operator requires.
            QWidget* field = row == "Location" ? static_cast<QWidget*>(control<QComboBox>(*custom, row))
                                               : static_cast<QWidget*>(control(*custom, row));
            EXPECT_EQ(field->isVisibleTo(custom.get()), c.shown.contains(row)) << row.toStdString();
        }
    }
    EXPECT_EQ(control<QComboBox>(*custom, "Location")->currentText(), "Header");
    EXPECT_EQ(control(*custom, "Key Value")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(control(*custom, "Key Name")->echoMode(), QLineEdit::Normal);

    // Values of one type survive a trip through another.
    authType->activated(authType->findText("Basic Auth"));
    QTest::keyClicks(control(*custom, "Username"), "ann");
    QTest::keyClicks(control(*custom, "Password"), "pw-1");
    // Hides the user name and password just typed; the fields are only looked at again once their
    // type is back.
    authType->activated(authType->findText("API Key"));
    QTest::keyClicks(control(*custom, "Key Name"), "X Key");
    authType->activated(authType->findText("Basic Auth"));
    EXPECT_EQ(control(*custom, "Username")->text(), "ann");
    EXPECT_EQ(control(*custom, "Password")->text(), "pw-1");
    // std::get throws when the working copy holds the record of another provider, so the type must
    // match the sheet.
    const auto record = std::get<CustomConfig>(content(*custom).controller().workingCopy());
    EXPECT_EQ(record.apiKeyHeader, "X Key");
    EXPECT_EQ(record.authType, AuthType::basic);

    // A key name that is no header name holds Done back; in the query it
    // is allowed, with the hint that it shows in the address.
    retype(control(*custom, "URL"), "https://c.example/in");
    authType->activated(authType->findText("API Key"));
    // The name typed earlier is "X Key", and a blank is not allowed in an HTTP header name. The
    // address is valid by now, so nothing but the name holds Done back.
    EXPECT_FALSE(button(*custom, "Done")->isEnabled());
    auto* location = control<QComboBox>(*custom, "Location");
    location->activated(location->findText("Query Parameter"));
    // The same name passes in the query, where it can be encoded. The key value is still empty,
    // and that does not disable Done.
    EXPECT_TRUE(button(*custom, "Done")->isEnabled());
    EXPECT_TRUE(control<QLabel>(*custom, "queryHint")->isVisibleTo(custom.get()));
    EXPECT_TRUE(custom->grab().save(picturePath("integration-sheet-custom")));
}

TEST_F(IntegrationsViewsTest, TheObsidianVaultComesFromTheFolderPanelAndItsTestWritesNothing)
{
    QTemporaryDir vault;
    ASSERT_TRUE(vault.isValid());
    // With a file already in the vault, one listing proves two things: the test left nothing
    // behind and removed nothing.
    QFile existing(vault.filePath("Note.md"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();
    auto panels = std::make_shared<ChosenFolder>();
    // Both steps come before the click, because the form asks the shared panel at that moment.
    panels->chosen = vault.path();
    FilePanels::setShared(panels);

    std::unique_ptr<Sheet> obsidian = sheet(Provider::obsidian);
    EXPECT_FALSE(button(*obsidian, "Done")->isEnabled()) << "no vault yet";
    EXPECT_FALSE(button(*obsidian, "Test")->isEnabled());
    EXPECT_EQ(control(*obsidian, "Folder")->placeholderText(), "/orvanta");
    control<QPushButton>(*obsidian, "chooseVault")->click();
    // The field shows the separators of the platform, while the record checked at the end holds
    // the path as the panel gave it.
    EXPECT_EQ(control(*obsidian, "Vault")->text(), QDir::toNativeSeparators(vault.path()));
    EXPECT_TRUE(button(*obsidian, "Done")->isEnabled());
    EXPECT_TRUE(obsidian->grab().save(picturePath("integration-sheet-obsidian")));

    button(*obsidian, "Test")->click();
    waitForTest(*obsidian);
    EXPECT_EQ(resultLine(*obsidian)->text(), "Success: Test sent successfully!");
    // Hidden entries are listed too, so a probe file left behind under a dotted name would be
    // found.
    EXPECT_EQ(QDir(vault.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"Note.md"});
    EXPECT_FALSE(settings.obsidian()) << "a test stores nothing";
    QTest::keyClicks(control(*obsidian, "Folder"), "Meetings");
    button(*obsidian, "Done")->click();
    ASSERT_TRUE(settings.obsidian());
    EXPECT_EQ(settings.obsidian()->vault, vault.path());
    EXPECT_EQ(settings.obsidian()->folder, "Meetings");
}

// ---- the Notion form against the loopback server ----

class NotionFormTest : public IntegrationsViewsTest {
protected:
    // Builds a search answer in Notion's shape: the title is a property that holds a list of text
    // pieces, here a single one per page. The whole name is its plain text.
    static QByteArray pagesBody(const QList<NotionPage>& pages)
    {
        QJsonArray results;
        for (const NotionPage& page : pages) {
            results.append(QJsonObject{{"id", page.id}, {"object", "page"},
                {"properties",
                    QJsonObject{{"title",
                        QJsonObject{{"title", QJsonArray{QJsonObject{{"plain_text", page.title}}}}}}}}});
        }
        return QJsonDocument(QJsonObject{{"results", results}}).toJson();
    }
    // The cast is unchecked, so the sheet must have been opened for Notion.
    static NotionFields& form(const Sheet& sheet) { return static_cast<NotionFields&>(content(sheet).form()); }
    // Like waitForTest(), returns at once when nothing is loading, so the edit that starts the
    // load has to come first.
    static void waitForPages(const Sheet& sheet)
    {
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !form(sheet).picker().isLoadingPages(); }));
    }
    // Counts by path, so requests to other addresses do not disturb the number.
    int searches() const
    {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.target == "/v1/search" ? 1 : 0;
        return count;
    }
};

TEST_F(NotionFormTest, ElevenCharactersLoadThePagesAndAPickFillsTheRecord)
{
    server.route("/v1/search", {.body = pagesBody({{"p-1", "Inbox"}, {"p-2", "Meetings"}})});
    std::unique_ptr<Sheet> notion = sheet(Provider::notion);
    EXPECT_EQ(control<QLabel>(*notion, "noPages")->text(), "Enter secret to load pages");
    auto* secret = control(*notion, "Secret");
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    QTest::keyClicks(secret, "ntn_abcdef");
    EXPECT_EQ(server.requestCount(), 0) << "ten characters ask nothing";
    // The eleventh character starts the load, and the header below must carry all eleven.
    QTest::keyClicks(secret, "g");
    waitForPages(*notion);
    ASSERT_EQ(searches(), 1);
    EXPECT_EQ(server.requests().first().method, "POST");
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer ntn_abcdefg");

    auto* pages = control<QComboBox>(*notion, "Parent Page");
    EXPECT_TRUE(pages->isVisibleTo(notion.get()));
    EXPECT_EQ(pages->itemText(0), "Select a page...");
    // The secret alone does not complete the record; a parent page has to be picked as well.
    EXPECT_FALSE(button(*notion, "Done")->isEnabled());
    pages->activated(pages->findText("Meetings"));
    const auto record = [&] { return std::get<NotionConfig>(content(*notion).controller().workingCopy()); };
    EXPECT_EQ(record().parentPageId, "p-2");
    EXPECT_EQ(record().parentPageTitle, std::optional<QString>("Meetings"));
    EXPECT_TRUE(button(*notion, "Done")->isEnabled());
    EXPECT_TRUE(notion->grab().save(picturePath("integration-sheet-notion")));
    // Index 0 is the prompt, not a page. Choosing it takes back the id and the title together, so
    // no title stays behind without its page.
    pages->activated(0);
    EXPECT_EQ(record().parentPageId, QString());
    EXPECT_EQ(record().parentPageTitle, std::nullopt);
    EXPECT_FALSE(button(*notion, "Done")->isEnabled());

    // The link goes to Notion's integrations page.
    control<QToolButton>(*notion, "createIntegration")->click();
    // The link went to the recording openUrl, so no browser was started.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), "https");
    EXPECT_EQ(opened.first().path(), "/profile/integrations");
}

TEST_F(NotionFormTest, AnOlderSecretsSlowAnswerDoesNotReplaceTheNewerList)
{
    LoopbackHttpServer::Route slowOld;
    slowOld.delay = std::chrono::milliseconds(600);
    slowOld.body = pagesBody({{"old", "Old page"}});
    // The first request takes the slow old list. Those after it fall through to the route, which
    // answers with the new list at once.
    server.answerNext(slowOld);
    server.route("/v1/search", {.body = pagesBody({{"new", "New page"}})});
    std::unique_ptr<Sheet> notion = sheet(Provider::notion);
    auto* secret = control(*notion, "Secret");
    paste(secret, "ntn_0123456");
    // The first request has to have taken the slow answer before the secret changes. Otherwise the
    // newer request could be served the old list, and the order under test would be lost.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    // The twelfth character makes a different secret and starts a second load while the first is
    // still waiting.
    QTest::keyClicks(secret, "7");
    waitForPages(*notion);
    ASSERT_EQ(form(*notion).picker().availablePages(), (QList<NotionPage>{{"new", "New page"}}));
    // However long the first answer takes, it never shows.
    TestSupport::waitUntil([&] { return server.closedConnections() >= 2; }, std::chrono::seconds(2));
    // The wait above may end without success. Its limit of two seconds lies well past the 600 ms
    // of the old answer, so that answer has had its chance to replace the list.
    EXPECT_EQ(form(*notion).picker().availablePages(), (QList<NotionPage>{{"new", "New page"}}));
    EXPECT_EQ(std::get<NotionConfig>(content(*notion).controller().workingCopy()).integrationSecret, "ntn_01234567");
}

TEST_F(NotionFormTest, ARefusedSecretShowsNotionsAnswerAndKeepsTheList)
{
    server.route("/v1/search", {.body = pagesBody({{"p-1", "Inbox"}})});
    std::unique_ptr<Sheet> notion = sheet(Provider::notion);
    auto* secret = control(*notion, "Secret");
    paste(secret, "ntn_accepted");
    waitForPages(*notion);
    LoopbackHttpServer::Route refused;
    refused.status = 401;
    refused.body = R"({"object":"error","message":"API token is invalid."})";
    // Queued after the first load has finished, so the refusal goes to the second secret.
    server.answerNext(refused);
    paste(secret, "ntn_acceptedX");
    waitForPages(*notion);
    const QString shown = control<QLabel>(*notion, "pagesError")->text();
    EXPECT_TRUE(shown.startsWith("Failed to load pages: Notion API error: ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("API token is invalid.")) << shown.toStdString();
    EXPECT_EQ(form(*notion).picker().availablePages(), (QList<NotionPage>{{"p-1", "Inbox"}}));
    EXPECT_TRUE(control<QComboBox>(*notion, "Parent Page")->isVisibleTo(notion.get()));

    // A secret cut below eleven characters empties the list and the error.
    retype(secret, "short");
    EXPECT_TRUE(form(*notion).picker().availablePages().isEmpty());
    EXPECT_FALSE(control<QLabel>(*notion, "pagesError")->isVisibleTo(notion.get()));
    EXPECT_TRUE(control<QLabel>(*notion, "noPages")->isVisibleTo(notion.get()));
}

TEST_F(NotionFormTest, ReopeningLoadsOnceAndKeepsTheStoredTitle)
{
    // The stored title differs on purpose from the one the server gives for p-2, so the checks can
    // tell which of them was used.
    settings.setNotion(NotionConfig{"ntn_stored_secret", "p-2", "Renamed since"});
    server.route("/v1/search", {.body = pagesBody({{"p-1", "Inbox"}, {"p-2", "Meetings"}})});
    std::unique_ptr<Sheet> notion = sheet(Provider::notion);
    // The stored secret has 17 characters, so the load begins as the sheet opens, without an edit.
    EXPECT_TRUE(form(*notion).picker().isLoadingPages());
    waitForPages(*notion);
    EXPECT_EQ(searches(), 1) << "opening loads once";
    // The selection is found by page id, and the box shows the title that was just loaded.
    EXPECT_EQ(control<QComboBox>(*notion, "Parent Page")->currentText(), "Meetings");
    button(*notion, "Done")->click();
    ASSERT_TRUE(settings.notion());
    // Loading the list does not rewrite the record, and no page was picked here, so Done saves the
    // title as it was stored.
    EXPECT_EQ(settings.notion()->parentPageTitle, std::optional<QString>("Renamed since"));
    EXPECT_EQ(settings.notion()->integrationSecret, "ntn_stored_secret");
}

} // namespace
