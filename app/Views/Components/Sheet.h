#pragma once

#include <QAbstractButton>
#include <QDialog>

#include <optional>

class QLabel;

// The round red close control of a sheet's title bar; shows its cross only
// while the pointer is over it.
class SheetDismissButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SheetDismissButton(QWidget* parent = nullptr);

    bool isHovered() const { return m_hover; }
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_hover = false;
};

// A sheet's title bar, 50 pixels high: the close control when the sheet can
// be dismissed, the title when there is one, then the sheet's own controls
// at the trailing end.
class Toolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 50;

    // Takes `content` (may be null) as a child.
    Toolbar(QWidget* content, bool dismissable, const std::optional<QString>& title, QWidget* parent = nullptr);

    SheetDismissButton* dismissButton() const { return m_dismiss; }
    QLabel* titleLabel() const { return m_title; }

Q_SIGNALS:
    void dismissRequested();

private:
    SheetDismissButton* m_dismiss = nullptr;
    QLabel* m_title = nullptr;
};

// The frame of every sheet and small dialog: a frameless window-modal dialog
// centred on its parent (also as it grows or shrinks), with the title bar, a separator and the content
// below. Escape closes it only when it is dismissable.
class Sheet : public QDialog {
    Q_OBJECT
public:
    // Takes `content` and `toolbar` (either may be null) as children.
    Sheet(QWidget* content, QWidget* toolbar, bool dismissable, const std::optional<QString>& title, QWidget* parent);

    bool isDismissable() const { return m_dismissable; }
    Toolbar* toolbar() const { return m_toolbar; }
    // The height of the host window's header that the sheet leaves in sight:
    // it lies no higher than `top` pixels below the window's top edge.
    void setUncoveredTop(int top);
    int uncoveredTop() const { return m_uncoveredTop; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void centreOnHost();
    // Taller when the content needs more height than the sheet has.
    void growToContent();

    bool m_dismissable;
    Toolbar* m_toolbar;
    int m_uncoveredTop = 0;
};
