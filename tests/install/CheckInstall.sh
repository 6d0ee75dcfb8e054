#!/usr/bin/env bash
# Installs the built program into a scratch DESTDIR the way a distribution
# does (prefix /usr) and checks the tree; then makes the Debian package from
# the same build and checks what it declares and holds. What the generated
# files say (name, version, release date, summary, app id, icon sizes) is
# checked against the facts the build holds, which <facts> lists as key=value
# lines (InstallFacts.txt in the build, made by tests/install/CMakeLists.txt).
#
#   CheckInstall.sh <build dir> <source dir> <facts> <cmake> <cpack>
set -euo pipefail

build=$1 source=$2 facts=$3 cmake=$4 cpack=$5
declare -A fact
while IFS='=' read -r key value; do
  fact[$key]=$value
done <"$facts"
name=${fact[name]} version=${fact[version]} summary=${fact[summary]} release_date=${fact[release_date]}
id=${fact[app_id]}
read -ra icon_sizes <<<"${fact[icon_sizes]}"

for tool in desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps file lintian man lexgrog; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: tools/setup.sh test installs it" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
# The summary as the metainfo's XML spells it.
xml() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' <<<"$1"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- The install tree ---------------------------------------------------------
root=$scratch/root
DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; exit 1; }
usr=$root/usr

[[ $(ls -A "$root") == usr ]] || fail "the install put something beside /usr: $(ls -A "$root")"
[[ $(ls -A "$usr/bin") == orrindale ]] || fail "bin/ holds more than the program: $(ls -A "$usr/bin")"
[[ -x $usr/bin/orrindale ]] || fail "bin/orrindale is not an executable"
images=$(find "$root" -iname images)
[[ -z $images ]] || fail "the install made a pictures folder: $images"

desktop=$usr/share/applications/$id.desktop
if [[ -f $desktop ]]; then
  # Hints too: a desktop file the validator says anything about is not clean.
  said=$(desktop-file-validate "$desktop" 2>&1) || true
  [[ -z $said ]] || fail "desktop-file-validate: $said"
  grep -qx 'Exec=orrindale' "$desktop" || fail "the desktop file does not start the program by its name"
  grep -qxF "Icon=$id" "$desktop" || fail "the desktop file does not name the icon $id"
  grep -qxF "Name=$name" "$desktop" || fail "the desktop file does not name the program $name"
  # The desktop file's strings escape a backslash.
  grep -qxF "Comment=${summary//\\/\\\\}" "$desktop" ||
    fail "the desktop file's Comment is not the summary \"$summary\""
else
  fail "no desktop file $id.desktop"
fi

# The tree as a whole: the metainfo, and the desktop file its launchable names.
# Pedantic notes pass (a reverse-DNS id has capitals by convention), anything
# else fails.
metainfo=$usr/share/metainfo/$id.metainfo.xml
if [[ -f $metainfo ]]; then
  said=$(appstreamcli validate-tree --no-net "$root" 2>&1) && status=0 || status=$?
  if ((status != 0)) || grep -qE '^ *[EWI]: ' <<<"$said"; then
    fail "appstreamcli validate-tree: $said"
  fi
  grep -qxF "  <id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
  grep -qxF "  <summary>$(xml "$summary")</summary>" "$metainfo" || fail "the metainfo's summary is not \"$summary\""
  # Newest first, as software centres read them.
  newest=$(grep -m1 '<release ' "$metainfo")
  [[ $newest == "    <release version=\"$version\" date=\"$release_date\"/>" ]] ||
    fail "the metainfo's newest release is not $version of $release_date: $newest"
else
  fail "no metainfo $id.metainfo.xml"
fi

icons=$usr/share/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/$id.svg" 2>/dev/null || fail "no scalable icon $id.svg"
expected=scalable
for size in "${icon_sizes[@]}"; do
  png=$icons/${size}x${size}/apps/$id.png
  file "$png" | grep -q "PNG image data, $size x $size," || fail "no $size px icon: $(file "$png")"
  expected+=" ${size}x${size}"
