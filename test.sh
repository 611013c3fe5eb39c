#!/usr/bin/env bash
# Builds and runs every test: a normal build, then the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the thread tests under
# ThreadSanitizer, and a short run of every fuzz target.
# STAGES (default "main asan tsan fuzz") picks stages, in any order; FUZZ_SECONDS sets
# each fuzz run.
set -euo pipefail
cd "$(dirname "$0")"

read -r -a stage_list <<<"${STAGES:-main asan tsan fuzz}"
if [ "${#stage_list[@]}" -eq 0 ]; then
  echo "STAGES names no stage; the stages are main asan tsan fuzz" >&2
  exit 2
fi
for stage in "${stage_list[@]}"; do
  case $stage in
    main | asan | tsan | fuzz) ;;
    *)
      echo "unknown stage: $stage; the stages are main asan tsan fuzz" >&2
      exit 2
      ;;
  esac
done

# In the foreground: apt-get may ask for sudo's password on the terminal.
./scripts/deps.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-20}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/cmake/tsan.supp}

# Each step of the run (a build, a stage's tests, a fuzzer) is a process group of its own
# under scripts/rungroup.py, which ends all of the group when the step ends, when the run
# stops it, and when the run is gone, killed outright included. The run only ever
# waits for its steps with `wait`, so that a signal to it takes effect at once.
start() { # command...: starts it as a step in the background; the step's pid in $started
  scripts/rungroup.py "$$" "$@" &
  started=$!
}
step() { # command...: runs it as a step
  start "$@"
  wait "$started"
}
# Stops the steps still running, and waits until all of each has ended. Only a step the
# shell has not yet seen end is signalled, so its pid is still the run's.
end_steps() {
  local pid
  for pid in $(jobs -rp); do
    kill -TERM "$pid" 2>/dev/null || true
  done
  wait
}
stop() { # signal: ends the run on it, with its exit status
  trap - "$1" EXIT
  echo "== stopped by SIG$1" >&2
  end_steps
  kill -s "$1" "$$"
}
trap end_steps EXIT
trap 'stop INT' INT
trap 'stop TERM' TERM
trap 'stop HUP' HUP

run_ctest() { # dir, extra ctest arguments...
  local dir=$1; shift
  step ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

# A fuzzer that writes a file each run has its step's temporary folder in memory.
fuzz_tmpdir=${TMPDIR:-/tmp}
[ -w /dev/shm ] && fuzz_tmpdir=/dev/shm
start_fuzzer() { # binary: starts it for the set time on its corpus and seeds, output in its log
  local name corpus seeds=()
  name=$(basename "$1")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  TMPDIR=$fuzz_tmpdir start "$1" -max_total_time="$fuzz_seconds" "$corpus" "${seeds[@]}" >"build-fuzz/$name.log" 2>&1
}

run_fuzz_stage() {
  # Each target runs its whole time; as many run at once as there are cores.
  local targets=() f name failed=0
  local -A fuzzer=() fuzz_status=() # fuzzer: the running ones, by step pid
  for f in build-fuzz/bin/fuzz_*; do
    [ -x "$f" ] && targets+=("$f")
  done
  reap_fuzzer() { # waits for the next of the running fuzzers and keeps its exit status
    local pid status=0
    wait -n -p pid "${!fuzzer[@]}" || status=$?
    fuzz_status[${fuzzer[$pid]}]=$status
    unset "fuzzer[$pid]"
  }
  for f in "${targets[@]}"; do
    [ "${#fuzzer[@]}" -lt "$jobs" ] || reap_fuzzer
    start_fuzzer "$f"
    fuzzer[$started]=$f
  done
  while [ "${#fuzzer[@]}" -gt 0 ]; do
    reap_fuzzer
  done
  for f in "${targets[@]}"; do
    name=$(basename "$f")
    echo "-- $name"
    if [ "${fuzz_status[$f]}" -ne 0 ]; then
      cat "build-fuzz/$name.log"
      failed=1
    else
      tail -n 1 "build-fuzz/$name.log"
    fi
  done
  [ "$failed" -eq 0 ]
}

run_stage() { # stage
  case $1 in
    main)
      echo "== tests"
      run_ctest build
      ;;
    asan)
      echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
      run_ctest build-asan
      ;;
    tsan)
      echo "== thread tests under ThreadSanitizer"
      if [ -n "$(ctest --test-dir build-tsan -N -L tsan | sed -n 's/^ *Test *#[0-9]*: //p')" ]; then
        # ThreadSanitizer needs the classic address-space layout on recent kernels.
        step setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L tsan
      fi
      ;;
    fuzz)
      echo "== fuzz targets, ${fuzz_seconds}s each"
      run_fuzz_stage
      ;;
  esac
}

# The first stage is built and tested on its own. With cores to spare, the later stages
# are built while its tests run (they mostly wait on timers and sockets), on all but two
# cores; their tests then run one stage after another, each with the machine to itself.
first=${stage_list[0]}
later=("${stage_list[@]:1}")
step scripts/build.sh "$jobs" "$first"
if [ "$jobs" -ge 4 ] && [ "${#later[@]}" -gt 0 ]; then
  # The later build's output is kept in a file that has no name once opened, so that
  # nothing of it is left behind however the run ends.
  later_log=$(mktemp "${TMPDIR:-/tmp}/corvexa-build-XXXXXX")
  exec {later_out}>"$later_log" {later_in}<"$later_log"
  rm -f "$later_log"
  start scripts/build.sh $((jobs - 2)) "${later[@]}" >&"$later_out" 2>&1 {later_in}<&-
  later_build=$started
  exec {later_out}>&-
  run_stage "$first" {later_in}<&-
  later_status=0
  wait "$later_build" || later_status=$?
  echo "== build of the stages ${later[*]}"
  cat <&"$later_in"
  exec {later_in}<&-
  [ "$later_status" -eq 0 ] || exit 1
else
  run_stage "$first"
  if [ "${#later[@]}" -gt 0 ]; then
    step scripts/build.sh "$jobs" "${later[@]}"
  fi
fi
for stage in "${later[@]}"; do
  run_stage "$stage"
done
echo "== all tests passed"
