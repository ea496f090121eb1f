#pragma once

#include "Features/Prompts/Models/PromptColor.h"

#include <QIcon>
#include <QWidget>

class QPainter;

namespace Prompts {

// A prompt's icon, the one way it is drawn: the symbol at 0.7 times `size`
// in the colour, centred on a rounded tile of `backgroundSize` filled with
// the colour at 15 % opacity. A name the symbol table cannot draw leaves
// the tile empty.
class PromptIconView : public QWidget {
    Q_OBJECT
public:
    PromptIconView(const QString& icon, PromptColor color, double size, double backgroundSize,
        QWidget* parent = nullptr);

    void setIcon(const QString& icon);
    void setColor(PromptColor color);
    const QString& icon() const { return m_icon; }
    PromptColor color() const { return m_color; }

    QSize sizeHint() const override;

    // Draws into `tile`, a square.
    static void paint(QPainter* painter, const QRectF& tile, const QString& icon, const QColor& color, double size,
        const QStyle* style);
    // The same picture for menus and buttons.
    static QIcon makeIcon(const QString& icon, PromptColor color, double size, double backgroundSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    PromptColor m_color;
    double m_size;
    double m_backgroundSize;
};

} // namespace Prompts
