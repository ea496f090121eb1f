#pragma once

#include <QLabel>

// White plain text in the title-2 size on a rounded dark plate, as the busy
// and drop-zone overlays show their words.
class CaptionLabel : public QLabel {
public:
    explicit CaptionLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
