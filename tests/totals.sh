#!/bin/sh
# The closing line of `make test`: the tests of every folder added up, from the logs of its
# ctest runs. A log without totals counts as a failure: its tests did not run (the output
# above says why).
# Usage: totals.sh LOG...
passed=0
failed=0
skipped=0
for log in "$@"; do
    # One line of totals per ctest run in the log.
    lines=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" 2>/dev/null)
    if [ -z "$lines" ]; then
        echo "$log: no totals (the tests did not run)"
        failed=$((failed + 1))
        continue
    fi
    for total in $(echo "$lines" | sed -E 's/.* ([0-9]+)$/\1/'); do
        passed=$((passed + total))
    done
    for bad in $(echo "$lines" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/'); do
        passed=$((passed - bad))
        failed=$((failed + bad))
    done
    skip=$(grep -c '\*\*\*Skipped' "$log")
    passed=$((passed - skip))
    skipped=$((skipped + skip))
done
echo "total: $passed passed, $failed failed, $skipped skipped"
