#include "Views/Platform/X11Compositing.h"

#include "Views/Platform/X11Keys.h"

#include <cstdlib>

namespace Views::X11 {

bool compositorRuns()
{
    const Connection connection = connect();
    if (!connection)
        return false;
    const xcb_atom_t selection = internAtom(connection.get(), "_NET_WM_CM_S0", true);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace Views::X11
