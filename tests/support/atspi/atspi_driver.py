#!/usr/bin/python3
"""Drives a running application over the accessibility bus, as a user
would through its controls, for the tests that run the real application.

Usage: atspi_driver.py APPLICATION STEP...

Each step is "verb|name|role|within" (role and within optional); steps run
in order and each waits up to 30 seconds for its control to be on screen.
With "within", the control is looked for inside the first control on screen
of that name (a row holding a button like the buttons of other rows):
  press    invokes the control's main action (press, toggle, show menu)
  click    clicks the middle of the control with the mouse (xdotool), for
           controls without an action, such as the items of a list
  clickat  clicks the screen at "X,Y", given as the name, where no control
           can be named (a point along a timeline)
  focus    gives the control the keyboard focus; one the toolkit will not
           give it to (a list's item) is reached with Tab
  select   selects a list or table item by its name
  checked  waits until the control is checked   (role optional)
  unchecked waits until the control is not checked
  selected waits until the control (a list or table item) is selected
  describe prints the control's description (a label's changing text
           under a fixed name)
  reads    waits until a control on screen shows text holding the "name"
           words (as its name or as its text, for a text view without a
           name) and prints that whole text
  wait     waits until the control is on screen
  gone     waits until no such control is on screen
  extents  prints where the control is on screen: "x y width height"
  popup    invokes an item of the open popup menu (a context menu, which
           the tree of windows does not reach): the keyboard moves into
           the menu, and the item is looked for beside the one that took
           the focus
Exits 0 when every step succeeded, 1 with the failed step on stderr.
"""

import subprocess
import sys
import time

import pyatspi

TIMEOUT = 30.0
# Tab presses to reach a control that takes the focus only from the
# keyboard, each given this long to move the focus.
TABS = 40
TAB_SETTLE = 1.5
MAIN_ACTIONS = ("Press", "Toggle", "ShowMenu", "click", "press", "activate", "toggle")


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        child = desktop.getChildAtIndex(index)
        if child is not None and child.name == name:
            return child
    return None


def showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def first(root, matches, depth=0):
    """The first control on screen under root that matches, depth first; a
    branch that stops answering is passed over. Below the application's
    windows, a control that is not showing shows nothing it holds either (a
    page of a stack not on top, a closed panel), so its branch is not
    walked."""
    if root is None or depth > 60:
        return None
    try:
        if matches(root) and showing(root):
            return root
        count = root.childCount
        if count and depth > 1 and not showing(root):
            return None
        for index in range(count):
            found = first(root.getChildAtIndex(index), matches, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def has_role(accessible, role):
    return not role or accessible.getRoleName() == role


def find(root, name, role):
    """The first control on screen with this name (and role)."""
    return first(root, lambda a: a.name == name and has_role(a, role))


def text_of(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except Exception:
        return accessible.name or ""


def find_reading(root, words, role):
    """The first control on screen whose text holds these words."""
    return first(root, lambda a: has_role(a, role)
                 and (words in (a.name or "") or words in text_of(a)))


def holds(condition, seconds):
    """Whether the condition comes to hold within that many seconds."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)
    return True


def until(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise RuntimeError("timed out: " + what)


def scope(app_name, within):
    app = application(app_name)
    if app is None or not within:
        return app
    return find(app, within, None)


def control(app_name, name, role, within=None):
    def look():
        root = scope(app_name, within)
        return find(root, name, role) if root is not None else None
    where = " in %r" % within if within else ""
    return until(look, "no control %r (%s)%s on screen" % (name, role or "any role", where))


def press(accessible):
    action = accessible.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    for wanted in MAIN_ACTIONS:
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    if not names:
        raise RuntimeError("%r has no action" % accessible.name)
    action.doAction(0)


def give_focus(accessible, name):
    """Gives the control the keyboard focus. The toolkit declines to give it
    to some controls (the items of a list, and the list with them), and the
    keys would then go wherever the focus happened to be: those are reached
    with Tab, as from the keyboard, a list bringing its current item along,
    until the control has the focus."""
    if accessible.queryComponent().grabFocus():
        return
    for _ in range(TABS):
        if holds(lambda: focused(accessible), TAB_SETTLE):
            return
        subprocess.run(["xdotool", "key", "Tab"], check=True)
    raise RuntimeError("%r did not take the focus" % name)


def click_at(x, y):
    """Clicks the left button at x, y on the screen. The pointer moves there
    first only when it is elsewhere: a synchronous move that has nothing to
    do waits for a motion that never comes, until xdotool gives up."""
    said = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True,
                          check=True).stdout
    where = dict(line.split("=", 1) for line in said.split() if "=" in line)
    command = ["xdotool"]
    if (where.get("X"), where.get("Y")) != (str(x), str(y)):
        command += ["mousemove", "--sync", str(x), str(y)]
    subprocess.run(command + ["click", "1"], check=True)


def popup_item(name, role):
    """The item of the open popup menu with that name, found from the item
    the keyboard focus reaches when Down is pressed in the menu."""
    from gi.repository import GLib
    focused = []

    def on_focus(event):
        if event.detail1 and has_role(event.source, "menu item"):
            focused.append(event.source)
            pyatspi.Registry.stop()

    # Again and again until an item takes the focus: the application hears
    # of this listener a moment after it is registered, and sends no event
    # before.
    def press_down():
        subprocess.run(["xdotool", "key", "Down"], check=False)
        return True

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add(700, press_down)
    GLib.timeout_add(int(TIMEOUT * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    if not focused:
        raise RuntimeError("timed out: no popup menu took the keyboard")
    menu = focused[0].parent
    for index in range(menu.childCount):
        child = menu.getChildAtIndex(index)
        if child is not None and child.name == name and has_role(child, role):
            return child
    raise RuntimeError("the popup menu holds no %r (%s)" % (name, role or "any role"))


def focused(accessible):
    return accessible.getState().contains(pyatspi.STATE_FOCUSED)


def checked(accessible):
    return accessible.getState().contains(pyatspi.STATE_CHECKED)


def selected(accessible):
    return accessible.getState().contains(pyatspi.STATE_SELECTED)


def run(app_name, step):
    parts = step.split("|")
    verb, name = parts[0], parts[1]
    role = parts[2] if len(parts) > 2 and parts[2] else None
    within = parts[3] if len(parts) > 3 and parts[3] else None
    if verb == "gone":
        def absent():
            root = scope(app_name, within)
            return root is None or find(root, name, role) is None
        until(absent, "%r still on screen" % name)
        return
    if verb == "reads":
        def reading():
            root = scope(app_name, within)
            return find_reading(root, name, role) if root is not None else None
        found = until(reading, "no control on screen reads %r" % name)
        text = text_of(found)
        sys.stdout.write((text if name in text else found.name) + "\n")
        sys.stdout.flush()
        return
    if verb == "popup":
        press(popup_item(name, role))
        return
    if verb == "clickat":
        x, y = name.split(",")
        click_at(int(x), int(y))
        return
    accessible = control(app_name, name, role, within)
    if verb == "press":
        press(accessible)
    elif verb == "click":
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        click_at(box.x + box.width // 2, box.y + box.height // 2)
    elif verb == "focus":
        give_focus(accessible, name)
    elif verb == "select":
        parent = accessible.parent
        parent.querySelection().selectChild(accessible.getIndexInParent())
    elif verb == "checked":
        until(lambda: checked(control(app_name, name, role, within)), "%r not checked" % name)
    elif verb == "unchecked":
        until(lambda: not checked(control(app_name, name, role, within)), "%r still checked" % name)
    elif verb == "selected":
        until(lambda: selected(control(app_name, name, role, within)), "%r not selected" % name)
    elif verb == "describe":
        sys.stdout.write(accessible.description + "\n")
        sys.stdout.flush()
    elif verb == "wait":
        pass
    elif verb == "extents":
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        sys.stdout.write("%d %d %d %d\n" % (box.x, box.y, box.width, box.height))
        sys.stdout.flush()
    else:
        raise RuntimeError("unknown step " + step)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    app_name = argv[1]
    for step in argv[2:]:
        try:
            run(app_name, step)
        except Exception as error:  # the test shows what went wrong
            sys.stderr.write("step %r failed: %s\n" % (step, error))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
