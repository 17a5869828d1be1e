#!/usr/bin/env bash
# Runs a command beside simulated loudspeakers: starts the loopback simulator, points the
# program's device listener and directed discovery at its devices (settings in the environment),
# runs the command and stops the simulator when it ends. Meant for a loopback-only namespace.
#   with-simulator.sh <devicesim> <count> <command...>
set -u
simulator="$1"
count="$2"
shift 2

work="$(mktemp -d "${TMPDIR:-/tmp}/malvent-devicesim.XXXXXX")"
"$simulator" --count "$count" --work-folder "$work/devices" >"$work/devices.txt" 2>"$work/devicesim.log" &
simulator_pid=$!
stop_simulator() {
    kill -TERM "$simulator_pid" 2>/dev/null && wait "$simulator_pid" 2>/dev/null
    rm -rf "$work"
}
trap stop_simulator EXIT
trap 'exit 130' INT TERM

# One line per device ("name address port guid"), then "ready".
for _ in $(seq 1 600); do
    grep -qx ready "$work/devices.txt" && break
    if ! kill -0 "$simulator_pid" 2>/dev/null; then
        echo "devicesim did not start:" >&2
        cat "$work/devicesim.log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -qx ready "$work/devices.txt"; then
    echo "devicesim was not ready in time" >&2
    exit 1
fi
# The library's own log lines may share the output: only device lines count.
targets="$(awk '/^ready$/ { exit }
    NF >= 4 && $(NF-2) ~ /^127\.[0-9.]+$/ && $(NF-1) ~ /^[0-9]+$/ { printf "%s%s:%s", sep, $(NF-2), $(NF-1); sep = "," }' \
    "$work/devices.txt")"
echo "devicesim: $(tr ',' '\n' <<<"$targets" | grep -c .) simulated loudspeakers on loopback"

export MALVENT_DEVICE_LISTENER="${MALVENT_DEVICE_LISTENER:-127.0.0.1:0}"
export MALVENT_DISCOVERY_TARGETS="$targets"
"$@"
