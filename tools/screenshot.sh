#!/usr/bin/env bash
# Takes docs/screenshot.png: the real window under Xvfb, answering from the stand-in Ollama server
# with a real streamed reply (a thinking model's answer); and docs/compare.png: the comparison
# window (模型 → 比较模型…) after three models, each with a real reply of its own figures, have
# answered one question three times each. Needs a built tree (tools/setup.sh test).
#   bash tools/screenshot.sh [OUTPUT.png [COMPARE.png]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORVANE_BUILD_DIR:-$root/build}
out=${1:-$root/docs/screenshot.png}
compare=${2:-$root/docs/compare.png}
mkdir -p "$(dirname "$out")" "$(dirname "$compare")"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait || true; rm -rf "$work"' EXIT

"$build/tests/fake_ollama" --port 11434 --pace 40 \
    --generate generate-stream-thinking-legacy-inline.ndjson >"$work/fake.log" &
fake=$!
for _ in $(seq 100); do grep -q listening "$work/fake.log" && break; sleep 0.05; done

export MORVANE="$build/morvane" XWIN="$root/tests/window/xwin.py" OUT=$out COMPARE=$compare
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
kill $fake && wait $fake || true

# The comparison: three models, each answering after a load of its own, with figures of its own. The keys need a window
# manager that gives the window the focus (openbox, with its own default settings).
"$build/tests/fake_ollama" --port 11434 --pace 15 \
    --model llama3.2:latest --model deepseek-r1:latest --model qwen3:8b >"$work/fake.log" &
for _ in $(seq 100); do grep -q listening "$work/fake.log" && break; sleep 0.05; done
grep -q listening "$work/fake.log" || { cat "$work/fake.log"; exit 1; }
xvfb-run -a -s "-screen 0 1280x860x24" bash -c '
    set -euo pipefail
    openbox --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
    for _ in $(seq 200); do python3 "$XWIN" workarea >/dev/null 2>&1 && break; sleep 0.05; done
    "$MORVANE" >/dev/null 2>&1 &
    pid=$!
    # openbox puts the window inside its frame, deeper than xwin.py looks.
    win=$(timeout 15 xdotool search --sync --name "服务器版本" | head -1)
    sleep 2 # the greeting streams in
    # Alt to the menu bar, the second menu (模型), its first entry (比较模型…).
    xdotool windowactivate --sync "$win"
    xdotool key --window "$win" alt
    xdotool key Right Down Return
    cmp=$(timeout 15 xdotool search --sync --name "^比较模型" | head -1)
    xdotool windowactivate --sync "$cmp"
    # The question box has the focus: the question, then Tab to the list, to 全选, on to the runs
    # (past 全不选, 添加服务器… and the fold of the setup), three of them, and on to 开始 (past
    # 首次运行前卸载, 运行后卸载 and 不计首次运行).
    xdotool type --delay 20 "Why is the sky blue?"
    xdotool key --delay 50 Tab Tab space Tab Tab Tab Tab
    xdotool type --delay 50 "3"
    xdotool key --delay 50 Tab Tab Tab Tab space
    sleep 14 # three answers of each model, one after another
    python3 "$XWIN" shot "$COMPARE" "$cmp"
    python3 "$XWIN" close "$win"
    wait $pid
'
echo "wrote $compare"
