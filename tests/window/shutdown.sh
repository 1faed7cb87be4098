#!/usr/bin/env bash
# Closing the window ends the process with status 0 within one second, whatever is happening:
#   streaming   an answer is streaming (one line every 300 ms)
#   hanging     the model list hangs on a server that accepted the request and stays silent
#   cancel      Escape is pressed while the answer is still connecting, and the window is closed
#               in the same breath
#   menu        the image menu of the button "图片" is open (its own event loop is running)
# The real binary under Xvfb, against the fake server on 127.0.0.1:11434. xdotool moves the
# pointer, clicks and types; the window has no window manager, so it sits where it centres itself.
#   shutdown.sh MORVANE FAKE_OLLAMA
set -euo pipefail
morvane=$1
fake=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ -z "${SHUTDOWN_UNDER_XVFB:-}" ]; then
    command -v xdotool >/dev/null || { echo "shutdown.sh needs xdotool"; exit 1; }
    export SHUTDOWN_UNDER_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" "$@"
fi

xwin=$here/xwin.py
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
failed=0

# Connections from a client to port 11434 that are established (the window's, as nothing else
# connects there): /proc/net/tcp lists the remote port in hex, 2CAA, and the state 01.
connections() {
    awk '$3 ~ /:2CAA$/ && $4 == "01"' /proc/net/tcp | wc -l
}

wait_for() { # SECONDS COMMAND...: polls every 50 ms
    local tries=$(( $1 * 20 ))
    shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.05; done
    return 1
}
has_connection() { [ "$(connections)" -ge 1 ]; }
no_connection() { [ "$(connections)" -eq 0 ]; }
titled() { [ "$(python3 "$xwin" title "$win")" = "Morvane - 服务器版本 v0.5.1" ]; }
# The process's windows that are mapped: the main window, and a popup menu while one is open.
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
menu_open() { [ "$(windows)" -ge 2 ]; }

# Clicks a point of the operations group or the status bar, given its offset from the window's
# left or right edge and from its bottom edge (both are anchored there; the window's size follows
# its content).
click() { # left|right DX DY
    local X Y WIDTH HEIGHT SCREEN WINDOW x
    eval "$(xdotool getwindowgeometry --shell "$win")"
    if [ "$1" = left ]; then x=$(( X + $2 )); else x=$(( X + WIDTH - $2 )); fi
    xdotool mousemove "$x" $(( Y + HEIGHT - $3 )) click 1
}

start() { # FAKE OPTIONS...
    "$fake" --port 11434 "$@" >"$work/fake.log" &
    fake_pid=$!
    wait_for 5 grep -q listening "$work/fake.log"
    "$morvane" >"$work/morvane.log" 2>&1 &
    pid=$!
    win=$(python3 "$xwin" wait "^Morvane" 15)
    wait_for 10 titled
}

# Closes the window now and checks how the process ends; then stops the fake server.
close_and_check() { # CASE
    local start_ns status=0 took
    # Timed from the moment the close request has reached the X server (xwin.py syncs before it
    # returns), not from the start of the script that sends it.
    python3 "$xwin" close "$win"
    start_ns=$(date +%s%N)
    # Waited for at most 5 s, so that a hanging shutdown fails the case instead of the script.
    for _ in $(seq 500); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
    if kill -0 "$pid" 2>/dev/null; then
        echo "$1: still running 5 s after the close"
        kill -KILL "$pid"
    fi
    wait "$pid" || status=$?
    took=$(( ($(date +%s%N) - start_ns) / 1000000 ))
    echo "$1: closed in ${took} ms with status $status"
    if [ "$status" -ne 0 ] || [ "$took" -ge 1000 ]; then
        failed=1
        sed 's/^/    /' "$work/morvane.log"
    fi
    kill -TERM "$fake_pid"
    wait "$fake_pid" || true
}

# The greeting streams: one line every 300 ms.
start --pace 300
sleep 1
has_connection || { echo "streaming: no answer streaming"; failed=1; }
close_and_check streaming

# The version check succeeds, the model list that follows hangs.
start --hang GET:/api/tags
wait_for 5 has_connection || { echo "hanging: the model list was not asked"; failed=1; }
close_and_check hanging

# Answers from a server that never sends its status line. Escape ends the greeting (its connection
# goes: the keys arrive); then a question from "发送", cancelled, and the window closed right after
# the key.
start --hang POST:/api/generate
wait_for 5 has_connection || { echo "cancel: the greeting was not asked"; failed=1; }
click left 20 10 # on the status bar, which activates the window: the keys go to it
xdotool key Escape
wait_for 5 no_connection || { echo "cancel: Escape did not end the greeting"; failed=1; }
click left 61 84 # "发送"
wait_for 5 has_connection || { echo "cancel: the question was not asked"; failed=1; }
xdotool key Escape
close_and_check cancel

# The image menu waits in its own event loop for a choice.
start
click right 62 84 # "图片"
wait_for 5 menu_open || { echo "menu: the image menu did not open"; failed=1; }
close_and_check menu

exit "$failed"
