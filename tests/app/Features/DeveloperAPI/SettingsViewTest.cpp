// The "Developer" settings page offscreen, over a manager that records what the page asks of it.

#include "Features/DeveloperAPI/Views/SettingsView.h"

#include "Models/Settings/DeveloperAPI/Settings.h"
#include "Features/DeveloperAPI/Services/AccessToken.h"
#include "Features/DeveloperAPI/Services/Server.h"
#include "Features/DeveloperAPI/Services/ServerManager.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/LogCollector/Clipboard.h"

#include "TestSupport/WaitUntil.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace DeveloperAPI;

namespace {

class RecordingClipboard final : public Clipboard {
public:
    bool setText(const QString& text) override
    {
        texts.append(text);
        return true;
    }
    QStringList texts;
};

// Records the switch's starts and stops instead of listening.
class FakeManager final : public ServerManager {
public:
    using ServerManager::ServerManager;
    void start(quint16 port) override { calls.append(QStringLiteral("start %1").arg(port)); }
    void stop() override { calls.append(QStringLiteral("stop")); }
    QStringList calls;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class DeveloperPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clipboard::setShared(m_clipboard);
        m_manager = std::make_unique<FakeManager>(m_dir.filePath(QStringLiteral("token")));
        m_view = std::make_unique<SettingsView>(m_settings, *m_manager);
        m_view->resize(640, 900);
        m_view->show();
    }
    void TearDown() override
    {
        m_view.reset();
        m_manager.reset();
        Clipboard::setShared(nullptr);
    }

    template <typename T> T* named(const char* name) const
    {
        TestSupport::processPendingEvents();
        return m_view->findChild<T*>(QString::fromLatin1(name));
    }
    bool shown(const char* name) const
    {
        QWidget* widget = named<QWidget>(name);
        return widget && widget->isVisibleTo(m_view.get());
    }
    void click(const char* name) { named<QToolButton>(name)->click(); }
    void submitPort(const QString& text)
    {
        QLineEdit* field = named<QLineEdit>("portField");
        field->selectAll();
        field->del();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QTemporaryDir m_dir;
    std::shared_ptr<RecordingClipboard> m_clipboard = std::make_shared<RecordingClipboard>();
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    DeveloperAPI::Settings m_settings{*m_store};
    std::unique_ptr<FakeManager> m_manager;
    std::unique_ptr<SettingsView> m_view;
};

TEST_F(DeveloperPage, TheSwitchDrivesTheManagerAndShowsTheParts)
{
    EXPECT_FALSE(shown("serverAddress"));
    EXPECT_FALSE(shown("errorBanner"));
    named<QCheckBox>("serverSwitch")->click();
    EXPECT_TRUE(m_settings.isServerEnabled());
    EXPECT_EQ(m_manager->calls, QStringList{QStringLiteral("start 52778")});
    EXPECT_TRUE(shown("serverAddress"));
    EXPECT_EQ(named<QLabel>("serverAddress")->text(), QStringLiteral("http://127.0.0.1:52778"));
    named<QCheckBox>("serverSwitch")->click();
    EXPECT_EQ(m_manager->calls, (QStringList{QStringLiteral("start 52778"), QStringLiteral("stop")}));
    EXPECT_FALSE(shown("serverAddress"));
    // A change made elsewhere is followed, not acted on.
    m_settings.setIsServerEnabled(true);
    EXPECT_TRUE(shown("serverAddress"));
    EXPECT_EQ(m_manager->calls.size(), 2);
}

TEST_F(DeveloperPage, BannerAndDotFollowTheServer)
{
    m_settings.setIsServerEnabled(true);
    Server& server = m_manager->server();
    EXPECT_EQ(named<QLabel>("statusBadge")->toolTip(), QStringLiteral("Server stopped"));
    server.setRunning(true);
    EXPECT_EQ(named<QLabel>("statusBadge")->toolTip(), QStringLiteral("Server is running"));
    server.setRunning(false);
    server.setLastError(QStringLiteral("The address is already in use"));
    EXPECT_TRUE(shown("errorBanner"));
    EXPECT_EQ(named<QLabel>("errorText")->text(), QStringLiteral("The address is already in use"));
    // It stays after the switch goes off, until a start clears it.
    m_settings.setIsServerEnabled(false);
    EXPECT_TRUE(shown("errorBanner"));
    server.setLastError(std::nullopt);
    EXPECT_FALSE(shown("errorBanner"));
}

TEST_F(DeveloperPage, ThePortFieldTakesOnlyUsablePortsAndMovesARunningServer)
{
    m_settings.setIsServerEnabled(true);
    for (const QString& refused : {QStringLiteral("0"), QStringLiteral("70000")}) {
        submitPort(refused);
        EXPECT_EQ(m_settings.port(), 52778) << refused.toStdString();
    }
    submitPort(QStringLiteral("8080"));
    EXPECT_EQ(m_settings.port(), 8080);
    EXPECT_EQ(named<QLabel>("serverAddress")->text(), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_FALSE(m_manager->server().isRunning());

    // Running: Return restarts the server itself on the new port.
    const quint16 first = freePort();
    m_manager->server().start(first);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_manager->server().isRunning(); }));
    const quint16 second = freePort();
    submitPort(QString::number(second));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_manager->server().isRunning(); }));
    EXPECT_EQ(m_manager->server().port(), second);
    EXPECT_EQ(named<QLineEdit>("portField")->text(), QString::number(second));
    m_manager->server().stop();
}

