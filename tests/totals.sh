#!/bin/sh
# The closing line of `make test`: the tests of every folder added up, from its ctest.log and
# ctest-realtime.log. A folder without totals failed before its tests ran (its output above
# says why).
# Usage: totals.sh FOLDER...
passed=0
failed=0
skipped=0
for folder in "$@"; do
    ran=no
    for log in "$folder/ctest.log" "$folder/ctest-realtime.log"; do
        line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" 2>/dev/null)
        [ -n "$line" ] || continue
        ran=yes
        total=${line##* }
        bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')
        skip=$(grep -c '\*\*\*Skipped' "$log")
        passed=$((passed + total - bad - skip))
        failed=$((failed + bad))
        skipped=$((skipped + skip))
    done
    if [ $ran = no ]; then
        echo "$folder/: no test ran"
        failed=$((failed + 1))
    fi
done
echo "total: $passed passed, $failed failed, $skipped skipped"
