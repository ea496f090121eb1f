/*
 * A button that runs the action it was given on each click and follows the plug-in activity's
 * status to decide whether it can be pressed.
 */
#include "Screens/Main/Views/DownloadView/StartDownloadButton.h"

#include "Views/Styles/ButtonStyles.h"

#include "Quillon/Activity.h"

namespace Views {

StartDownloadButton::StartDownloadButton(Quillon::Activity& activity, std::function<void()> action, QWidget* parent)
    : Styles::StyledButton(tr("Start"),
          Styles::CustomGrayButtonStyle{Styles::paint(Styles::PlatformColor::systemBlue), std::nullopt, std::nullopt},
          parent)
    , m_activity(&activity)
{
    setObjectName(QStringLiteral("StartDownloadButton"));
    setAccessibleName(tr("Start"));
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    connect(&activity, &Quillon::Activity::statusChanged, this, &StartDownloadButton::follow);
    follow();
}

void StartDownloadButton::follow()
{
    // The pointer is null once the activity is destroyed; the button then stays enabled.
    setEnabled(!m_activity || m_activity->status().kind() != Quillon::Status::Kind::Paused);
}

} // namespace Views
