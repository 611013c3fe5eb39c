# shellcheck shell=bash disable=SC2154
# The stage runner of the test command, sourced by test.sh (and by its own test, with
# stand-in stages). The sourcing script sets, before run_stages:
#   jobs           the cores to use
#   build_command  an array; "${build_command[@]}" JOBS STAGE... builds those stages
#   fuzz_dir       the fuzz build: fuzz targets in $fuzz_dir/bin, corpora and logs beside
#   fuzz_seeds     the folder of the fuzz targets' seed folders
#   fuzz_seconds   the length of each fuzz run
#   fuzz_tmpdir    the temporary folder of the fuzzers' steps
# and defines run_stage STAGE, which tests a built stage with `step` (run_fuzz_stage for
# the fuzz targets).

# Each step of the run (a build, a stage's tests, a fuzzer) is a process group of its own
# under rungroup.py, which ends all of the group when the step ends, when the run stops
# it, and when the run is gone, killed outright included. The run only ever waits for its
# steps with `wait`, so that a signal to it takes effect at once.
rungroup=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/rungroup.py

start() { # command...: starts it as a step in the background; the step's pid in $started
  "$rungroup" "$$" "$@" &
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

start_fuzzer() { # binary: starts it for the set time on its corpus and seeds, output in its log
  local name corpus seeds=()
  name=$(basename "$1")
  corpus=$fuzz_dir/corpus/$name
  mkdir -p "$corpus"
  [ -d "$fuzz_seeds/$name" ] && seeds=("$fuzz_seeds/$name")
  TMPDIR=$fuzz_tmpdir start "$1" -max_total_time="$fuzz_seconds" "$corpus" "${seeds[@]}" >"$fuzz_dir/$name.log" 2>&1
}

run_fuzz_stage() {
  # Each target runs its whole time; as many run at once as there are cores. Only the
  # fuzzers are waited for here: a build of later stages may run beside them.
  local targets=() f name failed=0
  local -A fuzzer=() fuzz_status=() # fuzzer: the running ones, by step pid
  for f in "$fuzz_dir"/bin/fuzz_*; do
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
      cat "$fuzz_dir/$name.log"
      failed=1
    else
      tail -n 1 "$fuzz_dir/$name.log"
    fi
  done
  [ "$failed" -eq 0 ]
}

# Builds and tests the stages, in the order given. The first stage is built and tested on
# its own. With cores to spare, the later stages are built while its tests run (they
# mostly wait on timers and sockets), on all but two cores; their tests then run one stage
# after another, each with the machine to itself.
run_stages() { # stage...
  local first=$1 stage later_build later_log later_out later_in later_status=0
  shift
  local later=("$@")
  trap end_steps EXIT
  trap 'stop INT' INT
  trap 'stop TERM' TERM
  trap 'stop HUP' HUP
  step "${build_command[@]}" "$jobs" "$first"
  if [ "$jobs" -ge 4 ] && [ "${#later[@]}" -gt 0 ]; then
    # The later build's output is kept in a file that has no name once opened, so that
    # nothing of it is left behind however the run ends.
    later_log=$(mktemp "${TMPDIR:-/tmp}/corvexa-build-XXXXXX")
    # shellcheck disable=SC2094
    exec {later_out}>"$later_log" {later_in}<"$later_log"
    rm -f "$later_log"
    start "${build_command[@]}" $((jobs - 2)) "${later[@]}" >&"$later_out" 2>&1 {later_in}<&-
    later_build=$started
    exec {later_out}>&-
    run_stage "$first" {later_in}<&-
    wait "$later_build" || later_status=$?
    echo "== build of the stages ${later[*]}"
    cat <&"$later_in"
    exec {later_in}<&-
    [ "$later_status" -eq 0 ] || return 1
  else
    run_stage "$first"
    if [ "${#later[@]}" -gt 0 ]; then
      step "${build_command[@]}" "$jobs" "${later[@]}"
    fi
  fi
  for stage in "${later[@]}"; do
    run_stage "$stage"
  done
}
