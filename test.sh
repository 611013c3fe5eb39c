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

# What runs beside the tests (the later stages' build, the fuzzers) runs in a process group
# of its own, so that a run that fails or is stopped ends it, and all it started, before it
# exits: a kill of the group reaches cmake, ninja and the compilers, not only a subshell.
declare -A groups=()
in_group() { # command...: runs it in the background as a process group of its own
  set -m
  "$@" &
  set +m
  groups[$!]=1
}
# A group that was waited for is left alone.
done_group() { unset "groups[$1]"; }
# Ends every group still running, and waits until none of it is left: ninja, in the group,
# ends once the compilers it started in groups of their own have. A group still there
# after half a minute is killed.
end_groups() {
  local pid tries
  for pid in "${!groups[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in "${!groups[@]}"; do
    wait "$pid" 2>/dev/null || true
    for ((tries = 0; tries < 300; tries++)); do
      kill -0 -- "-$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  groups=()
}
trap end_groups EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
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
  done_group "$pid"
  fuzz_status[${fuzz_pid[$pid]}]=$status
}

build_stage() { # stage, build jobs
  local build_jobs=$2
  case $1 in
    main)
      configure build
      cmake --build build -j "$build_jobs"
      ;;
    asan)
      configure build-asan -DCORVEXA_SANITIZE=address,undefined -DCORVEXA_BENCH=OFF
      cmake --build build-asan -j "$build_jobs"
      ;;
    tsan)
      configure build-tsan -DCORVEXA_SANITIZE=thread -DCORVEXA_BENCH=OFF
      # The programs of the tests: a long program runs as shards "<program>_shard<i>".
      local targets
      targets=$(ctest --test-dir build-tsan -N -L tsan | sed -n 's/^ *Test *#[0-9]*: //p' | sed 's/_shard[0-9]*$//' | sort -u)
      if [ -n "$targets" ]; then
        # shellcheck disable=SC2086
        cmake --build build-tsan -j "$build_jobs" --target $targets
      fi
      ;;
    fuzz)
      CC=clang CXX=clang++ configure build-fuzz -DCORVEXA_FUZZ=ON -DCORVEXA_SANITIZE=address,undefined \
        -DCORVEXA_TESTS=OFF -DCORVEXA_BENCH=OFF
      cmake --build build-fuzz -j "$build_jobs"
      ;;
    *)
      echo "unknown stage: $1" >&2
      exit 2
      ;;
  esac
}

run_fuzz_stage() {
  # Each target runs its whole time; as many run at once as there are cores.
  local targets=() f name running=0 failed=0
  for f in build-fuzz/bin/fuzz_*; do
    [ -x "$f" ] && targets+=("$f")
  done
  declare -gA fuzz_status=()
  for f in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      reap_fuzzer
      running=$((running - 1))
    fi
    in_group run_fuzzer "$f"
    fuzz_pid[$!]=$f
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    reap_fuzzer
    running=$((running - 1))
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
        setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L tsan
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
read -r -a stage_list <<<"$stages"
first=${stage_list[0]}
later=("${stage_list[@]:1}")
build_stage "$first" "$jobs"
if [ "$jobs" -ge 4 ] && [ "${#later[@]}" -gt 0 ]; then
  later_log=$(mktemp "${TMPDIR:-/tmp}/corvexa-build-XXXXXX")
  build_later() {
    local stage
    for stage in "${later[@]}"; do
      build_stage "$stage" $((jobs - 2))
    done >"$later_log" 2>&1
  }
  in_group build_later
  later_pid=$!
  # A failure here ends the build of the later stages on the way out.
  run_stage "$first" || exit 1
  later_status=0
  wait "$later_pid" || later_status=$?
  done_group "$later_pid"
  echo "== build of the stages ${later[*]}"
  cat "$later_log"
  rm -f "$later_log"
  [ "$later_status" -eq 0 ] || exit 1
else
  run_stage "$first"
  for stage in "${later[@]}"; do
    build_stage "$stage" "$jobs"
  done
fi
for stage in "${later[@]}"; do
  run_stage "$stage"
done
echo "== all tests passed"
