#!/usr/bin/env bash
# Set-up, Release build and start of the document tool Tenvora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTENVORA_TESTS=OFF -DTENVORA_BENCH=ON
cmake --build build/release --parallel
exec build/release/bin/Tenvora "$@"
