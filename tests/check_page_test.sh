#!/usr/bin/env bash
# tools/check_page.py on the hand-written pages of tests/pages: the good page passes and its
# screenshots are PNGs as wide as the desktop and the phone view; each bad page fails, at the
# sizes where it is bad, for its own fault and no other. It is registered only where a headless
# Chromium is found; run by hand without one, it fails rather than passing.
#
#   tests/check_page_test.sh [REPO]
set -uo pipefail
repo=${1:-$(dirname "$0")/..}
check=$repo/tools/check_page.py
pages=$repo/tests/pages

command -v python3 >/dev/null ||
  { echo "check_page_test: python3 is not installed; tools/install-deps test installs it" >&2; exit 1; }
if [[ -z ${CHECK_PAGE_BROWSER:-} ]]; then
  browser=
  for name in chromium-headless-shell chromium chromium-browser; do
    command -v "$name" >/dev/null && { browser=$name; break; }
  done
  if [[ -z $browser ]]; then
    echo "check_page_test: no headless Chromium (chromium-headless-shell, chromium or" \
      "chromium-browser) is installed; tools/install-deps test installs it" >&2
    exit 1
  fi
fi

failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the check on PAGE and compares its exit status and its messages (without the
# "check_page: PATH: " in front), line by line, with the glob patterns given.
expect() {
  local page=$1 status=$2
  shift 2
  local started=$SECONDS got=0
  python3 "$check" "$pages/$page" "${extra[@]}" 2>"$work/err" || got=$?
  local took=$((SECONDS - started))
  sed "s|^check_page: $pages/$page: ||" "$work/err" >"$work/messages"
  local -a lines=()
  mapfile -t lines <"$work/messages"
  local ok=1
  [[ $got == "$status" ]] || ok=0
  [[ ${#lines[@]} == "$#" ]] || ok=0
  local i=0
  for pattern in "$@"; do
    # shellcheck disable=SC2053
    [[ ${lines[i]:-} == $pattern ]] || ok=0
    i=$((i + 1))
  done
  if ((ok)); then
    echo "$page: status $got as expected (${took} s)"
  else
    echo "check_page_test: $page: wanted status $status and $# messages:" >&2
    printf '  %s\n' "$@" >&2
    echo "got status $got and:" >&2
    sed 's/^/  /' "$work/err" >&2
    failed=1
  fi
}

desktop='desktop 1280x900'
phone='phone 390x844'
offline='(only the page itself and data: URLs)'

extra=(--screenshot "$work/good.png" --phone-screenshot "$work/good-phone.png")
expect good.html 0
extra=()
# The screenshots: PNGs of the desktop and the phone width, and higher than the window: the
# good page is longer than 900 pixels, and the whole page is taken.
python3 - "$work/good.png" "$work/good-phone.png" <<'EOF' || failed=1
import struct, sys
for path, want in zip(sys.argv[1:], (1280, 390)):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"check_page_test: the {want} px screenshot is not a PNG")
    width, height = struct.unpack(">II", data[16:24])
    if width != want or height <= 900:
        sys.exit(f"check_page_test: the screenshot is {width}x{height}: not {want} wide, or not the whole page")
EOF

expect fetch_http.html 1 \
  "$desktop: request for http://example.com/stats.json $offline" \
  "$phone: request for http://example.com/stats.json $offline"
expect stylesheet_https.html 1 \
  "$desktop: request for https://example.com/style.css $offline" \
  "$phone: request for https://example.com/style.css $offline"
expect console_error.html 1 \
  "$desktop: console.error: chart data missing" \
  "$phone: console.error: chart data missing"
expect uncaught_exception.html 1 \
  "$desktop: uncaught exception: TypeError: *null*" \
  "$phone: uncaught exception: TypeError: *null*"
expect zero_size_svg.html 1 \
  "$desktop: svg 2 #empty is 300x0 (zero size)" \
  "$phone: svg 2 #empty is 300x0 (zero size)"
expect phone_zero_svg.html 1 \
  "$phone: svg 2 #wide is 0x0 (zero size)"
expect no_svg.html 1 \
  "$desktop: no svg element on the page" \
  "$phone: no svg element on the page"
# Number cells out of reach on a phone: in a table that makes the page wider than the window,
# in a scroll box wider than the window, after a name that fills the scroll box, cut off by a
# box that hides its overflow. At the desktop size all of them fit.
expect wide_table.html 1 \
  "$phone: table 1 #nodes: * number cells lie outside the window (it is 390 px wide), the first *" \
  "$phone: table 2 #areas: 2 number cells lie in a box that reaches outside the window (it is 390 px wide), the first \"879\" at *"
expect long_name.html 1 \
  "$phone: table 1 #areas: 2 number cells come first in their row but lie beyond the edge of their scroll box (at 374 px): the columns before push the numbers out of view, the first \"167,331\" at *"
expect clipped_numbers.html 1 \
  "$phone: table 1 #hours: * number cells are cut off by a box that hides what overflows it (its edge at 374 px), the first *"
# Day labels made larger for a phone than the room between them.
expect overlapping_labels.html 1 \
  "$phone: svg 1 #per-day: 7 pairs of texts overlap, the first \"01 Dec\" and \"05 Dec\""

# A browser that cannot be found is an error of the check (status 2), never a pass.
CHECK_PAGE_BROWSER=no-such-browser expect good.html 2 \
  "\$CHECK_PAGE_BROWSER names no-such-browser, which is not a program"

exit "$failed"
