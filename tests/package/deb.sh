#!/usr/bin/env bash
# Builds the Debian package from the build directory, unpacks it into a scratch root (no dpkg -i:
# this must be safe on a developer's machine) and checks it: the program runs from its installed
# path, its version is the project's, and Depends lists both the libraries found by shlibdeps and
# the run-time-only packages. apt-get --simulate then shows the dependencies resolve here.
#   deb.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb"; ls -R "$work/out"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

fail() { echo "$*"; exit 1; }
[ "$(dpkg-deb -f "$deb" Package)" = morvane ] || fail "package name is not morvane"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "package version is not $version-1"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dep in libqt6widgets6 libqt6core6 libqt6charts6 libqt6sql6 libcurl4 libc6 qt6-qpa-plugins \
    libqt6sql6-sqlite qt6-translations-l10n fonts-wqy-microhei; do
    grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep"
done
for field in Maintainer Description Section Homepage; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/morvane ./usr/share/applications/io.github.morvane.Morvane.desktop \
         ./usr/share/metainfo/io.github.morvane.Morvane.metainfo.xml; do
    grep -qx "$f" <<<"$contents" || fail "package lacks $f"
done
if grep -Eq 'fake_ollama|tst_' <<<"$contents"; then fail "package holds test programs"; fi

dpkg-deb -x "$deb" "$work/root"
morvane=$work/root/usr/bin/morvane
# The executable needs no run path: its libraries are the system's.
runpath=$(readelf -d "$morvane" | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]/\2/p')
[ -z "$runpath" ] || fail "installed morvane has the run path '$runpath'"
export QT_QPA_PLATFORM=offscreen
"$morvane" --help | grep -q 'isValid' || fail "morvane --help does not list the commands"
# The experiment library's driver is a plugin of the system's: the installed program opens a
# library (an empty file, which SQLite reads as an empty database and the program fills).
mkdir -p "$work/data/morvane" && : >"$work/data/morvane/experiments.sqlite"
XDG_DATA_HOME=$work/data "$morvane" experiments list | grep -q '^ID ' \
    || fail "the installed morvane cannot open its experiment library"
out=$("$morvane" --version)
[ "$out" = "$version" ] || fail "morvane --version printed '$out', expected $version"
status=0
# Started for its window only: pointed at a port where nothing listens, so that it asks nothing of
# the fake servers that other tests run on Ollama's own port at the same time. Ended by timeout's
# signal, before it could remove its folder of Qt's settings for the run, which therefore goes in
# the work folder.
OLLAMA_HOST=127.0.0.1:1 XDG_RUNTIME_DIR=$work timeout 3 "$morvane" >"$work/window.log" 2>&1 \
    || status=$?
[ "$status" = 124 ] || { cat "$work/window.log"; fail "the installed window did not start (status $status)"; }

# Resolving Depends against this system's packages changes nothing, even as root.
if command -v apt-get >/dev/null; then
    apt-get install --simulate --no-download -qq "$deb" >"$work/apt.log" 2>&1 \
        || { cat "$work/apt.log"; fail "the package's dependencies do not resolve"; }
fi
echo "package is fine"
