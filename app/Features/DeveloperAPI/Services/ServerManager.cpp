/*
 * Joins one access token to one server and feeds that server what its routes read. The
 * constructor, setup and setSummaryLookup all go through handOver, which rebuilds the whole
 * context from the stored members. Calls belong on the main thread.
 */
#include "Features/DeveloperAPI/Services/ServerManager.h"

#include "Features/DeveloperAPI/Services/AccessToken.h"
#include "Features/DeveloperAPI/Services/Server.h"
#include "Features/History/Models/Model.h"
#include "Models/Settings/Settings.h"
#include "Utilities/FileSystem/Directories.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcServerManager, "DeveloperAPI.ServerManager")

namespace DeveloperAPI {

ServerManager::ServerManager(const QString& tokenPath, QObject* parent)
    : QObject(parent)
    , m_token(std::make_shared<AccessToken>(tokenPath))
    , m_server(std::make_unique<Server>(m_token))
{
    // Only a start that listens is worth the line; a refused or failed one is logged by the server.
    connect(m_server.get(), &Server::listening, this,
        [](quint16 port) { qCInfo(lcServerManager, "Developer API server started on port %hu", port); });
    handOver();
}

ServerManager::~ServerManager() = default;

ServerManager& ServerManager::shared()
{
    // Held by a plain pointer and never deleted, so no destructor runs on it during static
    // teardown at process exit.
    static ServerManager* manager = new ServerManager(AccessToken::defaultPath());
    return *manager;
}

AccessToken& ServerManager::token() const
{
    return *m_token;
}

void ServerManager::setup(::Settings& settings, History::Model* history)
{
    m_settings = &settings;
    m_history = history;
    // Comes before the start below, because the server reads a context from its next start on.
    handOver();
    if (settings.developer()->isServerEnabled())
        start(quint16(settings.developer()->port()));
}

void ServerManager::setSummaryLookup(SummaryLookup lookup)
{
    m_summaries = std::move(lookup);
    handOver();
}

void ServerManager::handOver()
{
    m_server->setContext({m_settings, m_history, m_summaries, Directories::jobs()});
}

void ServerManager::start(quint16 port)
{
    m_server->start(port);
}

void ServerManager::stop()
{
    m_server->stop();
    qCInfo(lcServerManager, "Developer API server stopped");
}

void ServerManager::regenerateToken()
{
    // The token changes before the connections drop, so a client that reconnects at once already
    // meets the new one.
    m_token->regenerate();
    m_server->dropConnections();
}

} // namespace DeveloperAPI
