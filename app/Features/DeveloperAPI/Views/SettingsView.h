#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace DeveloperAPI {

class ServerManager;
class Settings;

// The "Developer" settings page: the server switch, the server's failure, its address and state, the port,
// the cross-origin switch, the access token, the endpoints with the client configuration, and the request
// log. Keeps no state of its own: it follows the settings and the manager's server as they change, and
// starts, stops and restarts the server itself only when the user flips the switch or submits a port.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(Settings& settings, ServerManager& manager, QWidget* parent = nullptr);

    // The token as the page shows it: its last four digits, the rest hidden.
    static QString maskedToken(const QByteArray& token);

private:
    QWidget* makeServerToggle();
    QWidget* makeErrorBanner();
    QWidget* makeConnectionInfo();
    QWidget* makeServerSettings();
    QWidget* makeEndpoints();
    QWidget* makeLogs();
    void switchFlipped(bool on);
    void portSubmitted();
    void copy(const QString& text);
    void updateEnabledParts();
    void updateServerState();
    void updateAddress();
    void updateToken();
    void updateLog();

    Settings& m_settings;
    ServerManager& m_manager;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QWidget* m_enabledParts = nullptr;
    QLabel* m_statusDot = nullptr;
    QLabel* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    QLabel* m_token = nullptr;
    QToolButton* m_copyLog = nullptr;
    QToolButton* m_clearLog = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QWidget* m_emptyLog = nullptr;
};

} // namespace DeveloperAPI
