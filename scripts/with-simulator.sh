#!/usr/bin/env bash
# Runs a command beside simulated loudspeakers: starts the loopback simulator (as many processes
# as the count needs, each with its own addresses, names and GUIDs), points the program's device
# listener and directed discovery at their devices (settings in the environment), runs the
# command and stops the simulators when it ends. Meant for a loopback-only namespace.
#   with-simulator.sh <devicesim> <count> <command...>
# MALVENT_SIMULATOR_PER_PROCESS (1..250, default 250) sets how many devices one process holds.
# MALVENT_SIMULATOR_METER_RATE (0..100 Hz, default 10) sets how often each device's meters move.
# The command finds every device ("name address port guid", one a line) in the file named by
# MALVENT_SIMULATOR_DEVICES.
set -u
simulator="$1"
count="$2"
shift 2

most_per_process=250 # what one simulator process holds at most
max_count=1024       # what the program takes as discovery targets
if ! [[ "$count" =~ ^[0-9]+$ ]] || [ "$count" -lt 1 ] || [ "$count" -gt "$max_count" ]; then
    echo "simulator count must be 1..$max_count: $count" >&2
    exit 2
fi
per_process="${MALVENT_SIMULATOR_PER_PROCESS:-$most_per_process}"
if ! [[ "$per_process" =~ ^[0-9]+$ ]] || [ "$per_process" -lt 1 ] || [ "$per_process" -gt "$most_per_process" ]; then
    echo "devices per simulator process must be 1..$most_per_process: $per_process" >&2
    exit 2
fi

meter_rate="${MALVENT_SIMULATOR_METER_RATE:-10}"
if ! [[ "$meter_rate" =~ ^[0-9]+$ ]] || [ "$meter_rate" -gt 100 ]; then
    echo "meter rate must be 0..100 Hz: $meter_rate" >&2
    exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/malvent-devicesim.XXXXXX")"
pids=()
stop_simulator() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap stop_simulator EXIT
trap 'exit 130' INT TERM

# 127.0.0.2 + n as a dotted address.
address_after_two() {
    local n=$(( $1 + 2 ))
    echo "127.$(( (n >> 16) & 255 )).$(( (n >> 8) & 255 )).$(( n & 255 ))"
}

processes=$(( (count + per_process - 1) / per_process ))
for (( p = 0; p < processes; p++ )); do
    first=$(( p * per_process ))
    here=$(( count - first < per_process ? count - first : per_process ))
    # Only the first process hears the broadcast requests: the port is one.
    request_port=()
    [ "$p" -gt 0 ] && request_port=(--request-port 0)
    # Each in its own folder: what a simulator writes beside itself stays out of the caller's.
    mkdir -p "$work/devices-$p"
    (cd "$work/devices-$p" && exec "$simulator" --count "$here" --first-index "$first" \
        --base-address "$(address_after_two "$first")" "${request_port[@]}" --meter-rate "$meter_rate" --work-folder "$work/devices-$p" \
        >"$work/devices-$p.txt" 2>"$work/devicesim-$p.log") &
    pids+=($!)
done

# One line per device ("name address port guid"), then "ready", from each process.
for _ in $(seq 1 1200); do
    ready=0
    for (( p = 0; p < processes; p++ )); do
        grep -qx ready "$work/devices-$p.txt" && ready=$(( ready + 1 ))
        if ! kill -0 "${pids[$p]}" 2>/dev/null; then
            echo "devicesim did not start:" >&2
            cat "$work/devicesim-$p.log" >&2
            exit 1
        fi
    done
    [ "$ready" -eq "$processes" ] && break
    sleep 0.1
done
if [ "$ready" -ne "$processes" ]; then
    echo "devicesim was not ready in time" >&2
    exit 1
fi
# The library's own log lines may share the output: only device lines count.
for (( p = 0; p < processes; p++ )); do
    awk '/^ready$/ { exit }
        NF >= 4 && $(NF-2) ~ /^127\.[0-9.]+$/ && $(NF-1) ~ /^[0-9]+$/ { print $(NF-3), $(NF-2), $(NF-1), $NF }' \
        "$work/devices-$p.txt"
done >"$work/devices.txt"
targets="$(awk '{ print $2 ":" $3 }' "$work/devices.txt" | paste -sd, -)"
echo "devicesim: $(grep -c . "$work/devices.txt") simulated loudspeakers on loopback in $processes processes"

export MALVENT_DEVICE_LISTENER="${MALVENT_DEVICE_LISTENER:-127.0.0.1:0}"
export MALVENT_DISCOVERY_TARGETS="$targets"
export MALVENT_SIMULATOR_DEVICES="$work/devices.txt"
"$@"
