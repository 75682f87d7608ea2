#!/usr/bin/env bash
# Vizirad's end on the system's stop (SIGTERM) with the demonstration's site
# (22 controllers, one of each family): the seconds from the signal to
# Vizirad's end, the signal sent during its start-up (a second after it
# started) and while it runs (its journal says it started), each round in a
# folder of its own. One line a round with the load average; that the
# archives stay whole and the list is kept, the whole-program tests check.
# Usage: bench/program/stop_time.sh [build folder (build-test)] [rounds (3)]
# With VZ_STOP_STACKS=<file>, an end that takes more than 5 s has the stacks
# of Vizirad's threads appended to that file (gdb), once a round.
# With VZ_STOP_DISK_WAIT_MS=<ms>, every wait for the disk (fdatasync, fsync)
# of the programs takes that long more, as on a disk busy with others'
# writes (the library tools/diskhold, built in the same folder).
set -euo pipefail
build=${1:-build-test}
rounds=${2:-3}
demo="$build/bin/ViziradDemo"
[ -x "$demo" ] || { echo "no $demo: build ViziradDemo first" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen
if [ -n "${VZ_STOP_DISK_WAIT_MS:-}" ]; then
  [ -f "$build/lib/libvz_disk_hold.so" ] || { echo "no $build/lib/libvz_disk_hold.so: build vz_disk_hold" >&2; exit 2; }
  export LD_PRELOAD="$PWD/$build/lib/libvz_disk_hold.so" VZ_DISK_WAIT_MS="$VZ_STOP_DISK_WAIT_MS"
  case "$build" in /*) LD_PRELOAD="$build/lib/libvz_disk_hold.so" ;; esac
fi

runs() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

vizirad_of() {   # the demonstration's Vizirad, once it runs
  local pid
  for pid in $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in */Vizirad) echo "$pid"; return 0 ;; esac
  done
  return 1
}

started() {      # the day's journal has Vizirad's start line
  local f
  for f in "$1"/program/*/Vizirad-*.log; do
    [ -f "$f" ] && iconv -f cp1251 -t utf-8 "$f" 2>/dev/null | grep -q "Стартовал" && return 0
  done
  return 1
}

for phase in start-up running; do
  for round in $(seq "$rounds"); do
    dir=$(mktemp -d)
    VIZIRAD_HOME="$dir/home" VIZIRAD_SYSDIR="$dir/sys" "$demo" --folder "$dir" >"$dir/demo.log" 2>&1 &
    demo_pid=$!
    vizirad=""
    for _ in $(seq 6000); do vizirad=$(vizirad_of "$demo_pid") && break; sleep 0.1; done
    [ -n "$vizirad" ] || { echo "Vizirad never started" >&2; kill "$demo_pid"; exit 1; }
    if [ "$phase" = running ]; then
      for _ in $(seq 6000); do started "$dir" && break; sleep 0.1; done
      sleep 2
    else
      sleep 1
    fi
    from=$(date +%s.%N)
    kill -TERM "$vizirad"
    told=""
    while runs "$vizirad"; do
      sleep 0.02
      if [ -n "${VZ_STOP_STACKS:-}" ] && [ -z "$told" ] && [ "$(echo "$(date +%s.%N) - $from > 5" | bc)" = 1 ]; then
        told=1
        { echo "== $phase round $round, 5 s after SIGTERM; load $(cat /proc/loadavg)"
          gdb -batch -p "$vizirad" -ex "thread apply all bt 14" 2>/dev/null | grep -E "^Thread|^#" ; } >>"$VZ_STOP_STACKS" || true
      fi
    done
    to=$(date +%s.%N)
    wait "$demo_pid" || true
    printf '%-9s round %d: %6.2f s from SIGTERM to the end; load %s\n' "$phase" "$round" \
      "$(echo "$to - $from" | bc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
    rm -rf "$dir"
  done
done
