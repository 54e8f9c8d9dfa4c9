#!/usr/bin/env bash
# The pages logsum-export writes, in a real browser (tools/check_page.py at desktop and phone
# sizes: no console error, no request beyond the file, every chart of non-zero size): the page
# of the sample log, of an empty log, and of a log of a thousand areas and addresses.
#
#   tests/check_export_page.sh REPO LOGSUM-EXPORT LOGSUM-GEN-LOG
set -uo pipefail
repo=$1
export_program=$2
generator=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

: >"$work/empty.log"
"$generator" --lines 20000 --areas 1000 --nodes 1000 --start 2026-01-01 --days 60 \
  -o "$work/wide.log" || exit 1
for log in "$repo/examples/squish.log" "$work/empty.log" "$work/wide.log"; do
  page=$work/$(basename "$log" .log).html
  if ! SOURCE_DATE_EPOCH=1767225600 "$export_program" -o "$page" "$log"; then
    echo "check_export_page: logsum-export failed on $log" >&2
    failed=1
    continue
  fi
  python3 "$repo/tools/check_page.py" "$page" || { echo "  (page of $log)" >&2; failed=1; }
done
exit $failed
