#!/usr/bin/env bash
# The folders under src/ and the folders each may include headers from. A folder names only
# folders on the lines above its own, so the includes can form no cycle: a line is read, then
# interpreted, then reported, and the two programs above them all (logsum and logsum-export)
# tie them together. Tests, benchmarks, the fuzz target and testing/ may include any of them;
# src/ includes none of those.
#
#   tools/check_layout.sh [REPO]     exit status 1 and the offending lines when a rule is broken
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

rules='
port:
fidonet:   port
args:      port
messages:  port args
interpret: port args
read:      port interpret
report:    port args messages interpret
api:       port args messages interpret read report
logsum:    args messages api
history:   port args messages interpret read report api
export:    port args messages interpret read report api fidonet history
'

declare -A allowed=()
failed=0
while read -r line; do
  [[ -z $line ]] && continue
  folder=${line%%:*}
  allowed[$folder]=" $folder "
  for other in ${line#*:}; do
    if [[ -z ${allowed[$other]:-} ]]; then
      echo "check_layout: $folder names $other, which is not on a line above it" >&2
      failed=1
    fi
    allowed[$folder]+="$other "
  done
done <<<"$rules"

for dir in src/*/; do
  folder=$(basename "$dir")
  if [[ -z ${allowed[$folder]:-} ]]; then
    echo "check_layout: src/$folder is not in the list of folders" >&2
    failed=1
    continue
  fi
  while IFS=: read -r file number text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    if [[ $target != */* ]]; then
      echo "$file:$number: $text: a header is named with its folder" >&2
      failed=1
    elif [[ ${allowed[$folder]} != *" ${target%%/*} "* ]]; then
      echo "$file:$number: $text: src/$folder may include only from:${allowed[$folder]}" >&2
      failed=1
    fi
  done < <(grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir"* || true)
done
exit "$failed"
