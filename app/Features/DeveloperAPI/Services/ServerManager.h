#pragma once

#include "Features/DeveloperAPI/Services/Handlers.h"

#include <QObject>

#include <memory>

class Settings;

namespace History {
class Model;
}

namespace DeveloperAPI {

class AccessToken;
class Server;

// Owns the one developer server of the process and starts it where the application and the settings page
// ask. Main thread.
class ServerManager : public QObject {
    Q_OBJECT

public:
    // A manager over its own server and the token kept in `tokenPath`.
    explicit ServerManager(const QString& tokenPath, QObject* parent = nullptr);
    ~ServerManager() override;

    // Made on first use, with the token in the application's data folder.
    static ServerManager& shared();

    Server& server() const { return *m_server; }
    AccessToken& token() const;

    // Hands the settings and the history to the routes and starts the server on the stored port when the
    // setting is on. The application calls it once the main window shows.
    void setup(::Settings& settings, History::Model* history);
    // Where the summary route reads cached summaries; none until the summaries feature installs its own.
    void setSummaryLookup(SummaryLookup lookup);

    virtual void start(quint16 port);
    virtual void stop();

    // A new token; connections opened with the old one are closed.
    void regenerateToken();

private:
    void handOver();

    std::shared_ptr<AccessToken> m_token;
    std::unique_ptr<Server> m_server;
    QPointer<::Settings> m_settings;
    QPointer<History::Model> m_history;
    SummaryLookup m_summaries;
};

} // namespace DeveloperAPI
