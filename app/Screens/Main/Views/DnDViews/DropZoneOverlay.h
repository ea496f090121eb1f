#pragma once

#include "Screens/Main/Views/DnDViews/HostOverlay.h"

#include <QRectF>

class QLabel;

// Dims its host and draws a dashed frame with "Drop file to transcribe"
// while something is dragged over the host's drop target. The host tracks
// the drag and says when to show it; the drop still goes to the host.
class DropZoneOverlay : public HostOverlay {
    Q_OBJECT
public:
    static constexpr double frameInset = 20;

    explicit DropZoneOverlay(QWidget* host);

    bool isShown() const { return m_shown; }
    void setShown(bool shown);

    // The dashed frame inside an overlay of `size`.
    static QRectF frameRect(const QSizeF& size);

    QLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_shown = false;
    QLabel* m_label;
};
