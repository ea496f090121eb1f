#pragma once

#include "Views/Styles/ButtonStyles.h"

#include <QToolButton>

namespace Styles {

// A pull-down menu drawn as a compact gray button: the menu opens at once
// on a click and no arrow is shown. The look comes from one of the menu
// styles, which ignore the colours and height their callers pass.
class StyledMenuButton : public QToolButton {
    Q_OBJECT
public:
    StyledMenuButton(const QString& text, ButtonStyle style, QWidget* parent = nullptr);

    ButtonLook look() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ButtonStyle m_style;
};

} // namespace Styles
