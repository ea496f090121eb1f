#pragma once

#include "Utilities/Handlers/Handlers.h"

#include <QWidget>

#include <functional>

class AlertOverlay;
class DropZoneOverlay;
class QGraphicsBlurEffect;
class QPropertyAnimation;

namespace Model {
class Alert;
}

namespace Views {

// A drop target of the main window around one layout (the landing page or
// the job view): while a drag hovers it blurs its content and shows the
// drop zone in place of a visible alert, and it hands the drop's items on.
// Its overlays stay sharp above the blur.
class DropDecoration : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal blurRadius = 10;

    using DropHandler = std::function<bool(const QList<Handlers::ItemProvider>&)>;

    DropDecoration(Model::Alert& alert, DropHandler onDrop, QWidget* parent = nullptr);

    // The layout inside; the decoration keeps it and deletes the one before.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    bool isDragTargeted() const { return m_targeted; }
    void setDragTargeted(bool targeted);
    // Off while the mix sheet is up: neither drop zone nor alert then.
    void setOverlayShown(bool shown);

    DropZoneOverlay* dropZone() const { return m_dropZone; }
    AlertOverlay* alertOverlay() const { return m_alert; }
    // The blur on the content now.
    qreal contentBlur() const;

Q_SIGNALS:
    void dragTargetedChanged(bool targeted);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void followOverlay();

    DropHandler m_onDrop;
    QWidget* m_content = nullptr;
    QGraphicsBlurEffect* m_blur = nullptr;
    QPropertyAnimation* m_blurAnimation = nullptr;
    DropZoneOverlay* m_dropZone;
    AlertOverlay* m_alert;
    bool m_targeted = false;
    bool m_overlayShown = true;
};

} // namespace Views
