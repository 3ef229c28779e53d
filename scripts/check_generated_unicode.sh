#!/usr/bin/env bash
# Regenerates the Unicode case tables from ICU and fails when the result
# differs from the committed src/util/generated/. Skips (successfully) when
# ICU's development files are not there; a different ICU version may differ.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! pkg-config --exists icu-uc; then
  echo "check_generated_unicode: ICU (icu-uc) not found; skipped"
  exit 0
fi

build="${WREN_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target gen_unicode_case >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out" "$out.diff"' EXIT
"$build/tools/gen_unicode_case" "$out"
if ! diff -r src/util/generated "$out" >"$out.diff" 2>&1; then
  head -40 "$out.diff"
  echo "check_generated_unicode: src/util/generated differs from a fresh generation;" \
       "regenerate with: $build/tools/gen_unicode_case src/util/generated" >&2
  exit 1
fi
echo "check_generated_unicode: src/util/generated is up to date"