TEST_F(DeveloperPage, CopiesTheAddressTheConfigurationAndTheToken)
{
    m_settings.setIsServerEnabled(true);
    m_settings.setPort(4321);
    click("copyURL");
    click("copyMCPConfig");
    click("copyToken");
    ASSERT_EQ(m_clipboard->texts.size(), 3);
    EXPECT_EQ(m_clipboard->texts[0], QStringLiteral("http://127.0.0.1:4321"));
    const QByteArray token = m_manager->token().value();
    EXPECT_TRUE(m_clipboard->texts[1].contains(QStringLiteral("127.0.0.1:4321")));
    EXPECT_TRUE(m_clipboard->texts[1].contains(QString::fromLatin1(token)));
    EXPECT_EQ(m_clipboard->texts[2], QString::fromLatin1(token));
    // Shown masked; Regenerate replaces it.
    EXPECT_FALSE(named<QLabel>("maskedToken")->text().contains(QString::fromLatin1(token.left(8))));
    EXPECT_TRUE(named<QLabel>("maskedToken")->text().endsWith(QString::fromLatin1(token.right(4))));
    click("regenerateToken");
    EXPECT_NE(m_manager->token().value(), token);
}

TEST_F(DeveloperPage, TheLogShowsRequestsOldestFirstAndClears)
{
    m_settings.setIsServerEnabled(true);
    EXPECT_TRUE(shown("emptyLog"));
    EXPECT_FALSE(shown("copyLog"));
    EXPECT_FALSE(shown("clearLog"));
    RequestLog& log = m_manager->server().requestLog();
    for (int i = 0; i < 30; ++i)
        log.append(QStringLiteral("GET"), QStringLiteral("/api/v1/r%1").arg(i), 200);
    EXPECT_FALSE(shown("emptyLog"));
    QPlainTextEdit* area = named<QPlainTextEdit>("logArea");
    EXPECT_TRUE(area->isReadOnly());
    EXPECT_EQ(area->toPlainText(), RequestLog::logText(log.entries()));
    EXPECT_TRUE(area->toPlainText().startsWith(RequestLog::logText(log.entries().mid(0, 1))));
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    click("copyLog");
    EXPECT_EQ(m_clipboard->texts.value(0), RequestLog::logText(log.entries()));
    m_view->grab().save(QStringLiteral(SCREENS_DIR "/developer-page.png"));
    click("clearLog");
    EXPECT_TRUE(log.entries().isEmpty());
    EXPECT_TRUE(shown("emptyLog"));
    EXPECT_FALSE(shown("clearLog"));
}

TEST_F(DeveloperPage, ListsTheNineEndpoints)
{
    m_settings.setIsServerEnabled(true);
    QStringList paths;
    for (QWidget* row : m_view->findChildren<QWidget*>(QStringLiteral("endpointRow"))) {
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        paths.append(labels.value(1)->text());
        EXPECT_EQ(labels.value(0)->text(), QStringLiteral("GET"));
    }
    EXPECT_EQ(paths.size(), 9);
    EXPECT_EQ(paths.first(), QStringLiteral("/api/v1/status"));
    EXPECT_EQ(paths.last(), QStringLiteral("/api/v1/transcriptions/:id/summary"));
}

} // namespace
