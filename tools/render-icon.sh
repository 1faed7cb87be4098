#!/usr/bin/env bash
# Renders the scalable application icon to the PNG that is committed beside it, so that the build
# itself needs no SVG renderer. Run it after editing the SVG (needs rsvg-convert, from librsvg2-bin).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
id=io.github.morvane.Morvane
rsvg-convert --width 256 --height 256 --output "$root/data/$id.png" "$root/data/$id.svg"
