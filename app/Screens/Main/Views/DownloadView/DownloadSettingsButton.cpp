/*
 * Chooses the downloads section through the action handed to the base button, and gives that
 * button a small icon-only look.
 */
#include "Screens/Main/Views/DownloadView/DownloadSettingsButton.h"

#include "Models/Settings/Settings.h"
#include "Views/Styles/Symbols.h"

#include <QPointer>

namespace Views {

// The action holds a guarded pointer: if the settings are gone when it runs, it chooses no page
// instead of reaching freed memory.
DownloadSettingsButton::DownloadSettingsButton(Settings& settings, QWidget* parent)
    : SettingsButton(
          [target = QPointer<Settings>(&settings)] {
              if (target)
                  target->setSection(SettingsSection::downloads);
          },
          parent)
{
    setObjectName(QStringLiteral("DownloadSettingsButton"));
    setText(tr("Download settings"));
    setToolTip(tr("Download settings"));
    setAccessibleName(tr("Download settings"));
    setIcon(Styles::symbolIcon(QStringLiteral("ellipsis"), style()));
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
}

} // namespace Views
