#pragma once

namespace Menus {

// Hands an Edit menu command ("copy", "cut", "paste", "undo", "redo",
// "selectAll") to the control that has the keyboard focus, whether the
// command came from a key or from the menu: the control's slot of that name
// without arguments runs. Answers whether the control did something: a slot
// answering a bool says so itself; one answering nothing counts as done. No
// focused control, or none with such a slot, answers false.
bool sendToFocus(const char* command);

} // namespace Menus
