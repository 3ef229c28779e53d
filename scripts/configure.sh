#!/usr/bin/env bash
# Configures build/ the one way the demo and the tests both build it (warnings
# as errors, tests and benchmarks included), so that either reuses what the
# other built.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWREN_WERROR=ON -DWREN_BENCH=ON -DWREN_TESTS=ON >/dev/null
