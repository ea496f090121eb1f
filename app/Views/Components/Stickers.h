#pragma once

#include <QLabel>

// Small badges that mark things in the interface: their text upper-cased on
// a rounded fill, never truncated or stretched.
class Sticker : public QLabel {
    Q_OBJECT
public:
    enum class Kind { newFeature, modelType };

    Sticker(Kind kind, const QString& text, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    // Follows the appearance of the palette.
    QColor textColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
};

namespace Stickers {

// White on blue, with the tooltip "New feature".
Sticker* New(const QString& text, QWidget* parent = nullptr);
// The secondary colour on a faint fill of it.
Sticker* ModelType(const QString& text, QWidget* parent = nullptr);

} // namespace Stickers
