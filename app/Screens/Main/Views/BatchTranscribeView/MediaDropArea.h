#pragma once

#include <QWidget>

class AlertOverlay;
class DropZoneOverlay;
class QGraphicsBlurEffect;
class QMimeData;
class QPropertyAnimation;

namespace Model {
class Alert;
}

// The drop target of a media list sheet: its body, blurred while a drag
// hovers with the drop-zone highlight over it, and the sheet's own alert
// banner on top. A drop is handed on whole; the owner loads its items.
class MediaDropArea : public QWidget {
    Q_OBJECT
public:
    static constexpr double blurRadius = 10;

    // Takes `body` as a child.
    MediaDropArea(QWidget* body, Model::Alert& alert, QWidget* parent = nullptr);

    bool isDragTargeted() const { return m_targeted; }
    QWidget* body() const { return m_body; }
    DropZoneOverlay* dropZone() const { return m_dropZone; }
    AlertOverlay* alertOverlay() const { return m_alertOverlay; }
    // The blur on the body now (animated towards 0 or `blurRadius`).
    double currentBlurRadius() const;

Q_SIGNALS:
    void dropped(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDragTargeted(bool targeted);

    QWidget* m_body;
    QGraphicsBlurEffect* m_blur;
    QPropertyAnimation* m_blurAnimation;
    DropZoneOverlay* m_dropZone;
    AlertOverlay* m_alertOverlay;
    bool m_targeted = false;
};
