#pragma once

#include <QByteArray>
#include <QString>

// The application's fixed folders, as absolute local paths. Each is worked
// out again at every read; "models", "PlugIns" and "jobs" are created (with
// their parents) at every read, the support and recordings folders never.
// A folder the application cannot do without ends the process through die().
//
// Where they live:
//
//   folder              default                           ORVANTA_HOME set
//   applicationSupport  $XDG_DATA_HOME/Orvanta            $ORVANTA_HOME/data
//   models, PlugIns     applicationSupport/<name>         (same rule)
//   jobs                applicationSupport/jobs           (same rule)
//   recordings          $XDG_MUSIC_DIR                    $ORVANTA_HOME/Music
//                       (the recordings themselves go to its "Orvanta" folder)
//   config              $XDG_CONFIG_HOME/Orvanta          $ORVANTA_HOME/config
//   cache               $XDG_CACHE_HOME/Orvanta           $ORVANTA_HOME/cache
//
// The application's data folder serves twice: as the home folder that holds
// "jobs" and as the support folder that holds "models", "PlugIns" and the
// prompt and summary stores.
namespace Directories {

// The application's data folder. Not created here.
QString applicationSupport();

// Speaker-diarization model files.
QString models();

// The video-download plug-in.
QString plugIns();

// The root folder of every job directory.
QString jobs();

// The default recordings folder: the user's music folder (recordings go to a
// folder named after the application inside it); a symbolic link at the
// music folder's place is followed to its target. Not created here.
QString recordings();

// Settings. Created when read.
QString config();

// The application's own cache (its log files live here). Created when read.
QString cache();

// The hex SHA-256 of `dataFolder`'s absolute path: what tells the running
// instance of one data folder from that of another.
QByteArray folderDigest(const QString& dataFolder);

} // namespace Directories
