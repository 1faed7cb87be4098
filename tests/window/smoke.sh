#!/usr/bin/env bash
# The real binary in a real window under Xvfb, against the fake server on 127.0.0.1:11434:
# the window shows the server's version in its title, greets with the smallest model, and
# closing it while the greeting still streams ends the process with status 0 within a second.
#   smoke.sh MORVANE FAKE_OLLAMA
set -euo pipefail
morvane=$1
fake=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

"$fake" --port 11434 --pace 300 >"$work/fake.log" &
fake_pid=$!
for _ in $(seq 100); do grep -q listening "$work/fake.log" && break; sleep 0.05; done

export MORVANE=$morvane XWIN="$here/xwin.py" WORK=$work
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -euo pipefail
    "$MORVANE" >"$WORK/morvane.log" 2>&1 &
    pid=$!
    win=$(python3 "$XWIN" wait "^Morvane" 15)
    for _ in $(seq 200); do
        title=$(python3 "$XWIN" title "$win")
        [ "$title" = "Morvane - 服务器版本 v0.5.1" ] && break
        sleep 0.05
    done
    echo "title: $title"
    [ "$title" = "Morvane - 服务器版本 v0.5.1" ]
    sleep 1 # the greeting is streaming now, one line every 300 ms
    start=$(date +%s%N)
    python3 "$XWIN" close "$win"
    status=0
    wait $pid || status=$?
    took=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "closed in ${took} ms with status $status"
    [ "$status" -eq 0 ] && [ "$took" -lt 1000 ]
'
kill -TERM $fake_pid
wait $fake_pid || true
echo "requests:"
cat "$work/fake.log"
grep -q '^POST /api/generate {"model": "llama3.2:latest", "prompt": "\\u4f60\\u662f' "$work/fake.log"
