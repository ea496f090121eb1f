#include "Views/Platform/PlatformServices.h"

#include "Views/Platform/AccessibleComboBox.h"
#include "Views/Platform/DesktopClipboard.h"
#include "Views/Platform/DesktopFilePanels.h"
#include "Views/Platform/MessageBoxAlertPresenter.h"
#include "Views/Platform/MessageBoxTitles.h"
#include "Views/Platform/X11GlobalShortcuts.h"
#include "Views/Platform/XInputKeyMonitor.h"
#include "Views/Platform/XTestKeyPresser.h"

#include "Services/Desktop/DesktopSession.h"
#include "Services/Desktop/PortalGlobalShortcuts.h"

#include <QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcPlatform, "Platform")

namespace Views {

namespace {

// The desktop's keys, once per process: the services that use them keep
// references to the shared ones.
void installKeyboard()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Grabs on XWayland hear only X11 windows; the desktop's own shortcuts
    // hear every window.
    if (isWaylandSession() && PortalGlobalShortcuts::isOffered(QDBusConnection::sessionBus())) {
        GlobalShortcuts::replaceShared(std::make_unique<PortalGlobalShortcuts>());
        qCInfo(lcPlatform, "Wayland session: global shortcuts come from the desktop portal");
    } else if (isWaylandSession()) {
        // Grabs on XWayland would hear a key only while one of the few X11
        // windows has the focus: no key is promised that the desktop's own
        // windows keep from us.
        qCInfo(lcPlatform,
            "Wayland session without the desktop portal's shortcuts: the desktop gives applications no global "
            "shortcut; bind \"orvanta --dictation=toggle\" in the desktop's keyboard settings");
    } else if (auto shortcuts = X11GlobalShortcuts::open()) {
        GlobalShortcuts::replaceShared(std::move(shortcuts));
    } else {
        qCWarning(lcPlatform, "No X display: global shortcuts are not available");
    }
    if (auto presser = XTestKeyPresser::open())
        KeyPresser::replaceShared(std::move(presser));
    KeyMonitor::replaceShared(std::make_unique<XInputKeyMonitor>());
}

} // namespace

void installPlatformServices()
{
    ModalAlertPresenter::setShared(std::make_shared<MessageBoxAlertPresenter>());
    FilePanels::setShared(std::make_shared<DesktopFilePanels>());
    Clipboard::setShared(std::make_shared<DesktopClipboard>());
    installKeyboard();
    // Once for the application, however many times the services are set up.
    if (qApp && !qApp->findChild<MessageBoxTitles*>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new MessageBoxTitles(qApp));
    AccessibleComboBox::install();
}

} // namespace Views
