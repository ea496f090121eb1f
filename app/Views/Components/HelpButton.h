#pragma once

#include <QToolButton>

#include <functional>

// The small round "?" button that opens help; runs its action once per
// click.
class HelpButton : public QToolButton {
    Q_OBJECT
public:
    explicit HelpButton(std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_action;
};
