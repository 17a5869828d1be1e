#!/usr/bin/env bash
# Usage: leftover_children.sh MARK
# The tests that start programs run with MALVENT_TEST_CHILDREN=MARK in their environment, which
# every process they start inherits. Run once those tests are over, this lists and kills every
# process still carrying the mark, and fails when there was one.
set -u
mark="MALVENT_TEST_CHILDREN=$1"
left=0
for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    [ "$pid" = "$$" ] && continue
    if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF -- "$mark"; then
        echo "left running after its test: $pid $(tr '\0' ' ' 2>/dev/null </proc/"$pid"/cmdline | cut -c1-200)"
        kill -KILL "$pid" 2>/dev/null
        left=1
    fi
done
exit "$left"
