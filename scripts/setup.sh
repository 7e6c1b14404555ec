#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   scripts/setup.sh run    install packages, build, start the program
#   scripts/setup.sh test   install packages, build with assertions on (the
#                           checks of the engine's and the session's promises)
#                           in $BUILD_DIR-assert, run every test there (ctest)
#   scripts/setup.sh build  install packages and build only
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-run}
BUILD_DIR=${BUILD_DIR:-build}

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools
  qt6-serialport-dev qt6-multimedia-dev qt6-translations-l10n libgl-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-alsa
  libzip-dev libjpeg62-turbo-dev libsodium-dev libgsf-1-dev zlib1g-dev
  libemf2svg-dev libwmf-dev libexpat1-dev libpng-dev fonts-urw-base35 qt6-svg-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  fonts-nanum fonts-nanum-coding
  xdg-utils xvfb xauth python3 python3-dbfread python3-dbf
  poppler-utils unzip zip sqlite3
  ibus ibus-hangul dbus-daemon xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

case "$mode" in
  run|build)
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD_DIR" -j "$(nproc)"
    if [ "$mode" = run ]; then
      exec "$BUILD_DIR/app/ordalin"
    fi
    ;;
  test)
    # The suite runs in a build with its assertions on: optimised as the
    # release build, but without NDEBUG, so that the engine's and the
    # session's stated invariants are checked; no benchmarks.
    TEST_DIR="$BUILD_DIR-assert"
    cmake -S . -B "$TEST_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2" \
      -DORDALIN_BENCHMARKS=OFF >/dev/null
    cmake --build "$TEST_DIR" -j "$(nproc)"
    export QT_QPA_PLATFORM=offscreen
    cd "$TEST_DIR"
    ctest --output-on-failure -j "$(nproc)" --timeout 600
    ;;
  *) echo "usage: $0 [run|test|build]" >&2; exit 2 ;;
esac
