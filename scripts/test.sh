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

# Data races in the decode of a model set (its pipeline of threads) and in
# the message loop (the reading thread beside the answering one, waiting
# requests, cancellation), under ThreadSanitizer. A race stops the process at
# once: the process tests start the instrumented server, which stops so too.
if [ "${WREN_SKIP_TSAN:-}" != "1" ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=None -DWREN_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-O1 -g1 -fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
  cmake --build build-tsan -j "$jobs" --target test_model test_rdf test_model_graph test_validation_crews test_mcp_loop
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
  # ThreadSanitizer (gcc 12's, clang's before 18) puts its shadow memory at
  # fixed addresses, which a kernel randomising more address bits
  # (vm.mmap_rnd_bits above 28) may have given to the program: it then stops
  # with "unexpected memory mapping". Without address randomisation (kept
  # by the servers the tests start) it can always map it.
  tsan_prefix=()
  if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ] &&
     setarch "$(uname -m)" -R true 2>/dev/null; then
    tsan_prefix=(setarch "$(uname -m)" -R)
  fi
  tsan_run() {
    log="build-tsan/$(basename "$1").log"
    if "${tsan_prefix[@]}" "$@" >"$log" 2>&1; then
      echo "ThreadSanitizer: $(basename "$1"): $(grep -E '^\[  PASSED  \]' "$log")"
      return 0
    fi
    if grep -q "unexpected memory mapping" "$log" && setarch "$(uname -m)" -R true 2>/dev/null; then
      echo "ThreadSanitizer could not map its memory; $(basename "$1") runs again without address randomisation"
      if setarch "$(uname -m)" -R "$@" >"$log" 2>&1; then
        echo "ThreadSanitizer: $(basename "$1"): $(grep -E '^\[  PASSED  \]' "$log")"
        return 0
      fi
    fi
    tail -n 200 "$log"
    echo "ThreadSanitizer: $(basename "$1") failed (the whole log: $log; WREN_SKIP_TSAN=1 skips this step)" >&2
    return 1
  }
  # A test filter from its patterns, given one a line.
  tsan_filter() { local IFS=':'; echo "$*"; }
  # The tests with threads: a set's files decoded side by side, documents
  # cut in pieces, a model's lists resolved by a crew, the graph's chunks
  # written into lent room and loaded in placed batches, dictionaries merged
  # on threads, the validation crews, the loop and its process. Those of
  # whole shared models, and the wide merge and thread-budget sweeps, take
  # minutes instrumented; the small sets here drive the same crews through
  # the same code. The test that decodes in a forked child is left out: a
  # child forked from threads can hang in the sanitizer's runtime.
  model_tests=(
    'DecodeModelSet.*'
    'DecodePieces.*'
    'DecodeWindows.*'
    'SetMerge.TwoFileSetsAreThePlainMergeOfTheirFiles'
    'ModelIndex.ListedObjects*'
    'ModelIndex.ListsResolveOnce*'
    'ModelIndex.FurtherListed*'
  )
  # Left out: a shared model decoded in pieces and a very large document
  # (minutes instrumented), and the decode in a forked child.
  model_tests_left_out=(
    'DecodePieces.SharedModelsDecodeIdenticallyInPieces'
    'DecodePieces.ManyObjectsJoinAsOneReaderGivesThem'
    'DecodeModelSet.ManyFilesReadWithFewDescriptorsFree'
  )
  tsan_run build-tsan/tests/model/test_model \
    --gtest_filter="$(tsan_filter "${model_tests[@]}")-$(tsan_filter "${model_tests_left_out[@]}")"
  rdf_tests=(
    'Store.PlacedBatches*'
    'Store.LocalBatches*'
    'TermDictionary.LiteralsMadeToShareAFixedHashAreEachTheirOwnTerm'
  )
  tsan_run build-tsan/tests/rdf/test_rdf --gtest_filter="$(tsan_filter "${rdf_tests[@]}")"
  graph_tests=(
    'BuildStore.ChunkedBuildGivesTheOneThreadStore'
  )
  tsan_run build-tsan/tests/model_graph/test_model_graph --gtest_filter="$(tsan_filter "${graph_tests[@]}")"
  validation_tests=(
    'ParMapChunks.*'
    'RunFamilies.*'
    'RunFixture.*'
    'ProgramRun.*'
  )
  tsan_run build-tsan/tests/validation/test_validation_crews --gtest_filter="$(tsan_filter "${validation_tests[@]}")"
  loop_tests=(
    'MessageLoop.*'
    'WaitingRequests.*'
    'ServerProcess.PingIsAnsweredWhileAQueryRuns'
    'ServerProcess.ResponseLinesNeverMix'
    'ServerProcess.PingsAndCancellationsPassAFullQueue'
    'ServerProcess.CancelsAndPingsPassLargeWaitingRequests'
    'ServerProcess.CancelStormOfWaitingCalls'
  )
  tsan_run build-tsan/tests/mcp/test_mcp_loop --gtest_filter="$(tsan_filter "${loop_tests[@]}")"
fi

# One clang build, under AddressSanitizer and UndefinedBehaviorSanitizer, serves
# two checks (a third configuration of the whole tree would cost a 2-core
# machine minutes): memory running out at every allocation of a validate call,
# where a view into freed storage or a leak on the way out fails; and the fuzz
# targets, run briefly over their seeds.
if [ "${WREN_SKIP_ASAN:-}" != "1" ] || [ "${WREN_SKIP_FUZZ:-}" != "1" ]; then
  # Light optimisation keeps the instrumented build quick; line tables name the
  # lines of a report. Only the targets these checks run are built.
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="-O1 -g1" -DWREN_FUZZ=ON -DWREN_TESTS=ON -DWREN_BENCH=OFF >/dev/null
  targets=()
  if [ "${WREN_SKIP_ASAN:-}" != "1" ]; then targets+=(test_mcp_alloc_failure); fi
  if [ "${WREN_SKIP_FUZZ:-}" != "1" ]; then
    targets+=($(ninja -C build-fuzz -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u))
  fi
  cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"
fi

if [ "${WREN_SKIP_ASAN:-}" != "1" ]; then
  build-fuzz/tests/mcp/alloc_failure/test_mcp_alloc_failure
fi

if [ "${WREN_SKIP_FUZZ:-}" != "1" ]; then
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
  find build-fuzz -maxdepth 1 -type f -name 'fuzz_*' ! -name '*.log' | sort | xargs -P "$jobs" -I{} bash -c 'run_one {}'
fi
