#!/bin/sh
# Checks the manual page of logsum-export ($1) against the program ($2): groff formats it with
# every warning enabled and prints nothing, and every option that `logsum-export --help` lists
# has its entry in OPTIONS. Exit status 0 when both hold, 1 otherwise.
page=$1
program=$2
failed=0
out=$(groff -ww -z -man -Tutf8 "$page" 2>&1) || failed=1
if [ -n "$out" ]; then
    printf 'manpage_export_check: groff printed:\n%s\n' "$out" >&2
    failed=1
fi
options=$("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || { echo "manpage_export_check: --help listed no options" >&2; exit 1; }
for option in $options; do
    escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    if ! grep -q "^\.B.* $escaped\( \|\$\)" "$page"; then
        echo "manpage_export_check: no entry for $option" >&2
        failed=1
    fi
done
exit $failed
