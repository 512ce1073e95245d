#!/usr/bin/env bash
# Builds and runs the whole test suite (JUCE's assertions and leak detector on). Non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
source scripts/env.sh

configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZA_FORCE_JUCE_DEBUG=ON -DZA_BUILD_BENCH=OFF
ctest --test-dir build/test --output-on-failure --parallel "$JOBS" --timeout 600
