#!/usr/bin/env bash
# scripts/with-simulator.sh starts as many simulator processes as a count needs, each with its own
# devices (names, GUIDs and addresses unique across processes), hands them to the command and ends
# every process when the command ends. Run in a loopback-only namespace:
#   with_simulator_test.sh <with-simulator.sh> <devicesim> [case...]
# The cases (all when none is named): "several" (a few devices, a few a process), "full" (one more
# than a process holds) and "refused" (counts and sizes out of range).
set -u
script="$(realpath "$1")"
simulator="$(realpath "$2")"
shift 2
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(several full refused)
work="$(mktemp -d "${TMPDIR:-/tmp}/with-simulator-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
# The script and the simulators leave nothing where they are started.
mkdir -p "$work/start"
cd "$work/start"

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# What the command sees: the targets, the device list and the simulator processes beside it.
probe() {
    cat >"$work/probe.sh" <<'EOF'
out="$1"
echo "$MALVENT_DISCOVERY_TARGETS" >"$out/targets"
cp "$MALVENT_SIMULATOR_DEVICES" "$out/devices"
# The simulators are the command's siblings: children of the script, which is its parent.
ps -o pid=,comm= --ppid "$PPID" | awk '$2 == "devicesim" { print $1 }' >"$out/pids"
ps -o comm=,args= --ppid "$PPID" | awk '$1 == "devicesim"' >"$out/args"
EOF
    echo "$work/probe.sh"
}

# count, devices per process (empty: the default), processes expected, meter rate (empty: the
# default), the rate every process is to be given
check() {
    local count="$1" per="$2" processes="$3" rate="$4" expected_rate="$5" case_dir="$work/case-$1-$2"
    mkdir -p "$case_dir"
    local output
    if ! output=$(MALVENT_SIMULATOR_PER_PROCESS="$per" MALVENT_SIMULATOR_METER_RATE="$rate" \
        "$script" "$simulator" "$count" bash "$(probe)" "$case_dir" 2>&1); then
        fail "count $count, $per a process: the script failed: $output"
        return
    fi
    [ "$(grep -c . "$case_dir/devices")" -eq "$count" ] || fail "count $count: $(grep -c . "$case_dir/devices") devices listed"
    [ "$(tr ',' '\n' <"$case_dir/targets" | grep -c .)" -eq "$count" ] || fail "count $count: targets $(cat "$case_dir/targets")"
    for field in 1 2 4; do
        local repeated
        repeated=$(awk -v f="$field" '{ print $f }' "$case_dir/devices" | sort | uniq -d)
        [ -z "$repeated" ] || fail "count $count: field $field repeated: $repeated"
    done
    [ "$(tr ',' '\n' <"$case_dir/targets" | sort -u | grep -c .)" -eq "$count" ] || fail "count $count: a target repeated"
    # Every target is a device's address and port.
    [ "$(awk '{ print $2 ":" $3 }' "$case_dir/devices" | sort)" = "$(tr ',' '\n' <"$case_dir/targets" | grep . | sort)" ] ||
        fail "count $count: targets and devices differ"
    [ "$(grep -c . "$case_dir/pids")" -eq "$processes" ] ||
        fail "count $count, $per a process: $(grep -c . "$case_dir/pids") processes, $processes expected"
    grep -q "in $processes processes" <<<"$output" || fail "count $count: the script said: $output"
    [ "$(grep -c -- "--meter-rate $expected_rate " "$case_dir/args")" -eq "$processes" ] ||
        fail "count $count: meter rate $expected_rate not given to every process: $(cat "$case_dir/args")"
    local pid
    while read -r pid; do
        # Ended with the command, each one (polled: the script waits for them, so this is quick).
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        ! kill -0 "$pid" 2>/dev/null || fail "count $count: simulator $pid outlived the command"
    done <"$case_dir/pids"
}

# Counts and sizes out of range are refused before anything starts.
check_refused() {
    local refused count per rate
    for refused in "0||" "1025||" "x||" "5|0|" "5|251|" "5|two|" "5||101" "5||x" "5||-1"; do
        IFS='|' read -r count per rate <<<"$refused"
        if MALVENT_SIMULATOR_PER_PROCESS="$per" MALVENT_SIMULATOR_METER_RATE="$rate" \
            "$script" "$simulator" "$count" true >/dev/null 2>&1; then
            fail "count '$count', '$per' a process, meter rate '$rate' was accepted"
        fi
    done
}

for name in "${cases[@]}"; do
    case "$name" in
    several) check 5 2 3 "" 10 ;;
    full) check 251 "" 2 0 0 ;;
    refused) check_refused ;;
    *) fail "no case named '$name'" ;;
    esac
done

leftovers=$(ls -A "$work/start")
[ -z "$leftovers" ] || fail "left where it was started: $leftovers"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
