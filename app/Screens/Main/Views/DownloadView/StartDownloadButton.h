#pragma once

#include "Views/Styles/StyledButton.h"

#include <QPointer>

#include <functional>

namespace Quillon {
class Activity;
}

namespace Views {

// "Start" in the gray button style with the accent tint; disabled while the
// plug-in activity is paused between stages.
class StartDownloadButton : public Styles::StyledButton {
    Q_OBJECT
public:
    StartDownloadButton(Quillon::Activity& activity, std::function<void()> action, QWidget* parent = nullptr);

private:
    void follow();

    QPointer<Quillon::Activity> m_activity;
};

} // namespace Views
