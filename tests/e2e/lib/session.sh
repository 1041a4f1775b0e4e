#!/bin/bash
# Runs inside `dbus-run-session`: starts the recording notification server on the
# new session bus, waits until it owns its name, records the bus address, then
# becomes the given command (the program, or the WebDriver that starts it).
# usage: session.sh RUN_DIR -- command [args...]
set -euo pipefail
run=$1
rm -f "$run/notifyd.ready" "$run/bus-address" "$run/notify-asked"
shift
[[ "${1:-}" == "--" ]] && shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

"${VLM_PYTHON_GI:-/usr/bin/python3}" "$here/notifyd.py" --log "$run/notifications.jsonl" \
    --ready "$run/notifyd.ready" --fail-file "$run/notify-fail" \
    --capabilities-file "$run/notify-capabilities" --asked-file "$run/notify-asked" 2>>"$run/notifyd.err" &
for _ in $(seq 200); do
    [[ -e "$run/notifyd.ready" ]] && break
    kill -0 $! 2>/dev/null || { echo "session.sh: the notification server exited" >&2; exit 70; }
    sleep 0.05
done
[[ -e "$run/notifyd.ready" ]] || { echo "session.sh: the notification server did not start" >&2; exit 70; }
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" >"$run/bus-address"
exec "$@"
