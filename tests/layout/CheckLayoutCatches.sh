#!/usr/bin/env bash
# CheckLayout.sh on small trees of its own: it passes a Layout that names
# everything, and fails, naming the path, on each way a Layout falls behind
# its tree.
#
#   CheckLayoutCatches.sh <CheckLayout.sh>
set -euo pipefail

check=$(realpath "${1:?usage: CheckLayoutCatches.sh <CheckLayout.sh>}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A tree whose Layout names everything: app/Main.{h,cpp}, a picture under
# app/desktop/icons/ (named in the app/desktop/ row by its path), tests/support/.
make_tree() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree/app/desktop/icons/16x16" "$scratch/tree/tests/support"
  cd "$scratch/tree"
  touch app/Main.h app/Main.cpp app/CMakeLists.txt app/desktop/icons/16x16/icon.png
  cat >README.md <<'README'
# A project

## Layout

| folder | what lives there |
|---|---|
| `app/` | `Main` (the window) |
| `app/desktop/` | `icons/<size>/icon.png` |
| `tests/` | `support/` |

## Afterwards

| `download/` | `Bytes.h`: a table outside the Layout names nothing |
README
}

failures=0
# expect <case> <pass|fail> <text the output must hold>
expect() {
  local name=$1 outcome=$2 text=$3 output rc=0
  output=$(bash "$check" "$scratch/tree" 2>&1) || rc=$?
  if [[ $outcome == pass && $rc -ne 0 ]] || [[ $outcome == fail && $rc -eq 0 ]] || [[ $output != *"$text"* ]]; then
    echo "FAILED: $name: expected to $outcome with \"$text\", exit status $rc:" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

make_tree
expect "everything named" pass "all 3 product files and all 1 folders"

make_tree
touch app/Extra.cpp
expect "a file its row does not name" fail "app/Extra.cpp: not named"

make_tree
touch app/MainWindow.cpp
expect "a name that only starts with a named one" fail "app/MainWindow.cpp: not named"

make_tree
mkdir -p download/http && touch download/http/Bytes.h
expect "a file in a folder without a row" fail "download/http/Bytes.h: the README's Layout has no row"

make_tree
mkdir tests/regression
expect "a tests folder the tests row does not name" fail "tests/regression/: not named"

((failures == 0)) || exit 1
echo "CheckLayout.sh passes a true Layout and fails each of 4 false ones, naming what is missing."
