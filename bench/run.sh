#!/usr/bin/env bash
# Times logsum on a large generated tosser log against `wc -l` on the same file.
#
#   bench/run.sh [--size BYTES] [--days N] [--keep DIR] [--runs N] [--build DIR]
#       Default mode: one log of BYTES (default 1 GiB), its runs spread over N days (the
#       generator's --days; default its own, 30). Times `wc -l LOG` and
#       `logsum -q -rsnapd LOG > /dev/null` alternately, N runs each (default 5) after one
#       warm-up of each, and prints both medians, the ratio logsum/wc, lines per second and
#       the peak resident memory of logsum.
#   bench/run.sh --scaling [--size BYTES] ...
#       Three logs of BYTES (default 200 MB) with 10, 1,000 and 100,000 distinct areas and
#       addresses; prints logsum's median time on each and the max/min ratio, and the same
#       with the summary report alone (-rs), which leaves out the report rows per area and
#       address.
#   bench/run.sh --scaling-instructions [--size BYTES] [--head BYTES] ...
#       The logs of --scaling; instructions per line of `logsum -q -rs` (the summary report
#       alone) on each, whole or its first --head bytes, counted as --instructions counts them,
#       and the ratio of the largest to the smallest (target <= 1.7). A shorter part gives the
#       first filling of the tables more weight: 1.72 on 20 MB, 1.67 on 100 MB, 1.65 whole
#       (2026-12-17); 1.68 whole after the speed work of 2026-12-18, and again 1.68 after the
#       second round of that day (447.7 and 753.2 instructions a line).
#   bench/run.sh --memory [--size BYTES] [--small-size BYTES] ...
#       Peak resident memory of logsum on a log of BYTES (default 1 GiB) and one of
#       --small-size (default 100 MiB).
#   bench/run.sh --export [--size BYTES] ...
#       logsum-export against logsum on one log of BYTES (default 1 GiB): medians of
#       `logsum -q -rsnapd`, `logsum-export --format json` and `--format html`, run in turn, their
#       ratios to logsum (target <= 1.15) and their peak resident memory; and the time of a
#       period of one week out of the log, against reading all of it.
#   bench/run.sh --history [--size BYTES] ...
#       logsum-export's history store on one log of BYTES (default 1 GiB): medians of
#       `logsum-export --format json LOG`, of adding the log to an empty store
#       (`--history STORE --add-only LOG`, the store removed before each run) and of adding it
#       again to the full store, their ratios to the first (targets <= 1.5); the peak resident
#       memory of the import; the store's size after one import against the log's (target
#       <= 0.20); a week's report out of the full store (--since, --until, the week of
#       --export) against reading the whole log (target <= 0.10); and adding a piece of 5 MB,
#       a week's log of its own, to the full store, as a weekly cron job does.
#   bench/run.sh --instructions [--size BYTES] [--head BYTES] [--annotate]
#       Instructions per line: runs `logsum -q -rsnapd` under valgrind's callgrind on the first
#       --head bytes (default 20000000) of the log of BYTES (default 1 GiB) and prints the
#       instructions of the whole program (both threads), the lines and their ratio. Builds the
#       default RelWithDebInfo build (-O2, the per-line sources -O3) into build-callgrind (or
#       --build DIR), the build the figure is kept for. --annotate also prints where the
#       instructions go (callgrind_annotate).
#       Needs valgrind.
#
# The logs are written with the project's generator, logsum-gen-log (seed 1, CR LF, default
# mix), into a temporary folder that is removed at exit. --keep DIR writes them into DIR instead
# and reuses a log found there on the next run. The history store of --history is made next to
# the logs and removed at exit.
# The program and the generator are built in Release into build-bench (or --build DIR) when
# needed. Needs bash, coreutils, awk, CMake, Ninja and a C++ compiler (and uses /usr/bin/time
# when present).
set -euo pipefail
export LC_ALL=C # '.' as decimal point, in EPOCHREALTIME too

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seed=1
mode=main
size=
small_size=$((100 * 1024 * 1024))
head_bytes=20000000
head_given=0
annotate=0
days=
keep=
runs=5
build=

usage() {
  sed -n '2,/^set -e/{/^#/{s/^# \{0,1\}//;p}}' "${BASH_SOURCE[0]}"
  exit "${1:-0}"
}

