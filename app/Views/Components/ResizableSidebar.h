#pragma once

#include <QWidget>

#include <optional>

class SettingsStore;

// A trailing side panel whose width the user drags at its leading edge. The
// width lives in the settings store under one key shared by every sidebar,
// so resizing one resizes them all.
class ResizableSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr double defaultWidth = 280;
    static constexpr double minWidth = 220;
    static constexpr double maxWidth = 500;
    static constexpr int handleWidth = 6;
    static QString widthKey();

    // Takes `content` as a child.
    explicit ResizableSidebar(QWidget* content, SettingsStore& store, QWidget* parent = nullptr);
    explicit ResizableSidebar(QWidget* content, QWidget* parent = nullptr);

    // The stored width, drawn as stored even outside the drag limits.
    double storedWidth() const;
    // The strip on the leading edge that takes the drag.
    QWidget* handle() const { return m_handle; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followStoredWidth();
    void placeHandle();

    SettingsStore& m_store;
    QWidget* m_handle;
    std::optional<double> m_pressX;
    std::optional<double> m_dragStartWidth;
};
