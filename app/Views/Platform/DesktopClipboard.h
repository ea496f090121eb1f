#pragma once

#include "Utilities/LogCollector/Clipboard.h"

namespace Views {

// The desktop's clipboard through QClipboard.
class DesktopClipboard : public Clipboard {
public:
    bool setText(const QString& text) override;
    bool setImage(const QImage& image) override;
    bool setEntries(const QList<Entry>& entries) override;
};

} // namespace Views
