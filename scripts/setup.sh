#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config lld
  clang libclang-rt-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev qt6-pdf-dev qt6-translations-l10n
  libpugixml-dev libzip-dev libxlsxwriter-dev libgsf-1-dev libpcre2-dev zlib1g-dev libdeflate-dev libisal-dev libcurl4-openssl-dev libssl-dev
  libqpdf-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  rapidjson-dev libsimdjson-dev
  libabsl-dev
  libxml2-dev nlohmann-json3-dev libsqlite3-dev
  python3 python3-xlrd openssl qpdf poppler-utils desktop-file-utils
  fonts-noto-cjk fonts-wqy-microhei fonts-arphic-uming fonts-dejavu-core
  xvfb openbox libxtst-dev # the real-X window tests: an X server and window manager, keys through XTEST
  ibus ibus-libpinyin # and an input method to type pinyin through
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
