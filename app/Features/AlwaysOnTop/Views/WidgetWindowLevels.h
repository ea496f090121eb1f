#pragma once

#include "Features/AlwaysOnTop/Services/Service.h"

#include <QObject>

class QWidget;

namespace AlwaysOnTop {

// Window levels over the application's top-level widgets: the stays-on-top
// hint on every window but popups, tool tips and windows that keep their
// own level. A visible window is shown
// again where it was; a window shown later gets the hint when it appears.
class WidgetWindowLevels final : public QObject, public WindowLevels {
    Q_OBJECT

public:
    explicit WidgetWindowLevels(QObject* parent = nullptr);
    ~WidgetWindowLevels() override;

    void apply(bool alwaysOnTop) override;

    static bool isManaged(const QWidget* widget);
    // Leaves `window` at the level it chose itself (a floating panel that is
    // always above the others, whatever the setting says).
    static void keepOwnLevel(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update(QWidget* window);

    bool m_alwaysOnTop = false;
    bool m_applied = false;
};

} // namespace AlwaysOnTop
