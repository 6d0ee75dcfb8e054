#!/usr/bin/env bash
# Holds the README's Layout to the tree, so that the map stays true:
#
# - every file of the product (under the folders in product_folders) is named
#   in the Layout's row for its folder, or, for a folder without a row of its
#   own (the icons' size folders), in the row of the nearest folder above it;
# - the tests/ row names every folder under tests/.
#
# A file is named by its name or by its name without the last extension
# (`HttpClient` names HttpClient.h and HttpClient.cpp), in backticks, alone or
# at the end of a path (`icons/hicolor/<size>/apps/<name>.png`); a folder by
# its name and a slash (`http/`). A folder's CMakeLists.txt, which builds it,
# needs no naming. Every file or folder missing is reported by its path.
#
#   CheckLayout.sh <source dir>
set -euo pipefail

source=${1:?usage: CheckLayout.sh <source dir>}
product_folders=(app win32 windowlogic download packaging cmake)
readme=$source/README.md

# The Layout's rows as "<folder>\t<the rest of the row>", from its table up to
# the next heading.
declare -A row
while IFS=$'\t' read -r folder text; do
  row[$folder]=$text
done < <(awk '
  /^## / { inside = ($0 == "## Layout"); next }
  inside && /^\| `[^`]*` \|/ {
    folder = $0; sub(/^\| `/, "", folder); sub(/`.*/, "", folder)
    text = $0; sub(/^\| `[^`]*` \|/, "", text)
    print folder "\t" text
  }' "$readme")
if ((${#row[@]} == 0)); then
  echo "README.md: no Layout table found (a '## Layout' section with rows '| \`folder/\` | ... |')" >&2
  exit 1
fi

# True when text holds `name`, or a backticked path that ends in /name.
names() {
  local text=$1 name=$2 token
  while IFS= read -r token; do
    token=${token#\`}
    token=${token%\`}
    [[ $token == "$name" || $token == */"$name" ]] && return 0
  done < <(grep -o '`[^`]*`' <<<"$text")
  return 1
}

failures=0
files=0
for top in "${product_folders[@]}"; do
  [[ -d $source/$top ]] || continue
  while IFS= read -r path; do
    file=${path#"$source"/}
    name=${file##*/}
    [[ $name == CMakeLists.txt ]] && continue
    files=$((files + 1))
    # The row of the file's folder, or of the nearest folder above it.
    folder=${file%/*}
    while [[ -z ${row["$folder/"]+set} && $folder == */* ]]; do
      folder=${folder%/*}
    done
    if [[ -z ${row["$folder/"]+set} ]]; then
      echo "$file: the README's Layout has no row for ${file%/*}/ (nor for a folder above it)" >&2
      failures=$((failures + 1))
    elif ! names "${row["$folder/"]}" "$name" && ! names "${row["$folder/"]}" "${name%.*}"; then
      wanted="\`$name\`"
      [[ $name == *.* ]] && wanted+=" or \`${name%.*}\`"
      where="its row for $folder/"
      [[ $folder != "${file%/*}" ]] && where="${file%/*}/ has no row, and the row for $folder/"
      echo "$file: not named in the README's Layout ($where has no $wanted)" >&2
      failures=$((failures + 1))
    fi
  done < <(find "$source/$top" -type f | LC_ALL=C sort)
done
if ((files == 0)); then
  echo "no product file found under ${product_folders[*]} in $source" >&2
  exit 1
fi

folders=0
if [[ -z ${row["tests/"]+set} ]]; then
  echo "the README's Layout has no row for tests/" >&2
  failures=$((failures + 1))
else
  while IFS= read -r path; do
    folder=${path#"$source"/}
    folders=$((folders + 1))
    if ! names "${row["tests/"]}" "${folder##*/}/"; then
      echo "$folder/: not named in the README's Layout (its row for tests/ has no \`${folder##*/}/\`)" >&2
      failures=$((failures + 1))
    fi
  done < <(find "$source/tests" -mindepth 1 -type d | LC_ALL=C sort)
fi

if ((failures > 0)); then
  echo "$failures missing from the README's Layout: name each in its folder's row, in a few words" >&2
  exit 1
fi
echo "The README's Layout names all $files product files and all $folders folders under tests/."
