"""A name on the session bus for a test's stand-in service: owned on its own
(never queued), --ready written once it is owned, the main loop ended when the
bus goes away."""

import os
import sys

from gi.repository import Gio, GLib


def serve(name, ready, register, who):
    """Owns `name` and runs until the bus goes away. `register(conn)` puts the
    objects on the connection; `ready` gets our pid once the name is ours."""
    loop = GLib.MainLoop()
    state = {}

    def on_bus(conn, _name):
        register(conn)
        conn.connect("closed", lambda *_: loop.quit())

    def on_name(conn, _name):
        state["owned"] = True
        with open(ready + ".tmp", "w") as f:
            f.write(str(os.getpid()))
        os.rename(ready + ".tmp", ready)

    def on_lost(conn, _name):
        # Also called when the bus goes away after the name was ours.
        if not state.get("owned"):
            print(who + ": could not own " + name, file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, on_bus, on_name, on_lost)
    loop.run()