while (($#)); do
  case $1 in
    --size) size=$2; shift 2 ;;
    --small-size) small_size=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --scaling) mode=scaling; shift ;;
    --scaling-instructions) mode=scaling_instructions; shift ;;
    --memory) mode=memory; shift ;;
    --export) mode=export; shift ;;
    --history) mode=history; shift ;;
    --instructions) mode=instructions; shift ;;
    --head) head_bytes=$2; head_given=1; shift 2 ;;
    --days) days=$2; shift 2 ;;
    --annotate) annotate=1; shift ;;
    -h | --help) usage 0 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; usage 1 >&2 ;;
  esac
done
for n in "${size:-1}" "$small_size" "$runs" "$head_bytes" "${days:-1}"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: '$n' is not a positive number" >&2; exit 1; }
done
if [[ -z $size ]]; then
  if [[ $mode == scaling || $mode == scaling_instructions ]]; then
    size=200000000
  else
    size=$((1024 * 1024 * 1024))
  fi
fi

# ---- where the logs go ----------------------------------------------------------------------
if [[ -n $keep ]]; then
  mkdir -p "$keep"
  logdir=$(cd "$keep" && pwd)
  trap 'rm -f "$logdir"/*.part "$logdir/".{rss,cpu,err}.$$ "$logdir/callgrind.out.$$" \
    "$logdir/.history.$$.sqlite"{,-wal,-shm}' EXIT
else
  logdir=$(mktemp -d "${TMPDIR:-/tmp}/logsum-bench.XXXXXX")
  trap 'rm -rf "$logdir"' EXIT
fi
trap 'exit 130' INT TERM # runs the EXIT trap

# gen_log FILE EXTRA-GENERATOR-ARGS...: writes the log unless FILE already holds one.
gen_log() {
  local file=$1
  shift
  if [[ -s $file ]]; then
    echo "reusing $file" >&2
    return
  fi
  echo "generating $file ($* ) ..." >&2
  local t0=$EPOCHREALTIME
  "$gen" --seed "$seed" "$@" -o "$file.part"
  mv "$file.part" "$file"
  echo "  done in $(fmt_us $(($(us "$EPOCHREALTIME") - $(us "$t0")))) s" >&2
}

# ---- the program -----------------------------------------------------------------------------
# quietly CMD...: runs CMD, showing its output only when it fails.
quietly() {
  local out
  out=$("$@" 2>&1) || { printf '%s\n' "$out" >&2; echo "run.sh: failed: $*" >&2; exit 1; }
}
# Instructions are counted in the default build (RelWithDebInfo), times in Release.
if [[ $mode == instructions || $mode == scaling_instructions ]]; then
  build=${build:-$repo/build-callgrind}
  build_type=RelWithDebInfo
else
  build=${build:-$repo/build-bench}
  build_type=Release
fi
if [[ ! -f $build/build.ninja ]]; then
  quietly cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=$build_type -DBUILD_TESTING=OFF
fi
quietly cmake --build "$build" --target logsum logsum-export logsum-gen-log
logsum="$build/logsum"
logsum_export="$build/logsum-export"
gen="$build/logsum-gen-log"
# A fixed "now" so that every run reads the log the same way.
export SOURCE_DATE_EPOCH=1768910400

