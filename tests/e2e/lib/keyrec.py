"""A plain GTK window that records the key events it receives, for checking the
bench's key injector: one JSON line per event (type, keysym name, X server time
in ms, Shift state). Writes --ready when the window has the keyboard focus."""

import argparse
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--ready", required=True)
    args = ap.parse_args()
    log = open(args.log, "a", encoding="utf-8")

    win = Gtk.Window(title="vlm-keyrec")
    win.set_default_size(400, 200)

    def record(_widget, event):
        log.write(json.dumps({
            "type": "down" if event.type == Gdk.EventType.KEY_PRESS else "up",
            "key": Gdk.keyval_name(event.keyval), "time": event.time,
            "shift": bool(event.state & Gdk.ModifierType.SHIFT_MASK),
        }) + "\n")
        log.flush()
        return True

    def focused(*_):
        if not os.path.exists(args.ready):
            with open(args.ready, "w") as f:
                f.write(str(os.getpid()))
        return False

    win.connect("key-press-event", record)
    win.connect("key-release-event", record)
    win.connect("focus-in-event", focused)
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    win.present()
    GLib.timeout_add_seconds(120, Gtk.main_quit)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
