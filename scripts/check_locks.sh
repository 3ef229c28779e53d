#!/usr/bin/env bash
# Checks the locks: every mutex in src/ is a util::Mutex, whose guarded state
# says so (util/thread_annotations.h), and every source that sees one is
# compiled by clang with its thread-safety analysis, its findings as errors.
# Only those sources are compiled: elsewhere the analysis has nothing to check.
set -euo pipefail
cd "$(dirname "$0")/.."

# A standard mutex or condition escapes the analysis.
if grep -rnE 'std::(recursive_|shared_|timed_)*mutex\b|std::condition_variable' src --include='*.h' --include='*.cpp' |
     grep -v '^src/util/mutex\.h:'; then
  echo "check_locks: use util::Mutex, util::MutexLock and util::CondVar (util/mutex.h), with GUARDED_BY on what they guard" >&2
  exit 1
fi

# The headers that include util/mutex.h, however indirectly, then the sources that include one.
seen="util/mutex.h"
new="$seen"
while [ -n "$new" ]; do
  includes=$(for h in $new; do echo "#include \"$h\""; done)
  new=$(grep -rlF "$includes" src --include='*.h' | sed 's|^src/||' | grep -vxF "$seen" || true)
  seen=$(printf '%s\n%s\n' "$seen" "$new" | sed '/^$/d' | sort -u)
done
includes=$(for h in $seen; do echo "#include \"$h\""; done)
sources=$(grep -rlF "$includes" src --include='*.cpp' | sort)

build="${WREN_LOCKS_BUILD_DIR:-build-locks}"
# Without precompiled headers, so that these sources are also seen to
# compile on what they include.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O0 -g0" \
  -DWREN_THREAD_SAFETY=ON -DWREN_TESTS=OFF -DWREN_PCH=OFF >/dev/null
# Ninja names each object after its source: src/<dir>/CMakeFiles/<target>.dir/<file>.o.
objects=$(ninja -C "$build" -t targets all | sed -n 's/^\(src\/[^:]*\.cpp\.o\): .*/\1/p' | sort -u |
            while read -r o; do
              s=$(echo "$o" | sed 's|CMakeFiles/[^/]*\.dir/||; s|\.o$||')
              if echo "$sources" | grep -qxF "$s"; then echo "$o"; fi
            done)
if [ -z "$objects" ]; then
  echo "check_locks: no source includes util/mutex.h" >&2
  exit 1
fi
cmake --build "$build" -j "${WREN_JOBS:-$(nproc)}" --target $objects
echo "check_locks: $(echo "$sources" | wc -l) sources checked"