# ---- timing ----------------------------------------------------------------------------------
# us SEC.USEC -> integer microseconds
us() {
  local s=${1%.*} f=${1#*.}000000
  echo $((10#$s * 1000000 + 10#${f:0:6}))
}
# fmt_us MICROSECONDS -> seconds with three decimals
fmt_us() { printf '%d.%03d' $(($1 / 1000000)) $((($1 % 1000000 + 500) / 1000)); }
# fmt_ratio A B -> A/B with two decimals
fmt_ratio() {
  local r=$(((200 * $1 / $2 + 1) / 2))
  printf '%d.%02d' $((r / 100)) $((r % 100))
}
# fmt_kib KIB -> MiB with one decimal
fmt_kib() {
  local t=$(((20 * $1 / 1024 + 1) / 2))
  printf '%d.%d' $((t / 10)) $((t % 10))
}
# median N...
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
max() { printf '%s\n' "$@" | sort -n | tail -n 1; }
min() { printf '%s\n' "$@" | sort -n | head -n 1; }

rss_file="$logdir/.rss.$$"
cpu_file="$logdir/.cpu.$$"
err_file="$logdir/.err.$$" # the measured command's standard error, shown when it fails
fail() {
  echo "run.sh: failed: $*" >&2
  cat "$err_file" >&2
  exit 1
}
# GNU time reports the peak resident set (in KiB) of the command it runs. Without it, the
# script reads VmHWM from /proc/PID/status while the command runs (builtins only, every 5 ms).
if [[ -x /usr/bin/time ]] && /usr/bin/time -f '%M' -o /dev/null true 2>/dev/null; then
  rss_tool="/usr/bin/time -f %M"
else
  rss_tool="/proc/PID/status VmHWM"
  exec {nap_fd}<> <(:) # a pipe nobody writes to: `read -t` on it sleeps without a fork
fi

# children_cpu: sets CHILDREN_US to the user + system time of this shell's finished children.
# Not to be called in a subshell (as in $(...)): a subshell's children are not this shell's.
children_cpu() {
  local user sys
  times >"$cpu_file"
  { read -r _; read -r user sys; } <"$cpu_file"
  CHILDREN_US=$(($(minsec_us "$user") + $(minsec_us "$sys")))
}
# minsec_us 1m2.345s -> integer microseconds
minsec_us() {
  local m=${1%%m*} s=${1#*m}
  echo $((10#$m * 60000000 + $(us "${s%s}")))
}

# measure CMD...: runs CMD with its output to /dev/null; sets WALL_US, CPU_US (user + system)
# and PEAK_KIB.
measure() {
  local t0 t1 c0
  children_cpu
  c0=$CHILDREN_US
  if [[ $rss_tool == /usr/bin/time* ]]; then
    t0=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$rss_file" "$@" >/dev/null 2>"$err_file" || fail "$@"
    t1=$EPOCHREALTIME
    PEAK_KIB=$(tail -n 1 "$rss_file")
  else
    local pid key value name state hwm peak=0 comm=${1##*/}
    comm=${comm:0:15} # the name the kernel shows once the command is running
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>"$err_file" &
    pid=$!
    while :; do
      name='' state=Z hwm=0
      while read -r key value _; do
        case $key in
          Name:) name=$value ;;
          State:) state=$value ;;
          VmHWM:) hwm=$value ;;
        esac
      done 2>/dev/null <"/proc/$pid/status" || break
      # Before the exec the process is still a copy of this shell: not counted.
      [[ $name == "$comm" ]] && ((hwm > peak)) && peak=$hwm
      [[ $state == Z ]] && break
      read -r -t 0.005 -u "$nap_fd" _ || true
    done
    wait "$pid" || fail "$@"
    t1=$EPOCHREALTIME
    PEAK_KIB=$peak
  fi
  WALL_US=$(($(us "$t1") - $(us "$t0")))
  children_cpu
  CPU_US=$((CHILDREN_US - c0))
}

run_wc() { measure wc -l "$1"; }
run_logsum() { measure "$logsum" -q -rsnapd "$1"; }
# The summary report alone: its cost does not grow with the tables, so this run shows the
# per-line cost apart from printing one report row per area and address.
run_summary() { measure "$logsum" -q -rs "$1"; }

line_count() { wc -l <"$1"; }

# distinct_counts LOG -> "AREAS ADDRESSES": the echo areas of toss lines and the addresses of
# packet origin and outbound mail lines that the log really holds.
distinct_counts() {
  awk '
    index($0, "(Toss=") {
      tag = substr($0, 27)
      sub(/^[ \t\r]+/, "", tag)
      sub(/[ \t\r].*/, "", tag)
      if (tag != "") areas[toupper(tag)] = 1
    }
    match($0, /(Orig=|ing mail for )[0-9]+:[0-9]+\/[0-9]+(\.[0-9]+)?/) {
      a = substr($0, RSTART, RLENGTH)
      sub(/^(Orig=|ing mail for )/, "", a)
      n = split(a, part, /[:\/.]/)
      addrs[(part[1] + 0) ":" (part[2] + 0) "/" (part[3] + 0) "." (n > 3 ? part[4] + 0 : 0)] = 1
    }
    END {
      na = 0; nn = 0
      for (k in areas) na++
      for (k in addrs) nn++
      print na, nn
    }' "$1"
}

rule() { printf '%s\n' "------------------------------------------------------------------"; }
header() {
  echo
  echo "logsum benchmark: $1"
  if [[ $mode == instructions || $mode == scaling_instructions ]]; then
    echo "host $(uname -n), valgrind $(valgrind --version)"
  else
    echo "host $(uname -n), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each after a warm-up"
  fi
  echo "logsum: $logsum; peak RSS via $rss_tool"
  rule
}

# ---- default mode: logsum against wc -l -------------------------------------------------------
main_mode() {
  local log="$logdir/tosser-s$seed-$size.log" spread=()
  if [[ -n $days ]]; then
    log="$logdir/tosser-s$seed-$size-days$days.log"
    spread=(--days "$days")
  fi
  gen_log "$log" --bytes "$size" "${spread[@]}"
  local bytes lines
  bytes=$(stat -c %s "$log")
  lines=$(line_count "$log")

  local wc_t=() ls_t=() wc_c=() ls_c=() ls_m=() i
  run_wc "$log"
  run_logsum "$log"
  for ((i = 0; i < runs; i++)); do
    run_wc "$log"
    wc_t+=("$WALL_US")
    wc_c+=("$CPU_US")
    run_logsum "$log"
    ls_t+=("$WALL_US")
    ls_c+=("$CPU_US")
    ls_m+=("$PEAK_KIB")
  done
  local wc_med ls_med wc_cpu ls_cpu peak
  wc_med=$(median "${wc_t[@]}")
  ls_med=$(median "${ls_t[@]}")
  wc_cpu=$(median "${wc_c[@]}")
  ls_cpu=$(median "${ls_c[@]}")
  peak=$(max "${ls_m[@]}")

  header "logsum -q -rsnapd against wc -l"
  printf '%-26s %s bytes, %s lines\n' "log" "$bytes" "$lines"
  printf '%-26s %10s s   (runs:%s)\n' "wc -l median" "$(fmt_us "$wc_med")" \
    "$(for t in "${wc_t[@]}"; do printf ' %s' "$(fmt_us "$t")"; done)"
  printf '%-26s %10s s   (runs:%s)\n' "logsum median" "$(fmt_us "$ls_med")" \
    "$(for t in "${ls_t[@]}"; do printf ' %s' "$(fmt_us "$t")"; done)"
  printf '%-26s %10s     (targets: <= 2.0 on 1 GiB; <= 2.4 on 256 MiB with --days 400)\n' \
    "ratio logsum / wc -l" "$(fmt_ratio "$ls_med" "$wc_med")"
  # On a busy machine the processor time (user + system, 10 ms steps) is the steadier figure.
  printf '%-26s %10s s   wc -l %s s, ratio %s\n' "logsum CPU median" "$(fmt_us "$ls_cpu")" \
    "$(fmt_us "$wc_cpu")" "$( ((wc_cpu > 0)) && fmt_ratio "$ls_cpu" "$wc_cpu" || echo -)"
  printf '%-26s %10s\n' "logsum lines per second" "$((lines * 1000000 / ls_med))"
  printf '%-26s %10s MB/s\n' "logsum throughput" "$((bytes / ls_med))"
  printf '%-26s %10s MiB (%s KiB; target <= 16 MiB)\n' "logsum peak RSS" "$(fmt_kib "$peak")" "$peak"
  rule
}

# ---- scaling: equal size, 10 / 1,000 / 100,000 distinct areas and addresses -------------------
scaling_mode() {
  local counts=(10 1000 100000) logs=() n i k
  for n in "${counts[@]}"; do
    logs+=("$logdir/tosser-s$seed-$size-a$n-n$n.log")
    gen_log "${logs[-1]}" --bytes "$size" --areas "$n" --nodes "$n"
  done
  local -A times=() cpus=() peaks=() stimes=()
  for k in "${!logs[@]}"; do run_logsum "${logs[$k]}"; done # warm-up
  for ((i = 0; i < runs; i++)); do
    for k in "${!logs[@]}"; do # round robin, so that load changes hit every log alike
      run_logsum "${logs[$k]}"
      times[$k]+=" $WALL_US"
      cpus[$k]+=" $CPU_US"
      peaks[$k]+=" $PEAK_KIB"
      run_summary "${logs[$k]}"
      stimes[$k]+=" $WALL_US"
    done
  done
  header "scaling with distinct areas and addresses (logs of $size bytes)"
  printf '%-15s %9s %9s %10s %9s %9s %8s %8s %9s\n' "--areas/--nodes" "areas" "addresses" "lines" \
    "median s" "CPU s" "ns/line" "RSS MiB" "-rs s"
  local meds=() cmeds=() smeds=() med cmed smed lines seen
  for k in "${!logs[@]}"; do
    # shellcheck disable=SC2086
    med=$(median ${times[$k]})
    # shellcheck disable=SC2086
    cmed=$(median ${cpus[$k]})
    # shellcheck disable=SC2086
    smed=$(median ${stimes[$k]})
    meds+=("$med")
    cmeds+=("$cmed")
    smeds+=("$smed")
    lines=$(line_count "${logs[$k]}")
    read -ra seen < <(distinct_counts "${logs[$k]}")
    # shellcheck disable=SC2086
    printf '%-15s %9s %9s %10s %9s %9s %8s %8s %9s\n' "${counts[$k]}" "${seen[0]}" "${seen[1]}" \
      "$lines" "$(fmt_us "$med")" "$(fmt_us "$cmed")" "$((med * 1000 / lines))" \
      "$(fmt_kib "$(max ${peaks[$k]})")" "$(fmt_us "$smed")"
  done
  echo "(areas, addresses: the distinct ones the log holds; ns/line from the median time;"
  echo " -rs s: median time with the summary report alone, whose cost does not grow with them)"
  printf '%-15s %s   (target <= 1.5); by CPU time %s; summary report alone %s\n' \
    "max / min time" "$(fmt_ratio "$(max "${meds[@]}")" "$(min "${meds[@]}")")" \
    "$(fmt_ratio "$(max "${cmeds[@]}")" "$(min "${cmeds[@]}")")" \
    "$(fmt_ratio "$(max "${smeds[@]}")" "$(min "${smeds[@]}")")"
  rule
}

# ---- memory: peak RSS at two log sizes --------------------------------------------------------
memory_mode() {
  local sizes=("$small_size" "$size") logs=() s i k
  for s in "${sizes[@]}"; do
    logs+=("$logdir/tosser-s$seed-$s.log")
    gen_log "${logs[-1]}" --bytes "$s"
  done
  local -A times=() peaks=()
  for k in "${!logs[@]}"; do run_logsum "${logs[$k]}"; done # warm-up
  for ((i = 0; i < runs; i++)); do
    for k in "${!logs[@]}"; do
      run_logsum "${logs[$k]}"
      times[$k]+=" $WALL_US"
      peaks[$k]+=" $PEAK_KIB"
    done
  done
  header "peak resident memory against log size"
  printf '%-14s %12s %10s %14s %14s\n' "log bytes" "lines" "median s" "peak RSS KiB" "peak RSS MiB"
  local pk=()
  for k in "${!logs[@]}"; do
    # shellcheck disable=SC2086
    pk+=("$(max ${peaks[$k]})")
    # shellcheck disable=SC2086
    printf '%-14s %12s %10s %14s %14s\n' "$(stat -c %s "${logs[$k]}")" "$(line_count "${logs[$k]}")" \
      "$(fmt_us "$(median ${times[$k]})")" "${pk[-1]}" "$(fmt_kib "${pk[-1]}")"
  done
  printf '%-14s %s KiB   (target: about 0, both <= 16 MiB)\n' "difference" "$((pk[1] - pk[0]))"
  rule
}

# ---- instructions: callgrind's count over both threads, per line ------------------------------
# count_instructions LOG ARGS...: INSTRUCTIONS and LINES of `logsum ARGS LOG` under callgrind,
# whose output stays in CALLGRIND_OUT until the next call.
CALLGRIND_OUT="$logdir/callgrind.out.$$"
count_instructions() {
  local log=$1
  shift
  # One output file for the whole process: its totals count every thread.
  valgrind --tool=callgrind --separate-threads=no --callgrind-out-file="$CALLGRIND_OUT" \
    "$logsum" "$@" "$log" >/dev/null 2>"$err_file" || fail valgrind "$logsum" "$@" "$log"
  INSTRUCTIONS=$(awk '$1 == "summary:" { print $2 }' "$CALLGRIND_OUT")
  # Every line the program counts, the last one without a line end too.
  LINES=$(awk 'END { print NR }' "$log")
}

per_line() {
  awk -v i="$INSTRUCTIONS" -v l="$LINES" 'BEGIN { printf "%.1f", i / l }'
}

scaling_instructions_mode() {
  command -v valgrind >/dev/null || { echo "run.sh: needs valgrind" >&2; exit 1; }
  local counts=(10 1000 100000) ratios=() n log part
  header "instructions per line with distinct areas and addresses (logsum -q -rs, $build_type)"
  printf '%-15s %14s %10s %10s\n' "--areas/--nodes" "instructions" "lines" "per line"
  for n in "${counts[@]}"; do
    log="$logdir/tosser-s$seed-$size-a$n-n$n.log"
    gen_log "$log" --bytes "$size" --areas "$n" --nodes "$n"
    part=$log
    if ((head_given)); then
      part="$log-head$head_bytes"
      [[ -s $part ]] || head -c "$head_bytes" "$log" >"$part"
    fi
    count_instructions "$part" -q -rs
    ratios+=("$(per_line)")
    printf '%-15s %14s %10s %10s\n' "$n" "$INSTRUCTIONS" "$LINES" "${ratios[-1]}"
  done
  printf '%-15s %s   (target <= 1.7; %s logs of %s bytes)\n' "max / min" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 }
      END { printf "%.2f", hi / lo }')" \
    "$( ((head_given)) && echo "the first $head_bytes bytes of" || echo "whole")" "$size"
  rule
}

instructions_mode() {
  command -v valgrind >/dev/null || { echo "run.sh: --instructions needs valgrind" >&2; exit 1; }
  local log="$logdir/tosser-s$seed-$size.log"
  gen_log "$log" --bytes "$size"
  local part="$logdir/tosser-s$seed-$size-head$head_bytes.log"
  [[ -s $part ]] || head -c "$head_bytes" "$log" >"$part"
  count_instructions "$part" -q -rsnapd
  header "instructions per line (callgrind, logsum -q -rsnapd, $build_type)"
  printf '%-26s first %s bytes of a %s-byte log\n' "log" "$head_bytes" "$size"
  printf '%-26s %12s\n' "instructions" "$INSTRUCTIONS"
  printf '%-26s %12s\n' "lines" "$LINES"
  printf '%-26s %12s     (target <= 450)\n' "instructions / line" "$(per_line)"
  rule
  if ((annotate)); then
    callgrind_annotate --inclusive=yes "$CALLGRIND_OUT" | head -n 60
  fi
}

# log_week LOG: sets SINCE and UNTIL to a week of the log, the seven days from the third day of
# its first month on, in the year of the fixed "now".
log_week() {
  local month
  month=$(awk 'substr($0, 19, 4) == "SQSH" { print substr($0, 6, 3); exit }' "$1")
  SINCE=$(date -d "3 $month $(date -d @"$SOURCE_DATE_EPOCH" +%Y)" +%F)
  UNTIL=$(date -d "$SINCE + 7 days" +%F)
}

# ---- export: logsum-export against logsum ------------------------------------------------------
export_mode() {
  local log="$logdir/tosser-s$seed-$size.log"
  gen_log "$log" --bytes "$size"
  local since until
  log_week "$log"
  since=$SINCE until=$UNTIL
  local names=(logsum json html week) i k
  local -A times=() peaks=()
  run_variant() {
    case $1 in
      logsum) measure "$logsum" -q -rsnapd "$log" ;;
      json) measure "$logsum_export" --format json "$log" ;;
      html) measure "$logsum_export" --format html "$log" ;;
      week) measure "$logsum_export" --format json --since "$since" --until "$until" "$log" ;;
    esac
  }
  for k in "${names[@]}"; do run_variant "$k"; done # warm-up
  for ((i = 0; i < runs; i++)); do
    for k in "${names[@]}"; do
      run_variant "$k"
      times[$k]+=" $WALL_US"
      peaks[$k]+=" $PEAK_KIB"
    done
  done
  header "logsum-export against logsum -q -rsnapd"
  printf '%-44s %10s %12s %10s\n' "command" "median s" "/ logsum" "RSS MiB"
  local base
  # shellcheck disable=SC2086
  base=$(median ${times[logsum]})
  for k in "${names[@]}"; do
    local med peak label
    # shellcheck disable=SC2086
    med=$(median ${times[$k]})
    # shellcheck disable=SC2086
    peak=$(max ${peaks[$k]})
    case $k in
      logsum) label="logsum -q -rsnapd" ;;
      json) label="logsum-export --format json" ;;
      html) label="logsum-export --format html" ;;
      week) label="json, --since $since --until $until" ;;
    esac
    printf '%-44s %10s %12s %10s\n' "$label" "$(fmt_us "$med")" "$(fmt_ratio "$med" "$base")" \
      "$(fmt_kib "$peak")"
  done
  echo "(target: json and html <= 1.15 times logsum; a week costs no more than the whole log)"
  rule
}

