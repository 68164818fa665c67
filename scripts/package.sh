#!/usr/bin/env bash
# The Debian package of both programs (build/release/tenvora_*.deb), made from the Release build
# folder of scripts/run.sh: what that build already holds is reused, only the rest is built.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_jobs.sh
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTENVORA_TESTS=OFF
cmake --build build/release --parallel "$(build_jobs)"
(cd build/release && cpack -G DEB)
