#include "Services/Desktop/DesktopSession.h"

#include <QtGlobal>

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(u"wayland", Qt::CaseInsensitive) == 0
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
