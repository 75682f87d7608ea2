#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need.
# A no-op when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev qt6-speech-dev qt6-declarative-dev qt6-multimedia-dev
  libqt6svg6 qt6-l10n-tools qt6-translations-l10n
  libqscintilla2-qt6-dev libxlsxwriter-dev libhidapi-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev libxcb1-dev libxcb-xtest0-dev libxcb-xinput-dev libglib2.0-dev shared-mime-info
  python3 python3-pyftpdlib xvfb xauth openbox x11-apps xterm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
