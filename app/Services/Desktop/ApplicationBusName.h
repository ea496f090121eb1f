#pragma once

#include <QString>

// The name the running application holds on the session bus, which its
// actions and dictation's actions are offered under and the command line
// calls.
namespace ApplicationBusName {

// The name of the application whose data live in `dataFolder`:
// "ltd.tamsel.orvanta", or with a relocated home one name per home, as each
// home is its own instance.
QString forDataFolder(const QString& dataFolder, bool relocated);
// The same for this process's data folder.
QString current();

} // namespace ApplicationBusName
