#!/usr/bin/env bash
# Sets Morvane up on Debian 12 and then runs it or tests it. Idempotent and incremental: packages
# are installed only when missing and the build only rebuilds what changed.
#
#   bash tools/setup.sh run     install what is missing, build, start the window
#   bash tools/setup.sh test    install what is missing, build, run every test
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORVANE_BUILD_DIR:-$root/build}

# Everything is listed, also what another package merely recommends: recommendations are not
# installed, so the set-up is the same whatever apt's configuration says.
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    libcurl4-openssl-dev nlohmann-json3-dev libcli11-dev
    zlib1g-dev            # the picture tests (built with the program) write large PNGs row by row
    fonts-wqy-microhei    # the window's Chinese texts
    qt6-translations-l10n # Qt's own texts (standard buttons, file dialog) in Chinese
    qt6-charts-dev        # the comparison window's bar chart (Qt Charts)
    libqt6opengl6-dev     # Qt OpenGL's CMake files, which Qt Charts' need and its package lacks
    libqt6sql6-sqlite     # Qt SQL's SQLite driver (a plugin) for the experiment library
)
if [ "$mode" = test ]; then
    # The real windows of tests/window/ and tools/screenshot.sh: Xvfb with xvfb-run's xauth,
    # xdotool's clicks and keys, and xwin.py (python3, libX11 through ctypes).
    packages+=(xvfb xauth xdotool python3 libx11-6)
    packages+=(openbox) # a window manager that frames the window, for tests/window/placement.sh
    # tests/package/: the freedesktop validators, and the .deb that CPack builds, for which it
    # picks the executables with file and has dpkg-shlibdeps (dpkg-dev) derive the dependencies.
    packages+=(desktop-file-utils appstream file dpkg-dev)
    packages+=(clang-16 libclang-rt-16-dev) # the fuzzers of tools/fuzz.sh (libFuzzer)
    packages+=(curl)                     # bench_stream's reference client
    packages+=(stress-ng)                # loads the machine to find tests that depend on timing
    packages+=(clang-format)             # .ci/run checks that every C++ file keeps .clang-format
    packages+=(fonts-noto-mono)          # .ci/run's suite with a monospace font Qt calls proportional
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build"

case "$mode" in
run)
    exec "$build/morvane"
    ;;
test)
    cd "$build"
    exec ctest --output-on-failure --parallel "$(nproc)"
    ;;
*)
    echo "usage: bash tools/setup.sh run|test" >&2
    exit 2
    ;;
esac
