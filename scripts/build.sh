#!/usr/bin/env bash
# Configures and builds stages of the test run, one after another, with the given number
# of jobs: main (build/), asan (build-asan/), tsan (build-tsan/, only the programs of the
# thread tests) and fuzz (build-fuzz/, the fuzz targets, with clang).
#   scripts/build.sh JOBS STAGE...
set -euo pipefail
cd "$(dirname "$0")/.."

build_jobs=$1
shift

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

for stage; do
  case $stage in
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
      echo "unknown stage: $stage" >&2
      exit 2
      ;;
  esac
done
