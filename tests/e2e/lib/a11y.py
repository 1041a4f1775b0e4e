"""Prints the accessibility tree of one application on the session's AT-SPI bus
as JSON: each node's role, name, states, first action's key binding, text, a
menu's place (x in its window),
link targets and children. Page content inside a web view is left out (the tests
reach it through WebDriver): it lives in a web process, which a navigation may
replace while the tree is read, so only objects of the application's own process
are read. With --press NAME, first performs the default action of the first
button of that name (a dialog's page switcher, say). Exits 1 when the
application (or the button) is not on the bus.

usage: a11y.py APP_NAME [--press NAME]"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The web view's content: large, and not what these trees are for.
SKIP = {"document web", "document frame", "embedded", "internal frame"}


def own(acc, pid):
    try:
        return acc.get_process_id() == pid
    except GLib.Error:  # an object of a process that has gone
        return False


def node(acc, depth, pid):
    role = acc.get_role_name()
    item = {"role": role, "name": acc.get_name() or "",
            "states": sorted(s.value_nick for s in acc.get_state_set().get_states())}
    # Only what the object implements: asking for more makes the program log.
    # Each call names its interface: through the object, a name may resolve to
    # another one (at-spi 2.56 has Accessible.get_text, an old getter of the
    # Text interface, which hides Text.get_text).
    interfaces = set(acc.get_interfaces())
    if "Action" in interfaces and Atspi.Action.get_n_actions(acc) > 0:
        keys = Atspi.Action.get_key_binding(acc, 0)
        if keys:
            item["keys"] = keys
    # Where a menu stands in its window: the bar's menus run right to left
    # in a mirrored window.
    if role == "menu" and "Component" in interfaces:
        item["x"] = acc.get_extents(Atspi.CoordType.WINDOW).x
    if "Text" in interfaces:
        text = Atspi.Text.get_text(acc, 0, -1)
        if text and text != item["name"]:
            item["text"] = text
    if "Hypertext" in interfaces:
        links = [Atspi.Hyperlink.get_uri(Atspi.Hypertext.get_link(acc, i), 0)
                 for i in range(Atspi.Hypertext.get_n_links(acc))]
        if links:
            item["links"] = links
    children = []
    if role not in SKIP and depth < 30:
        for i in range(acc.get_child_count()):
            c = acc.get_child_at_index(i)
            if c is not None and own(c, pid):
                children.append(node(c, depth + 1, pid))
    if children:
        item["children"] = children
    return item


def find_button(acc, name, pid, depth=0):
    if "button" in acc.get_role_name() and acc.get_name() == name:
        return acc
    if acc.get_role_name() in SKIP or depth >= 30:
        return None
    for i in range(acc.get_child_count()):
        c = acc.get_child_at_index(i)
        found = c is not None and own(c, pid) and find_button(c, name, pid, depth + 1)
        if found:
            return found
    return None


def main():
    want = sys.argv[1]
    press = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--press" else None
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == want:
            pid = app.get_process_id()
            if press is not None:
                button = find_button(app, press, pid)
                if button is None:
                    print(f"a11y.py: no button {press!r}", file=sys.stderr)
                    return 1
                Atspi.Action.do_action(button, 0)
            print(json.dumps(node(app, 0, pid), ensure_ascii=False))
            return 0
    print(f"a11y.py: no application {want!r} on the accessibility bus", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
