#!/usr/bin/env bash
# Installs the build into a scratch root and checks the result: exactly the intended files land in
# the freedesktop places (no test programs), the desktop entry and the AppStream metadata pass
# Debian's validators, both name the same application id and icon, and the metadata's newest
# release is the project's version.
#   metadata.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
build=$1
id=$2
version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

expected=$(sort <<LIST
usr/bin/morvane
usr/share/applications/$id.desktop
usr/share/icons/hicolor/256x256/apps/$id.png
usr/share/icons/hicolor/scalable/apps/$id.svg
usr/share/metainfo/$id.metainfo.xml
LIST
)
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$actual" != "$expected" ]; then
    echo "installed files differ from the intended ones:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi

share=$root/usr/share
desktop-file-validate "$share/applications/$id.desktop"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
# The tree as a whole: the metainfo's launchable must name the installed desktop entry.
appstreamcli validate-tree --no-net "$root"

entry=$share/applications/$id.desktop
grep -qx "Name=Morvane" "$entry"
grep -qx "Exec=morvane" "$entry"
grep -qx "Icon=$id" "$entry"
grep -q '^Comment=' "$entry"
grep -q '^Comment\[zh_CN\]=' "$entry"

python3 - "$share/metainfo/$id.metainfo.xml" "$id" "$version" "$share/icons/hicolor/256x256/apps/$id.png" <<'PY'
import struct, sys
import xml.etree.ElementTree as ET

path, app_id, version, png = sys.argv[1:]
c = ET.parse(path).getroot()
def check(ok, what):
    if not ok:
        sys.exit(f"metainfo: {what}")
check(c.findtext("id") == app_id, f"id is not {app_id}")
check(c.findtext("launchable") == app_id + ".desktop", "launchable is not the installed desktop entry")
check(c.findtext("icon") == app_id, "icon is not the installed icon")
shots = c.findall("screenshots/screenshot")
check(len(shots) == 1 and shots[0].get("type") == "default", "expected one default screenshot")
check(shots[0].findtext("caption"), "the screenshot has no caption")
releases = c.findall("releases/release")
check(releases and releases[0].get("version") == version,
      f"newest release is {releases[0].get('version') if releases else None}, project is {version}")

with open(png, "rb") as f:
    head = f.read(24)
check(head[:8] == b"\x89PNG\r\n\x1a\n", "icon PNG is not a PNG")
check(struct.unpack(">II", head[16:24]) == (256, 256), "icon PNG is not 256x256")
PY
echo "installed files and metadata are fine"
