#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
bash scripts/configure.sh
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

# The committed generated tables must be what the generators make from the shared data.
bash scripts/check_generated.sh

# Every lock says what it guards, and clang's thread-safety analysis holds the code to it.
WREN_JOBS="$jobs" bash scripts/check_locks.sh

# Memory running out at every allocation of a validate call, under
# AddressSanitizer: a view into freed storage or a leak on the way out fails.
if [ "${WREN_SKIP_ASAN:-}" != "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=None -DWREN_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-O1 -g1 -fsanitize=address -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" >/dev/null
  cmake --build build-asan -j "$jobs" --target test_mcp_alloc_failure
  build-asan/tests/mcp/alloc_failure/test_mcp_alloc_failure
fi

# Fuzz targets: built with clang and run briefly over their seeds.
if [ "${WREN_SKIP_FUZZ:-}" != "1" ]; then
  # Light optimisation keeps the instrumented build quick; only the fuzz targets are built.
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="-O1 -g0" -DWREN_FUZZ=ON -DWREN_TESTS=OFF >/dev/null
  targets=$(ninja -C build-fuzz -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
  cmake --build build-fuzz -j "$jobs" --target $targets
  # Each target runs briefly over its seeds, as many at once as there are cores.
  run_one() {
    f=$1
    name=$(basename "$f")
    seeds="tests/fuzz-seeds/${name#fuzz_}"
    mkdir -p "build-fuzz/corpus-$name"
    if "$f" -max_total_time="${WREN_FUZZ_SECONDS:-15}" -rss_limit_mb=2048 -timeout=10 -artifact_prefix=build-fuzz/ \
         "build-fuzz/corpus-$name" $( [ -d "$seeds" ] && echo "$seeds" ) >"build-fuzz/$name.log" 2>&1; then
      echo "fuzzed $name: $(grep -o 'Done [0-9]* runs' "build-fuzz/$name.log" | tail -1)"
    else
      echo "fuzzing $name failed:"; tail -50 "build-fuzz/$name.log"; return 1
    fi
  }
  export -f run_one
  ls build-fuzz/fuzz_* | grep -v '\.log$' | xargs -P "$jobs" -I{} bash -c 'run_one {}'
fi
