#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every
# test: the Linux program against the simulated board, and the Windows program
# under Wine against the test driver; then the Linux suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer (asan, without the Wine
# tests: the .exe is not sanitized), and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

for preset in linux asan fuzz; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j "$(nproc)"
    # How the RTL's bus master paced the block, in the lockstep test's run
    # (and the fuzz target's): ctest keeps a passing test's output to its log.
    grep -h '^bus coverage:' "build/$preset/Testing/Temporary/LastTest.log" |
        sed "s/^/$preset: /" || true
done
