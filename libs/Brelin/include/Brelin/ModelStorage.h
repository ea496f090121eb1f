#pragma once

#include "Core/Error.h"

#include <QString>

namespace Brelin {

// The one place that knows where speech-model files live: the folder
// "Sonari" inside the application's support folder, which the application
// hands over at start-up. Nothing is cached: every use resolves the folder
// again and creates it when missing. Safe from any thread.
//
// File names are single names inside that folder; a name that would reach
// elsewhere ("", ".", "..", or one holding "/") is refused.
namespace ModelStorage {

class Error : public Core::Error {
public:
    using Core::Error::Error;
};

// The folder that holds "Sonari". Until it is set, the models folder cannot
// be had and every operation below fails (or answers false).
void setApplicationSupportDirectory(const QString& path);
QString applicationSupportDirectory();

// The models folder, created with its parents when missing. Throws `Error`
// when no support folder is set or the folder cannot be created.
QString modelsDirectory();

// The models folder with `filename` appended. Throws as `modelsDirectory`
// and for a name that is not a single plain name.
QString path(const QString& filename);

// Something (a file or a folder) is at that name; false when the folder
// cannot be had or the name is refused. Never throws.
bool exists(const QString& filename);

// Removes the item at that name; nothing when there is none. Throws when the
// folder cannot be had, the name is refused or the removal fails.
void remove(const QString& filename);

// True for a name that stays inside the folder.
bool isPlainFileName(const QString& filename);

} // namespace ModelStorage

} // namespace Brelin