# ---- history: logsum-export's store against reading the log -----------------------------------
history_mode() {
  local log="$logdir/tosser-s$seed-$size.log"
  gen_log "$log" --bytes "$size"
  local since until
  log_week "$log"
  since=$SINCE until=$UNTIL
  local store="$logdir/.history.$$.sqlite"
  local piece="$logdir/week-s2-5000000.log"
  if [[ ! -s $piece ]]; then
    "$gen" --seed 2 --bytes 5000000 --start "$since" --days 7 -o "$piece.part"
    mv "$piece.part" "$piece"
  fi
  local names=(json import again week piece) i k
  local -A times=() cpus=() peaks=()
  local sizes=() wal_sizes=() added='' again=''
  store_bytes() { stat -c %s "$1" 2>/dev/null || echo 0; }
  run_variant() {
    case $1 in
      json) measure "$logsum_export" --format json "$log" ;;
      import)
        rm -f "$store" "$store-wal" "$store-shm"
        measure "$logsum_export" --history "$store" --add-only "$log"
        added=$(tail -n 1 "$err_file")
        # The store as the program left it: the file and a write-ahead log not yet folded in.
        wal_sizes+=("$(store_bytes "$store-wal")")
        sizes+=($(($(store_bytes "$store") + wal_sizes[-1])))
        ;;
      again)
        measure "$logsum_export" --history "$store" --add-only "$log"
        again=$(tail -n 1 "$err_file")
        ;;
      week) measure "$logsum_export" --history "$store" --since "$since" --until "$until" \
        --format json ;;
      piece) measure "$logsum_export" --history "$store" --add-only "$piece" ;;
    esac
  }
  for k in "${names[@]}"; do run_variant "$k"; done # warm-up
  sizes=() wal_sizes=()
  for ((i = 0; i < runs; i++)); do
    for k in "${names[@]}"; do # in turn, so that load changes hit every command alike
      run_variant "$k"
      times[$k]+=" $WALL_US"
      cpus[$k]+=" $CPU_US"
      peaks[$k]+=" $PEAK_KIB"
    done
  done
  local bytes store_size
  bytes=$(stat -c %s "$log")
  store_size=$(median "${sizes[@]}")

  header "logsum-export --history against reading the log"
  printf '%-26s %s bytes, %s lines\n' "log" "$bytes" "$(line_count "$log")"
  printf '%-50s %10s %9s %8s %8s   %s\n' "command" "median s" "CPU s" "/ json" "RSS MiB" "target"
  local base
  # shellcheck disable=SC2086
  base=$(median ${times[json]})
  for k in "${names[@]}"; do
    local med cpu peak label target
    # shellcheck disable=SC2086
    med=$(median ${times[$k]})
    # shellcheck disable=SC2086
    cpu=$(median ${cpus[$k]})
    # shellcheck disable=SC2086
    peak=$(max ${peaks[$k]})
    case $k in
      json) label="logsum-export --format json LOG" target='' ;;
      import) label="import into an empty store (--add-only)" target='<= 1.5' ;;
      again) label="the same log again (nothing new)" target='<= 1.5' ;;
      week) label="store, json --since $since --until $until" target='<= 0.10' ;;
      piece) label="a week's piece of 5 MB into the full store" target='' ;;
    esac
    printf '%-50s %10s %9s %8s %8s%s\n' "$label" "$(fmt_us "$med")" "$(fmt_us "$cpu")" \
      "$(fmt_ratio "$med" "$base")" "$(fmt_kib "$peak")" "${target:+   $target}"
  done
  printf '%-26s %s\n' "import" "$added"
  printf '%-26s %s\n' "again" "$again"
  # shellcheck disable=SC2086
  printf '%-26s %10s MiB (%s KiB)\n' "import peak RSS" "$(fmt_kib "$(max ${peaks[import]})")" \
    "$(max ${peaks[import]})"
  printf '%-26s %10s bytes (write-ahead log: %s bytes; runs:%s)\n' "store after one import" \
    "$store_size" "$(max "${wal_sizes[@]}")" "$(for b in "${sizes[@]}"; do printf ' %s' "$b"; done)"
  printf '%-26s %10s     (target <= 0.20)\n' "store / log size" "$(fmt_ratio "$store_size" "$bytes")"
  echo "(ratios: median times against logsum-export --format json on the whole log)"
  rule
}

"${mode}_mode"
