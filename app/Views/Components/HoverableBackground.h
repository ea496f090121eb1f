#pragma once

#include <QColor>
#include <QObject>

class QWidget;

// The hover highlight of small buttons: a rounded rectangle behind the
// widget, filled while the pointer is over it and clear otherwise, drawn
// without animation. It lives as a child of the widget it highlights.
class HoverableBackground : public QObject {
    Q_OBJECT

public:
    HoverableBackground(QWidget* target, double cornerRadius, QColor backgroundColor);

    bool isHovering() const { return m_isHovering; }
    double cornerRadius() const { return m_cornerRadius; }
    const QColor& backgroundColor() const { return m_backgroundColor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool hovering);

    QWidget* m_target;
    bool m_isHovering = false;
    double m_cornerRadius;
    QColor m_backgroundColor;
};

// Gives `target` the hover highlight and answers it.
HoverableBackground* hoverBackgroundEffect(QWidget* target, double cornerRadius, const QColor& backgroundColor);
