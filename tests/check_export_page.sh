#!/usr/bin/env bash
# The pages logsum-export writes, in a real browser (tools/check_page.py at desktop and phone
# sizes: no console error, no request beyond the file, every chart of non-zero size, every
# number of the tables in view and no labels drawn over each other): the page of the sample
# log, of an empty log, of a log of a thousand areas and addresses, of a generated log full of
# damage, and of a hostile log written here: 70-character area tags, a TAB in a tag, a tag that
# reads as a formula, 120 days.
#
#   tests/check_export_page.sh REPO LOGSUM-EXPORT LOGSUM-GEN-LOG
#
# With CHECK_EXPORT_PAGE_SHOTS=DIR, screenshots of each page at both sizes are left in DIR.
set -uo pipefail
repo=$1
export_program=$2
generator=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# One run a day from 1 January 2026 for 120 days, tossing to two areas of 70-character tags,
# one with a TAB in it and one that a spreadsheet would take for a formula.
hostile_log() {
  local months=(Jan Feb Mar Apr) lengths=(31 28 31 30) m d day
  local tag=FIDONET.INTERNATIONAL.PROGRAMMERS.DISCUSSION.AND.REVIEWS.OF.TOOLS.XYZ
  for m in 0 1 2 3; do
    for ((d = 1; d <= lengths[m]; d++)); do
      day=$(printf '%02d %s' "$d" "${months[m]}")
      printf '+ %s 03:10:00 SQSH Begin, Squish/2 v1.11 (mem=13228K - main=3DA9:1340)\r\n' "$day"
      printf '# %s 03:10:01 SQSH Tossing msgs from . (secure)\r\n' "$day"
      printf '* %s 03:10:01 SQSH  64dbc8d3.Pkt, 12/01/26, 03:03:31, by Squish 1.01\r\n' "$day"
      printf -- '- %s 03:10:01 SQSH  Orig=3:575/2.108, Dest=3:575/2.0, Type=2+\r\n' "$day"
      printf ': %s 03:10:02 SQSH    %s (Toss=%04d  Sent=0002)\r\n' "$day" "$tag" $((d * 37 + 1000))
      printf ': %s 03:10:02 SQSH    %s (Toss=%04d)\r\n' "$day" "${tag:0:60}.ABCDEFGHI" $((d % 50))
      printf ': %s 03:10:02 SQSH    TAB\tIN.TAG (Toss=%04d)\r\n' "$day" $((d % 7 + 1))
      printf ': %s 03:10:02 SQSH    =HYPERLINK("x") (Toss=0001)\r\n' "$day"
      printf '+ %s 03:10:09 SQSH End.  Toss=3 (0/s), sent=0 (0/s), mem=13196K\r\n' "$day"
    done
  done
}

: >"$work/empty.log"
"$generator" --lines 20000 --areas 1000 --nodes 1000 --start 2026-01-01 --days 60 \
  -o "$work/wide.log" || exit 1
"$generator" --lines 20000 --hostile 3 --start 2026-01-01 --days 90 -o "$work/damaged.log" || exit 1
hostile_log >"$work/hostile.log"
for log in "$repo/examples/squish.log" "$work/empty.log" "$work/wide.log" "$work/damaged.log" \
  "$work/hostile.log"; do
  name=$(basename "$log" .log)
  page=$work/$name.html
  if ! SOURCE_DATE_EPOCH=1767225600 "$export_program" -o "$page" "$log"; then
    echo "check_export_page: logsum-export failed on $log" >&2
    failed=1
    continue
  fi
  shots=()
  if [[ -n ${CHECK_EXPORT_PAGE_SHOTS:-} ]]; then
    shots=(--screenshot "$CHECK_EXPORT_PAGE_SHOTS/$name.png"
      --phone-screenshot "$CHECK_EXPORT_PAGE_SHOTS/$name-phone.png")
  fi
  python3 "$repo/tools/check_page.py" "$page" "${shots[@]}" ||
    { echo "  (page of $log)" >&2; failed=1; }
done

# The TAB of the hostile log's tag is a space on the page, never the picture of a TAB (U+2409),
# which most fonts lack; every one of its 120 days has its row.
if grep -q $'\xe2\x90\x89' "$work/hostile.html"; then
  echo "check_export_page: the page shows a TAB as U+2409" >&2
  failed=1
fi
days=$(sed -n '/<section id="days">/,/<\/section>/p' "$work/hostile.html" | grep -c '<tr><td')
if [[ $days != 120 ]]; then
  echo "check_export_page: the days table of the hostile page has $days rows, not 120" >&2
  failed=1
fi
exit $failed
