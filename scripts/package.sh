#!/usr/bin/env bash
# Set-up, Release build and the Debian package of both programs (build/package/tenvora_*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTENVORA_TESTS=OFF -DTENVORA_BENCH=OFF
cmake --build build/package --parallel
(cd build/package && cpack -G DEB)
