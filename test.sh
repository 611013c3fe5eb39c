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

source scripts/stages.sh
build_command=(scripts/build.sh)
fuzz_dir=build-fuzz
fuzz_seeds=fuzz/seeds
# A fuzzer that writes a file each run has its step's temporary folder in memory.
fuzz_tmpdir=${TMPDIR:-/tmp}
[ -w /dev/shm ] && fuzz_tmpdir=/dev/shm

run_ctest() { # dir, extra ctest arguments...
  local dir=$1; shift
  step ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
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

run_stages "${stage_list[@]}"
echo "== all tests passed"
