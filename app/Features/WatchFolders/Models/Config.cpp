#include "Features/WatchFolders/Models/Config.h"

#include "Models/Settings/WatchFolders/Settings.h"

namespace WatchFolders {

Config Config::snapshot(const Settings& settings)
{
    Config config;
    config.isEnabled = settings.isEnabled();
    config.exportFormat = settings.exportFormat();
    config.exportType = settings.exportType();
    config.skipExport = settings.skipExport();
    config.addToHistory = settings.addToHistory();
    config.debounceDelay = settings.debounceDelay();
    config.watchedFolders = settings.folders();
    return config;
}

QList<WatchedFolder> Config::activeFolders() const
{
    QList<WatchedFolder> active;
    if (!isEnabled)
        return active;
    for (const WatchedFolder& folder : watchedFolders) {
        if (folder.isActive)
            active.append(folder);
    }
    return active;
}

} // namespace WatchFolders
