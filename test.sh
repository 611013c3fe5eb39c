#!/usr/bin/env bash
# Builds and runs every test: a normal build, then the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the thread tests under
# ThreadSanitizer, and a short run of every fuzz target.
# STAGES (default "main asan tsan fuzz") picks stages; FUZZ_SECONDS sets each fuzz run.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

jobs=$(nproc)
stages=${STAGES:-main asan tsan fuzz}
fuzz_seconds=${FUZZ_SECONDS:-20}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/cmake/tsan.supp}

# Compiler results are cached across runs and clones: paths below this folder are made
# relative on the command line (CCACHE_BASEDIR) and in the objects' debug information and
# file names (-ffile-prefix-map), so the folder a clone is in does not enter the key.
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
prefix_map="-ffile-prefix-map=$PWD/=./"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Line tables only: sanitizer reports keep their files and lines, and the four builds
# stay small on disk.
configure() { # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG $prefix_map" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG $prefix_map" \
    "$@" >/dev/null
}

run_ctest() { # dir, extra ctest arguments...
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

run_fuzzer() { # binary: runs it for the set time on its corpus and seeds, output in its log
  local name corpus
  name=$(basename "$1")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  local seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  "$1" -max_total_time="$fuzz_seconds" "$corpus" "${seeds[@]}" >"build-fuzz/$name.log" 2>&1
}

declare -A fuzz_pid=()
reap_fuzzer() { # waits for one running fuzzer and keeps its exit status
  local pid status=0
  wait -n -p pid || status=$?
  fuzz_status[${fuzz_pid[$pid]}]=$status
}

for stage in $stages; do
  case $stage in
    main)
      echo "== tests"
      configure build
      cmake --build build -j "$jobs"
      run_ctest build
      ;;
    asan)
      echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
      configure build-asan -DCORVEXA_SANITIZE=address,undefined -DCORVEXA_BENCH=OFF
      cmake --build build-asan -j "$jobs"
      run_ctest build-asan
      ;;
    tsan)
      echo "== thread tests under ThreadSanitizer"
      configure build-tsan -DCORVEXA_SANITIZE=thread -DCORVEXA_BENCH=OFF
      targets=$(ctest --test-dir build-tsan -N -L tsan | sed -n 's/^ *Test *#[0-9]*: //p')
      if [ -n "$targets" ]; then
        # shellcheck disable=SC2086
        cmake --build build-tsan -j "$jobs" --target $targets
        # ThreadSanitizer needs the classic address-space layout on recent kernels.
        setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L tsan
      fi
      ;;
    fuzz)
      echo "== fuzz targets, ${fuzz_seconds}s each"
      CC=clang CXX=clang++ configure build-fuzz -DCORVEXA_FUZZ=ON -DCORVEXA_SANITIZE=address,undefined \
        -DCORVEXA_TESTS=OFF -DCORVEXA_BENCH=OFF
      cmake --build build-fuzz -j "$jobs"
      # Each target runs its whole time; as many run at once as there are cores.
      targets=()
      for f in build-fuzz/bin/fuzz_*; do
        [ -x "$f" ] && targets+=("$f")
      done
      declare -A fuzz_status=()
      running=0
      for f in "${targets[@]}"; do
        if [ "$running" -ge "$jobs" ]; then
          reap_fuzzer
          running=$((running - 1))
        fi
        run_fuzzer "$f" &
        fuzz_pid[$!]=$f
        running=$((running + 1))
      done
      while [ "$running" -gt 0 ]; do
        reap_fuzzer
        running=$((running - 1))
      done
      failed=0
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
      [ "$failed" -eq 0 ] || exit 1
      ;;
    *)
      echo "unknown stage: $stage" >&2
      exit 2
      ;;
  esac
done
echo "== all tests passed"
