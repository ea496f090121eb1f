#pragma once

#include <QString>

namespace Core {

// `text` with `key`, and every piece of it 8 characters long or longer,
// replaced by "[key]": services echo keys, whole or in part, in their
// answers, and those answers reach messages and logs.
QString redactKey(const QString& text, const QString& key);

} // namespace Core
