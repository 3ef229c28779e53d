#!/usr/bin/env bash
# Regenerates each table the program compiles in and fails when the result
# differs from the committed folder. A row whose inputs are not on this
# machine is skipped (successfully), with a line that says so.
#
#   bash scripts/check_generated.sh [name...]    (default: every row)
set -euo pipefail
cd "$(dirname "$0")/.."

# name | generator (a tools/ target) | committed folder | hand-written files kept there | inputs
# An input is a folder below the data directory, or "icu": ICU's case
# mappings, compared only where ICU has the Unicode version the committed
# tables were made from (another version maps other code points).
rows=(
  "vocabularies|gen_vocabularies|src/model/generated||rdfs/cgmes rdfs/nc"
  "shapes|gen_shapes|src/validation/generated|compiled_shapes.h|rdfs/cgmes rdfs/nc shacl/cgmes shacl/nc"
  "unicode|gen_unicode_case|src/util/generated||icu"
)

data="${WREN_DATA_DIR:-../shared/data}"
build="${WREN_BUILD_DIR:-build}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

configured=0
configure() {
  [ "$configured" = 1 ] && return 0
  # build/ is configured the one way the demo and the tests configure it.
  if [ "$build" = build ]; then
    bash scripts/configure.sh || return 1
  else
    cmake -S . -B "$build" -G Ninja >/dev/null || return 1
  fi
  configured=1
}

# The Unicode version named on the first line of the committed tables.
committed_unicode() {
  sed -n '1s/.* of Unicode \([0-9.]*[0-9]\)\.$/\1/p' "$1/unicode_case_tables.cpp"
}

# Checks one row; prints one line saying how it went; fails on a difference.
# (Called in a condition, where `set -e` does not hold: each step says so.)
check() {
  local name=$1 generator=$2 folder=$3 kept=$4 inputs=$5
  local args=() input
  for input in $inputs; do
    if [ "$input" = icu ]; then
      if ! pkg-config --exists icu-uc; then
        echo "check_generated: ICU (icu-uc) not found; $folder not checked (skipped)"
        return 0
      fi
    elif [ -d "$data/$input" ]; then
      args+=("$data/$input")
    else
      echo "check_generated: $data/$input not found; $folder not checked (skipped)"
      return 0
    fi
  done

  configure || return 1
  cmake --build "$build" --target "$generator" >/dev/null || return 1
  local exe="$build/tools/$generator"
  if [[ " $inputs " == *" icu "* ]]; then
    local theirs ours
    theirs=$("$exe" --unicode-version) || return 1
    ours=$(committed_unicode "$folder")
    if [ "$theirs" != "$ours" ]; then
      echo "check_generated: $folder follows Unicode ${ours:-(unknown)} but this machine's ICU has" \
           "Unicode $theirs; not compared (skipped)"
      return 0
    fi
  fi

  local out="$tmp/$name"
  mkdir -p "$out" || return 1
  local file
  for file in $kept; do cp "$folder/$file" "$out/" || return 1; done
  # Generators report progress on standard error; it is shown only when one fails.
  if ! "$exe" "${args[@]}" "$out" 2>"$tmp/$name.err"; then
    cat "$tmp/$name.err" >&2
    echo "check_generated: $generator failed" >&2
    return 1
  fi
  if ! diff -r "$folder" "$out" >"$tmp/$name.diff" 2>&1; then
    head -40 "$tmp/$name.diff"
    echo "check_generated: $folder differs from a fresh generation;" \
         "regenerate with: $exe ${args[*]}${args[*]:+ }$folder" >&2
    return 1
  fi
  echo "check_generated: $folder is up to date"
}

names=" ${rows[*]%%|*} "
for name in "$@"; do
  if [[ "$names" != *" $name "* ]]; then
    echo "check_generated: no row named $name; the rows are:$names" >&2
    exit 2
  fi
done

failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r name generator folder kept inputs <<<"$row"
  if (($# > 0)) && [[ " $* " != *" $name "* ]]; then continue; fi
  check "$name" "$generator" "$folder" "$kept" "$inputs" || failed=1
done
exit "$failed"
