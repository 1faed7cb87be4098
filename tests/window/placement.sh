#!/usr/bin/env bash
# On a 1024×600 screen under a window manager that frames its windows (openbox: a title bar
# above the window, borders around it), the frames of the main window and of the history dialog
# lie within the screen's work area, their title bars included: at scale 1 and at QT_SCALE_FACTOR=2 (512×300 logical pixels, smaller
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
# Waits for them too: the next run's fake server binds the same port.
trap 'kill $(jobs -p) 2>/dev/null || true; wait || true; rm -rf "$work"' EXIT
# The window is ended by the trap's signal, before it could remove its folder of Qt's settings
# for the run: that folder goes with the work folder (private to the user, as a session's is).
export XDG_RUNTIME_DIR=$work

"$fake" --port 11434 >"$work/fake.log" &
# Its own default settings, whatever the user has made of them.
openbox --config-file /etc/xdg/openbox/rc.xml >"$work/openbox.log" 2>&1 &
for _ in $(seq 200); do
    grep -q listening "$work/fake.log" && python3 "$xwin" workarea >/dev/null 2>&1 && break
    sleep 0.05
done
grep -q listening "$work/fake.log" || { echo "the fake server did not start"; exit 1; }
read -r ax ay aw ah < <(python3 "$xwin" workarea)
echo "work area: $ax $ay ${aw}x$ah"

# Waits until the window WIN is framed (the window manager has reparented it, so its outer
# rectangle is larger than the window) and within the work area: it is placed again once its
# frame is known.
framed_within() {
    local within=false fx fy fw fh cw ch
    for _ in $(seq 200); do
        read -r fx fy fw fh < <(python3 "$xwin" frame "$1")
        read -r cw ch < <(xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
        if [ "$fw" -gt "$cw" ] && [ "$fh" -gt "$ch" ] && [ "$fx" -ge "$ax" ] && [ "$fy" -ge "$ay" ] &&
            [ $((fx + fw)) -le $((ax + aw)) ] && [ $((fy + fh)) -le $((ay + ah)) ]; then
            within=true
            break
        fi
        sleep 0.05
    done
    echo "$2: window ${cw}x$ch, frame at $fx,$fy ${fw}x$fh"
    $within || { echo "$2: the frame is not within the work area"; return 1; }
}

"$morvane" >"$work/morvane.log" 2>&1 &
win=$(python3 "$xwin" wait "^Morvane" 15)
failed=0
framed_within "$win" "main window" || failed=1

# The history dialog, opened from the keyboard: Alt to the menu bar, the third menu (历史), its
# first entry (回答历史…).
xdotool windowactivate --sync "$win"
xdotool key --window "$win" alt
xdotool key Right Right Down Return
dialog=$(python3 "$xwin" wait "^回答历史" 15)
framed_within "$dialog" "history dialog" || failed=1

[ $failed -eq 0 ] || cat "$work/morvane.log"
exit $failed
