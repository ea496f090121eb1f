#pragma once

#include <QString>

// The configuration that tells language-model tools where the local developer interface is and what it
// serves: the "mcpServers" document with its nine read-only resources and the header that authorizes them.
namespace DeveloperAPI::MCPConfig {

// The document for a server on `port`; `token` goes into the Authorization header the clients send. Never
// fails: a document that cannot be written is "{}".
QString generate(quint16 port, const QString& token);

} // namespace DeveloperAPI::MCPConfig
