#include "Services/Desktop/ApplicationBusName.h"

#include "Utilities/FileSystem/Directories.h"
#include "Utilities/FileSystem/Relocation.h"

namespace ApplicationBusName {

QString forDataFolder(const QString& dataFolder, bool relocated)
{
    const QString base = QStringLiteral("ltd.tamsel.orvanta");
    if (!relocated)
        return base;
    return base + QStringLiteral(".home_") + QString::fromLatin1(Directories::folderDigest(dataFolder).left(8));
}

QString current()
{
    return forDataFolder(Directories::applicationSupport(), Directories::detail::relocatedRoot().has_value());
}

} // namespace ApplicationBusName
