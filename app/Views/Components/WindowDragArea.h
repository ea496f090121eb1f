#pragma once

#include <QWidget>

#include <functional>

class QWindow;

// An area that moves its window when the user drags on it, for windows
// without a title bar. The window manager does the moving.
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    // Asks the window system to move `window` with the pointer; false when
    // it cannot.
    using SystemMove = std::function<bool(QWindow* window)>;

    explicit WindowDragArea(QWidget* parent = nullptr, SystemMove systemMove = {});

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    SystemMove m_systemMove;
};
