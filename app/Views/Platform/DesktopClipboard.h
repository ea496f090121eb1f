#pragma once

#include "Utilities/LogCollector/Clipboard.h"

#include <QObject>

#include <memory>

namespace Views {

// The desktop's clipboard through QClipboard. Made on the main thread, after
// the application object.
class DesktopClipboard : public Clipboard {
public:
    DesktopClipboard();

    bool setText(const QString& text) override;
    bool setImage(const QImage& image) override;
    bool setEntries(const QList<Entry>& entries) override;
    QList<Entry> snapshot() const override;
    void clear() override;
    QString text() const override;
    quint64 changeCount() const override { return m_changes; }

private:
    // Receives the clipboard's changes; gone with this object.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    quint64 m_changes = 0;
};

} // namespace Views
