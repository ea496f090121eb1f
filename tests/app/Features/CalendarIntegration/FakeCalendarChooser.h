#pragma once

#include "Utilities/FileSystem/FilePanels.h"

#include <QList>
#include <QUrl>

#include <optional>

// An open panel that answers with the path the test chose, or as if
// cancelled, and remembers what it was asked.
class FakeCalendarChooser final : public FilePanels {
public:
    std::optional<QUrl> runSavePanel(const SaveOptions&) override { return std::nullopt; }
    std::optional<QUrl> runOpenPanel(const OpenOptions& options) override
    {
        asked.append(options);
        if (!choice)
            return std::nullopt;
        return QUrl::fromLocalFile(*choice);
    }

    std::optional<QString> choice;
    QList<OpenOptions> asked;
};
