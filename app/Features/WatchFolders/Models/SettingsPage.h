#pragma once

#include "Features/WatchFolders/Models/Status.h"
#include "Models/Settings/WatchFolders/WatchedFolder.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace WatchFolders {

class Settings;
class State;

// What the watch-folders settings page shows and does, without the widgets.
namespace SettingsPage {

// One sub-menu of the format menu.
struct FormatGroup {
    QString title;
    QString exportType;
    QStringList formats; // export format raw values
};

// "Plain", "Segments" and "Subtitles", in this order.
const QList<FormatGroup>& formatGroups();
// The stored type in title case, then " (.<format>)": "Segments (.txt)".
QString menuLabel(const QString& exportType, const QString& exportFormat);
// "." and the format.
QString itemLabel(const QString& format);
// Stores the format, its group's type and "do not skip the export".
void chooseFormat(Settings& settings, const FormatGroup& group, const QString& format);

// The file in work, else the queue's length, else "Watch Folders Active".
QString statusTitle(const State& state);
// "<n> more" for the files still queued.
QString statusDetail(const State& state);
// Empties the queue and forgets the file in work; the transcription under
// way goes on to its end.
void stopProcessing(State& state);

// How a folder's row shows its health.
struct RowLook {
    enum class Tint { accent, secondary, warning };
    QString symbol; // an icon name of the shared table
    Tint tint;
    QString tooltip; // empty: none
};
RowLook rowLook(Status status, bool isActive);

// A folder's name and path: of where its bookmark leads, else of its stored
// address.
struct RowText {
    QString name;
    QString path;
};
RowText rowText(const WatchedFolder& folder);

} // namespace SettingsPage

} // namespace WatchFolders
