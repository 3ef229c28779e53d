#!/usr/bin/env bash
# Regenerates the compiled-in shape tables from the published SHACL files in
# the shared data and fails when the result differs from the committed
# src/validation/generated/. Skips (successfully) when the data is not there.
set -euo pipefail
cd "$(dirname "$0")/.."

data="${WREN_DATA_DIR:-../shared/data}"
for d in rdfs/cgmes rdfs/nc shacl/cgmes shacl/nc; do
  if [ ! -d "$data/$d" ]; then
    echo "check_generated_shapes: $data/$d not found; skipped"
    exit 0
  fi
done

build="${WREN_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target gen_shapes >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out" "$out.diff"' EXIT
cp src/validation/generated/compiled_shapes.h "$out/"
"$build/tools/gen_shapes" "$data/rdfs/cgmes" "$data/rdfs/nc" "$data/shacl/cgmes" "$data/shacl/nc" "$out" 2>/dev/null
if ! diff -r src/validation/generated "$out" >"$out.diff" 2>&1; then
  head -40 "$out.diff"
  echo "check_generated_shapes: src/validation/generated differs from a fresh generation;" \
       "regenerate with: $build/tools/gen_shapes $data/rdfs/cgmes $data/rdfs/nc $data/shacl/cgmes $data/shacl/nc src/validation/generated" >&2
  exit 1
fi
echo "check_generated_shapes: src/validation/generated is up to date"
