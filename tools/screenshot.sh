#!/usr/bin/env bash
# Takes docs/screenshot.png: the real window under Xvfb, answering from the stand-in Ollama server
# with a real streamed reply (a thinking model's answer). Needs a built tree (tools/setup.sh test).
#   bash tools/screenshot.sh [OUTPUT.png]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORVANE_BUILD_DIR:-$root/build}
out=${1:-$root/docs/screenshot.png}
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/tests/fake_ollama" --port 11434 --pace 40 \
    --generate generate-stream-thinking-legacy-inline.ndjson >"$work/fake.log" &
for _ in $(seq 100); do grep -q listening "$work/fake.log" && break; sleep 0.05; done

export MORVANE="$build/morvane" XWIN="$root/tests/window/xwin.py" OUT=$out
xvfb-run -a -s "-screen 0 1100x700x24" bash -c '
    set -euo pipefail
    "$MORVANE" >/dev/null 2>&1 &
    pid=$!
    win=$(python3 "$XWIN" wait "服务器版本" 15)
    sleep 3 # the greeting streams in
    python3 "$XWIN" shot "$OUT" "$win"
    python3 "$XWIN" close "$win"
    wait $pid
'
echo "wrote $out"
