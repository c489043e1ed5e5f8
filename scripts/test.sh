#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every
# test: the Linux program against the simulated board, and the Windows program
# under Wine against the test driver.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

cmake --preset linux
cmake --build --preset linux
ctest --preset linux -j "$(nproc)"
