#!/usr/bin/env bash
# Installs what the build needs from Debian's archive (only what is missing), then configures
# and builds into build/. Run as root or as a user with sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build qt6-base-dev qt6-qpa-plugins libgtest-dev
          libgmock-dev libssl-dev openssl xvfb xauth xdotool desktop-file-utils appstream lintian
          dpkg-dev dbus-daemon time clang-format openbox weston qt6-wayland
          at-spi2-core python3 python3-pyatspi shared-mime-info
          qt6-l10n-tools qt6-tools-dev qt6-translations-l10n p7zip-full par2 zlib1g-dev
          liburing-dev strace clang libclang-rt-14-dev
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S . -B build -G Ninja -DRAVELIN_WERROR=ON >/dev/null
cmake --build build
