#!/bin/sh
# Checks the manual page given as $1:
#   - groff formats it with every warning enabled (-ww), for the default
#     device and for a terminal, without printing anything and with exit
#     status 0;
#   - it has the sections and the eight switches a user looks for;
#   - man(1), when installed, renders it with `man -l`;
#   - mandoc(1), when installed, finds nothing at warning level or above.
# Exit status: 0 when every check passes, 1 when one fails, 77 when groff is
# not installed (CTest registers this check only where groff was found, and
# counts 77 as a failure: a check that cannot run does not pass).

if [ "$#" -ne 1 ]; then
    echo "usage: manpage_check.sh PATH-TO-MANPAGE" >&2
    exit 1
fi
page=$1

if [ ! -r "$page" ]; then
    echo "manpage_check: cannot read $page" >&2
    exit 1
fi

if ! command -v groff >/dev/null 2>&1; then
    echo "manpage_check: SKIP: groff is not installed" >&2
    exit 77
fi

failed=0
fail() {
    echo "manpage_check: FAIL: $*" >&2
    failed=1
}

# groff must print nothing at all: every warning is a failure.
for device in default utf8; do
    if [ "$device" = default ]; then
        out=$(groff -ww -z -man "$page" 2>&1)
    else
        out=$(groff -ww -z -man -T"$device" "$page" 2>&1)
    fi
    status=$?
    if [ "$status" -ne 0 ] || [ -n "$out" ]; then
        fail "groff -ww -z -man (device $device) exited with $status and printed:"
        printf '%s\n' "$out" >&2
    fi
done

# The sections the page promises, as section headings.
for section in NAME SYNOPSIS DESCRIPTION OPTIONS REPORTS 'EXIT STATUS' \
               ENVIRONMENT EXAMPLES NOTES; do
    if ! grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}\$" "$page"; then
        fail "no section $section"
    fi
done

# Every switch of the program has its own entry in OPTIONS.
for letter in a d u n r q v '?'; do
    if ! grep -q "^\.[BI]*[BI] \\\\-$letter\\( \\|\$\\)" "$page"; then
        fail "no entry for the switch -$letter"
    fi
done
for variable in TZ SOURCE_DATE_EPOCH; do
    if ! grep -q "^\.B $variable\$" "$page"; then
        fail "no entry for the environment variable $variable"
    fi
done

# man -l must render it, when man is there.
if command -v man >/dev/null 2>&1; then
    rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    status=$?
    if [ "$status" -ne 0 ]; then
        fail "man -l exited with status $status:"
        MANWIDTH=80 man -l "$page" 2>&1 >/dev/null | sed 's/^/    /' >&2
    elif ! printf '%s\n' "$rendered" | grep -q '^NAME'; then
        fail "man -l rendered no NAME section"
    fi
else
    echo "manpage_check: man is not installed; man -l not checked" >&2
fi

# mandoc's own linter, when mandoc is there; style hints are not failures.
if command -v mandoc >/dev/null 2>&1; then
    out=$(mandoc -Tlint -W warning "$page" 2>&1)
    status=$?
    if [ "$status" -ne 0 ] || [ -n "$out" ]; then
        fail "mandoc -Tlint exited with $status and printed:"
        printf '%s\n' "$out" >&2
    fi
fi

if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "manpage_check: $page OK"
exit 0
