"""A recording desktop notification server for the session bus of one test run.

Owns org.freedesktop.Notifications, answers Notify with increasing ids and
appends each call to a JSON-lines file. While the file named by --fail-file
exists, Notify fails with a D-Bus error instead, as a broken server would.
GetCapabilities answers the lines of --capabilities-file when it exists (a
server that renders body markup says "body-markup"), and is counted in
--asked-file.
Writes --ready once the name is owned; exits when the bus goes away."""

import argparse
import json
import os
import sys
import time

from gi.repository import Gio, GLib

import busname

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{sv}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u" name="id"/>
    </method>
    <method name="CloseNotification">
      <arg direction="in" type="u" name="id"/>
    </method>
    <method name="GetCapabilities">
      <arg direction="out" type="as" name="capabilities"/>
    </method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/>
      <arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/>
      <arg direction="out" type="s" name="spec_version"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
</node>
"""


def plain(value):
    """A hint's value as JSON: byte arrays (image data) are summarised, not dumped."""
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": len(value)}
    if isinstance(value, (list, tuple)):
        if len(value) > 64:
            return {"items": len(value)}
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    return value


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--fail-file")
    ap.add_argument("--capabilities-file")
    ap.add_argument("--asked-file")
    args = ap.parse_args()

    node = Gio.DBusNodeInfo.new_for_xml(XML)
    state = {"next": 1}
    log = open(args.log, "a", encoding="utf-8")

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            if args.fail_file and os.path.exists(args.fail_file):
                invocation.return_dbus_error("org.freedesktop.Notifications.Error.Failed",
                                             "the test asked this server to fail")
                return
            app_name, replaces_id, icon, summary, body, actions, hints, timeout = params.unpack()
            nid = replaces_id or state["next"]
            if not replaces_id:
                state["next"] += 1
            log.write(json.dumps({
                "id": nid, "time": time.time(), "sender": sender, "app_name": app_name,
                "replaces_id": replaces_id, "app_icon": icon, "summary": summary, "body": body,
                "actions": list(actions), "hints": plain(hints), "expire_timeout": timeout,
            }, ensure_ascii=False) + "\n")
            log.flush()
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            conn.emit_signal(None, path, iface, "NotificationClosed", GLib.Variant("(uu)", (nid, 3)))
            invocation.return_value(None)
        elif method == "GetCapabilities":
            caps = ["body", "actions", "persistence"]
            if args.capabilities_file and os.path.exists(args.capabilities_file):
                with open(args.capabilities_file, encoding="utf-8") as f:
                    caps = [line.strip() for line in f if line.strip()]
            if args.asked_file:
                with open(args.asked_file, "a", encoding="utf-8") as f:
                    f.write("GetCapabilities\n")
            invocation.return_value(GLib.Variant("(as)", (caps,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("vlm-notifyd", "Velmora tests", "1.0", "1.2")))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def register(conn):
        conn.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    busname.serve("org.freedesktop.Notifications", args.ready, register, "notifyd")
    return 0


if __name__ == "__main__":
    sys.exit(main())
