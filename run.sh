#!/usr/bin/env bash
# Builds the program and the protocol plug-ins, then starts the program.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

exec build/bin/corvexa "$@"