done
installed=$(find "$icons" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | xargs)
[[ $installed == $(xargs -n1 <<<"$expected" | sort | xargs) ]] ||
  fail "the icon sizes installed are not the ones named ($expected): $installed"

cmp -s "$source/LICENSE" "$usr/share/doc/orrindale/LICENSE" || fail "the licence is not in share/doc/orrindale"
# The manual page as a reader meets it: man renders it without a word from
# groff (with the warnings lintian turns on), whatis and apropos find the
# summary in its NAME line, and its footer names this release.
manual=$usr/share/man/man1/orrindale.1
if [[ -f $manual ]]; then
  said=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manual" 2>&1 >/dev/null) ||
    said+=" (man failed)"
  [[ -z $said ]] || fail "the manual page does not render cleanly: $said"
  whatis=$(lexgrog "$manual" 2>&1) || true
  [[ $whatis == "$manual: \"orrindale - ${summary,}\"" ]] ||
    fail "the manual page's NAME line is not \"orrindale - ${summary,}\": $whatis"
  page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$manual" 2>/dev/null | sed -e '/^$/d') || true
  footer=$(tail -n 1 <<<"$page" | tr -s ' ')
  [[ $footer == "$name $version $release_date ORRINDALE(1)" ]] ||
    fail "the manual page's footer does not name $name $version of $release_date: $footer"
else
  fail "no manual page"
fi

# --- The Debian package -------------------------------------------------------
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; exit 1; }
debs=("$scratch"/package/orrindale_*.deb)
deb=${debs[0]}
[[ ${#debs[@]} -eq 1 && -f $deb ]] || { fail "cpack made no single orrindale_*.deb"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == orrindale ]] || fail "package name: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "package version $(field Version), not $version"
[[ $(field Description | head -n 1) == "$summary" ]] || fail "the package's summary is not \"$summary\": $(field Description | head -n 1)"
[[ $(field Section) == graphics ]] || fail "section: $(field Section)"
[[ -n $(field Maintainer) ]] || fail "no maintainer"
# Found from the program's libraries, not written by hand.
depends=$(field Depends)
for library in libc6 libjpeg62-turbo libqt6widgets6; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# The package holds the install tree, in the forms Debian wants: the licence
# as the copyright file, a changelog, the manual page compressed.
(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) | sort) |
  sed -e 's|^\./usr/share/doc/orrindale/LICENSE$|./usr/share/doc/orrindale/copyright|' \
      -e 's|^\(\./usr/share/man/.*\.[1-9]\)$|\1.gz|' >"$scratch/expected"
echo ./usr/share/doc/orrindale/changelog.gz >>"$scratch/expected"
sort -o "$scratch/expected" "$scratch/expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$scratch/packaged"
differences=$(diff "$scratch/expected" "$scratch/packaged") ||
  fail "the package differs from the install tree (< tree, > package):"$'\n'"$differences"

copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/orrindale/copyright)
[[ $(head -1 <<<"$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not in Debian's machine-readable form"
grep -q '^License: Expat$' <<<"$copyright" || fail "the copyright file names no Expat (MIT) licence"
grep -q '^ Permission is hereby granted' <<<"$copyright" || fail "the copyright file lacks the licence's text"
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/orrindale/changelog.gz | gzip -dc)
[[ $(head -1 <<<"$changelog") == "orrindale ($version) "* ]] ||
  fail "the changelog's newest entry is not $version: $(head -1 <<<"$changelog")"
packaged=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/man/man1/orrindale.1.gz | gzip -dc) || packaged=
cmp -s <(printf '%s\n' "$packaged") "$manual" || fail "the package's manual page is not the one installed"

# Errors and warnings fail (a manual page groff warns about among them); what
# else lintian prints is shown for whoever reads the log.
said=$(lintian --fail-on error,warning "$deb" 2>&1) && status=0 || status=$?
said=$(grep -v 'running with root privileges' <<<"$said" || true)
[[ -z $said ]] || echo "lintian: $said"
((status == 0)) || fail "lintian finds errors or warnings in the package"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree and Debian package: all checks pass"
