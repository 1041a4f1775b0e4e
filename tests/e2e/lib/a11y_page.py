"""Reads what a screen reader meets in the page of one application on the
session's AT-SPI bus, as JSON. The page lives in a web process, found below the
application's own objects.

usage: a11y_page.py APP_NAME focused
         the object that has the keyboard focus, in the page or in the program
       a11y_page.py APP_NAME find ROLE
         every object of that role in the page: role, name, text, attributes
       a11y_page.py APP_NAME events TYPE...
         prints "ready", then each event of these types from the page (or the
         program) as a JSON line, until its standard input closes
Exits 1 when the application (or its page) is not on the bus."""

import json
import sys
import threading

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def text_of(acc):
    # Text.get_text(0, count) exists on every at-spi version; (0, -1) does not.
    if "Text" not in set(acc.get_interfaces()):
        return ""
    return Atspi.Text.get_text(acc, 0, Atspi.Text.get_character_count(acc))


def describe(acc):
    return {"role": acc.get_role_name(), "name": acc.get_name() or "", "text": text_of(acc),
            "pid": acc.get_process_id(),
            "states": sorted(s.value_nick for s in acc.get_state_set().get_states()),
            "attributes": acc.get_attributes() or {}}


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def document(app):
    """The page's document: the first object of another process below the app."""
    pid = app.get_process_id()
    todo = [app]
    while todo:
        acc = todo.pop(0)
        try:
            if acc.get_process_id() != pid and acc.get_role_name() == "document web":
                return acc
            todo.extend(c for c in (acc.get_child_at_index(i) for i in range(acc.get_child_count())) if c)
        except GLib.Error:  # an object of a web process that has gone
            continue
    return None


def matches(root, role=None, state=None):
    states = Atspi.StateSet.new([state] if state is not None else [])
    roles = [role] if role is not None else []
    rule = Atspi.MatchRule.new(states, Atspi.CollectionMatchType.ALL, {}, Atspi.CollectionMatchType.ALL,
                               roles, Atspi.CollectionMatchType.ANY, [], Atspi.CollectionMatchType.ALL, False)
    return Atspi.Collection.get_matches(root, rule, Atspi.CollectionSortOrder.CANONICAL, 0, True)


def focused(app):
    """The deepest object with the focus: in the page (the document itself when
    nothing in it has the focus), else in the program."""
    doc = document(app)
    if doc is not None:
        found = matches(doc, state=Atspi.StateType.FOCUSED)
        if found:
            return describe(found[-1]) | {"in_page": True}
        if doc.get_state_set().contains(Atspi.StateType.FOCUSED):
            return describe(doc) | {"in_page": True}
    found = matches(app, state=Atspi.StateType.FOCUSED)
    return describe(found[-1]) | {"in_page": False} if found else None


def events(types):
    def seen(event):
        try:
            source = describe(event.source)
        except GLib.Error:
            source = {}
        print(json.dumps({"type": event.type, "detail1": event.detail1, "source": source,
                          "any_data": str(event.any_data) if event.any_data is not None else None},
                         ensure_ascii=False), flush=True)

    listener = Atspi.EventListener.new(seen)
    for t in types:
        listener.register(t)
    threading.Thread(target=lambda: (sys.stdin.read(), GLib.idle_add(Atspi.event_quit)), daemon=True).start()
    GLib.idle_add(lambda: print("ready", flush=True))
    Atspi.event_main()


def main():
    name, what, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    if what == "events":
        events(args)
        return 0
    app = application(name)
    if app is None:
        print(f"a11y_page.py: no application {name!r} on the accessibility bus", file=sys.stderr)
        return 1
    if what == "focused":
        print(json.dumps(focused(app), ensure_ascii=False))
        return 0
    doc = document(app)
    if doc is None:
        print("a11y_page.py: no page below the application", file=sys.stderr)
        return 1
    role = getattr(Atspi.Role, args[0].upper().replace(" ", "_"))
    found = ([doc] if doc.get_role() == role else []) + list(matches(doc, role=role))
    print(json.dumps([describe(a) for a in found], ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
