#!/usr/bin/env bash
# On a 1024×600 screen under a window manager that frames its windows (openbox: a title bar
# above the window, borders around it), the window's frame lies within the screen's work area,
# its title bar included: at scale 1 and at QT_SCALE_FACTOR=2 (512×300 logical pixels, smaller
# than the window's layout asks for). The frame is known only after the window is mapped, so this
# fails for a window placed by its client area alone.
#   placement.sh MORVANE FAKE_OLLAMA
set -euo pipefail
morvane=$1
fake=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ -z "${PLACEMENT_UNDER_XVFB:-}" ]; then
    command -v openbox >/dev/null || { echo "placement.sh needs openbox"; exit 1; }
    status=0
    for scale in 1 2; do
        echo "-- QT_SCALE_FACTOR=$scale"
        PLACEMENT_UNDER_XVFB=1 QT_SCALE_FACTOR=$scale \
            xvfb-run -a -s "-screen 0 1024x600x24" bash "${BASH_SOURCE[0]}" "$@" || status=1
    done
    exit $status
fi

xwin=$here/xwin.py
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

"$fake" --port 11434 >"$work/fake.log" &
# Its own default settings, whatever the user has made of them.
openbox --config-file /etc/xdg/openbox/rc.xml >"$work/openbox.log" 2>&1 &
for _ in $(seq 200); do
    grep -q listening "$work/fake.log" && python3 "$xwin" workarea >/dev/null 2>&1 && break
    sleep 0.05
done
read -r ax ay aw ah < <(python3 "$xwin" workarea)
echo "work area: $ax $ay ${aw}x$ah"

"$morvane" >"$work/morvane.log" 2>&1 &
win=$(python3 "$xwin" wait "^Morvane" 15)

# Framed (the window manager has reparented it, so its outer rectangle is larger than the
# window) and within the work area; the window is placed again once its frame is known.
within=false
for _ in $(seq 200); do
    read -r fx fy fw fh < <(python3 "$xwin" frame "$win")
    read -r cw ch < <(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    if [ "$fw" -gt "$cw" ] && [ "$fh" -gt "$ch" ] && [ "$fx" -ge "$ax" ] && [ "$fy" -ge "$ay" ] &&
        [ $((fx + fw)) -le $((ax + aw)) ] && [ $((fy + fh)) -le $((ay + ah)) ]; then
        within=true
        break
    fi
    sleep 0.05
done
echo "window ${cw}x$ch, frame at $fx,$fy ${fw}x$fh"
$within || { echo "the frame is not within the work area"; cat "$work/morvane.log"; exit 1; }
