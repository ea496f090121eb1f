#include "Views/Platform/PlatformServices.h"

#include "Views/Platform/DesktopClipboard.h"
#include "Views/Platform/DesktopFilePanels.h"
#include "Views/Platform/MessageBoxAlertPresenter.h"

#include <memory>

namespace Views {

void installPlatformServices()
{
    ModalAlertPresenter::setShared(std::make_shared<MessageBoxAlertPresenter>());
    FilePanels::setShared(std::make_shared<DesktopFilePanels>());
    Clipboard::setShared(std::make_shared<DesktopClipboard>());
}

} // namespace Views
