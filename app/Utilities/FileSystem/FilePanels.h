#pragma once

#include "Utilities/FileSystem/UTType.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// The standard open and save panels. The views layer installs the desktop's
// panels at start-up; until then (and in headless runs) every panel answers
// as if the user cancelled it.
class FilePanels {
public:
    struct SaveOptions {
        QString suggestedName;
        QList<UTType> allowedTypes; // empty: any type
        QString message;
        bool canCreateDirectories = true;
        QString directory; // where the panel starts; empty: the panel's own choice
    };

    struct OpenOptions {
        QList<UTType> allowedTypes; // empty: any type
        bool allowsMultipleSelection = false;
        bool canChooseDirectories = false;
        QString message; // the panel's title; empty: the panel's own
        QString prompt; // the confirm button's text; empty: the panel's own
    };

    virtual ~FilePanels() = default;

    // Both run modally on the main thread; nothing when the user cancels.
    virtual std::optional<QUrl> runSavePanel(const SaveOptions& options) = 0;
    virtual std::optional<QUrl> runOpenPanel(const OpenOptions& options) = 0;
    // Every chosen item of a panel that allows several; empty when the user
    // cancels or chose nothing. Panels that choose one item answer with it.
    virtual QList<QUrl> runOpenPanelForItems(const OpenOptions& options);

    static std::shared_ptr<FilePanels> shared();
    // Installs `panels` as the shared ones; nullptr restores the headless ones.
    static void setShared(std::shared_ptr<FilePanels> panels);
};
