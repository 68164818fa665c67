#!/usr/bin/env bash
# Set-up, Release build of the two programs and their program data, and start of Tenvora. The
# folder holds no tests, builds benchmarks only when asked, and scripts/package.sh packages from it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_jobs.sh
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTENVORA_TESTS=OFF
cmake --build build/release --parallel "$(build_jobs)" --target Tenvora Renvane
exec build/release/bin/Tenvora "$@"
