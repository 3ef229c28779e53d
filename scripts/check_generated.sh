#!/usr/bin/env bash
# Regenerates the compiled-in vocabularies from the published RDFS files in
# the shared data and fails when the result differs from the committed
# src/model/generated/. Skips (successfully) when the data is not there.
set -euo pipefail
cd "$(dirname "$0")/.."

data="${WREN_DATA_DIR:-../shared/data}"
if [ ! -d "$data/rdfs/cgmes" ] || [ ! -d "$data/rdfs/nc" ]; then
  echo "check_generated: $data/rdfs not found; skipped"
  exit 0
fi

build="${WREN_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target gen_vocabularies >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/tools/gen_vocabularies" "$data/rdfs/cgmes" "$data/rdfs/nc" "$out"
if ! diff -r src/model/generated "$out" >"$out.diff" 2>&1; then
  head -40 "$out.diff"
  rm -f "$out.diff"
  echo "check_generated: src/model/generated differs from a fresh generation;" \
       "regenerate with: $build/tools/gen_vocabularies $data/rdfs/cgmes $data/rdfs/nc src/model/generated" >&2
  exit 1
fi
rm -f "$out.diff"
echo "check_generated: src/model/generated is up to date"
