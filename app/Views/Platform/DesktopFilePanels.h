#pragma once

#include "Utilities/FileSystem/FilePanels.h"

#include <QStringList>

namespace Views {

// Open and save panels as Qt's own file dialog, the same on every desktop.
// A folder whose type is among the allowed ones (the transcript document
// package) is taken as the chosen file when the user opens it, as the panel
// would otherwise only step into it.
class DesktopFilePanels : public FilePanels {
public:
    std::optional<QUrl> runSavePanel(const SaveOptions& options) override;
    std::optional<QUrl> runOpenPanel(const OpenOptions& options) override;
    QList<QUrl> runOpenPanelForItems(const OpenOptions& options) override;

    // The name filter offered for `types` ("Name (*.a *.b)"); empty for any type.
    static QStringList nameFilters(const QList<UTType>& types);
};

} // namespace Views
