#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace Prompts {

// Which feature a prompt serves.
enum class Scope {
    summarization,
    dictation,
};

// "summarization" or "dictation", as stored and as the seeding keys name it.
QString rawValue(Scope scope);

// The scope of exactly that text (letter case counts), or none.
std::optional<Scope> scopeFromRawValue(const QString& text);

// Every scope, summarization first.
QList<Scope> allScopes();

} // namespace Prompts

Q_DECLARE_METATYPE(Prompts::Scope)
