#pragma once

#include "Views/Styles/ButtonPainter.h"
#include "Views/Styles/ButtonStyles.h"

#include <QAbstractButton>

class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace Styles {

// A button drawn in one of the application's styles. It follows its
// palette's appearance, shows the press scale (with a springy overshoot
// where the style asks for one) and, for the main window's tiles, lifts
// with a shadow while the pointer is over it.
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit StyledButton(ButtonStyle style, QWidget* parent = nullptr);
    StyledButton(const QString& text, ButtonStyle style, QWidget* parent = nullptr);
    ~StyledButton() override;

    const ButtonStyle& buttonStyle() const { return m_style; }
    void setButtonStyle(ButtonStyle style);

    // Drawn at this opacity on top of the style's own (a busy control).
    void setContentOpacity(double opacity);

    // The look for the button's state now.
    ButtonLook look() const;
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyStyle();
    void setHovered(bool hovered);
    void followPressed();
    void applyHoverProgress(double progress);
    double liftRoom() const;

    ButtonStyle m_style;
    bool m_hovered = false;
    double m_scale = 1;
    double m_contentOpacity = 1;
    double m_hoverProgress = 0;
    QVariantAnimation* m_scaleAnimation;
    QVariantAnimation* m_hoverAnimation;
    QGraphicsDropShadowEffect* m_shadow = nullptr;
};

} // namespace Styles
