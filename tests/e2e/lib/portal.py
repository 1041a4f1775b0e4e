"""A desktop portal for one test session bus: org.freedesktop.portal.Desktop
with the Settings interface (org.freedesktop.appearance color-scheme) and the
NetworkMonitor interface (version 2: getters and a "changed" signal), both
changed live by the test through a control interface, and a ProxyResolver
that says "direct" (GLib asks it too once it is told to use portals).

  portal.py --ready FILE [--color-scheme 0|1|2] [--log FILE]

Control, on the same bus and name, object /com/example/VelmoraBench/Portal,
interface com.example.VelmoraBench.Portal:
  SetColorScheme(u)   emits SettingChanged when the value changes
  SetNetwork(b)       emits NetworkMonitor.changed when the value changes
Every call the portal answers is appended to --log as a JSON line.
Writes --ready once the name is owned; exits when the bus goes away."""

import argparse
import json
import sys

from gi.repository import Gio, GLib

import busname

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
CONTROL_PATH = "/com/example/VelmoraBench/Portal"
APPEARANCE = "org.freedesktop.appearance"

XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.NetworkMonitor">
    <method name="GetAvailable"><arg type="b" name="available" direction="out"/></method>
    <method name="GetMetered"><arg type="b" name="metered" direction="out"/></method>
    <method name="GetConnectivity"><arg type="u" name="connectivity" direction="out"/></method>
    <signal name="changed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/>
      <arg type="as" name="proxies" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

CONTROL_XML = """
<node>
  <interface name="com.example.VelmoraBench.Portal">
    <method name="SetColorScheme"><arg type="u" name="value" direction="in"/></method>
    <method name="SetNetwork"><arg type="b" name="available" direction="in"/></method>
  </interface>
</node>
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ready", required=True)
    ap.add_argument("--color-scheme", type=int, default=0)
    ap.add_argument("--log")
    args = ap.parse_args()

    state = {"color-scheme": args.color_scheme, "available": True, "conn": None}
    log = open(args.log, "a", encoding="utf-8") if args.log else None
    settings, network, proxies = Gio.DBusNodeInfo.new_for_xml(XML).interfaces
    control = Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0]

    def record(iface, method, params):
        if log:
            log.write(json.dumps({"interface": iface, "method": method, "args": params.unpack()}) + "\n")
            log.flush()

    def scheme():
        return GLib.Variant("u", state["color-scheme"])

    def on_settings(conn, sender, path, iface, method, params, invocation):
        record(iface, method, params)
        if method == "ReadAll":
            (namespaces,) = params.unpack()
            wanted = not namespaces or APPEARANCE in namespaces
            value = {APPEARANCE: {"color-scheme": scheme()}} if wanted else {}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (value,)))
            return
        namespace, key = params.unpack()
        if (namespace, key) != (APPEARANCE, "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        elif method == "ReadOne":
            invocation.return_value(GLib.Variant("(v)", (scheme(),)))
        else:  # Read, as portals before ReadOne answer: the value wrapped once more
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", scheme()),)))

    def on_network(conn, sender, path, iface, method, params, invocation):
        record(iface, method, params)
        if method == "GetAvailable":
            invocation.return_value(GLib.Variant("(b)", (state["available"],)))
        elif method == "GetMetered":
            invocation.return_value(GLib.Variant("(b)", (False,)))
        elif method == "GetConnectivity":
            invocation.return_value(GLib.Variant("(u)", (4 if state["available"] else 1,)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_proxies(conn, sender, path, iface, method, params, invocation):
        invocation.return_value(GLib.Variant("(as)", (["direct://"],)))

    def version(conn, sender, path, iface, prop):
        return GLib.Variant("u", 2)

    def on_control(conn, sender, path, iface, method, params, invocation):
        (value,) = params.unpack()
        if method == "SetColorScheme":
            if value != state["color-scheme"]:
                state["color-scheme"] = value
                conn.emit_signal(None, PATH, settings.name, "SettingChanged",
                                 GLib.Variant("(ssv)", (APPEARANCE, "color-scheme", scheme())))
        elif method == "SetNetwork":
            if value != state["available"]:
                state["available"] = value
                conn.emit_signal(None, PATH, network.name, "changed", None)
        invocation.return_value(None)

    def register(conn):
        state["conn"] = conn
        conn.register_object(PATH, settings, on_settings, version, None)
        conn.register_object(PATH, network, on_network, version, None)
        conn.register_object(PATH, proxies, on_proxies, version, None)
        conn.register_object(CONTROL_PATH, control, on_control, None, None)

    busname.serve(NAME, args.ready, register, "portal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
