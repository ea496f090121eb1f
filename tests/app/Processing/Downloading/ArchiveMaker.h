#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace PluginFixtures {

// One entry of a hand-made ZIP archive: a folder when `name` ends in "/".
struct ArchiveEntry {
    QString name;
    QByteArray data;
    bool link = false; // a symbolic link whose target is `data`
};

// The archive of `entries`, in order, names taken as given; empty when
// libzip refuses.
QByteArray zipOf(const QList<ArchiveEntry>& entries);

} // namespace PluginFixtures
