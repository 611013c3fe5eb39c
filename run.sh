#!/usr/bin/env bash
# Builds the program and the protocol plug-ins, then starts the program.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ -x build/bin/corvexa ]; then
  exec build/bin/corvexa "$@"
fi
echo "Built the protocol plug-ins in build/bin/tvxdll; there is no program to start yet."
