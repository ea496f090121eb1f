#pragma once

#include <QWidget>

namespace Model {
class Main;
}

namespace Views {

// The detached video player: a frameless black window, 642 by 362 at first
// and never smaller than 320 by 240, moved by dragging it and resized at
// its edges. It shows the player's video while there is one ready, else
// "No video available".
class DetachedVideoWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int edge = 6;

    explicit DetachedVideoWindow(Model::Main& model, QWidget* parent = nullptr);

    bool showsVideo() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void follow();
    Qt::Edges edgesAt(const QPoint& position) const;

    Model::Main& m_model;
    QWidget* m_video = nullptr;
    QWidget* m_placeholder = nullptr;
};

} // namespace Views
