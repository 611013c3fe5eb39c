#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpcap-dev
  tshark socat python3 locales
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n xvfb xauth python3-olefile libole-storage-lite-perl
  fonts-wqy-microhei fonts-liberation2 poppler-utils
  libfreexl-dev libzip-dev libxlsxwriter-dev python3-openpyxl python3-xlwt python3-xlrd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
