#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing (and never calls apt)
# when all are present. While another apt or dpkg run holds the package manager's locks it waits,
# saying so, rather than fail.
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
  ibus ibus-libpinyin # and input methods to type pinyin through: IBus, and fcitx5 on a session bus of its own
  fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6 dbus-daemon dbus-bin
)

# How long to wait for another package manager run, in seconds.
LOCK_WAIT="${TENVORA_APT_LOCK_WAIT:-1800}"
APT_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# The listed packages that are not usable yet. A package counts as installed while triggers of
# another package's run still wait on it ("triggers-pending", "triggers-awaited"); one that is only
# unpacked or half configured does not.
missing_packages() {
  local -A usable=()
  local name state
  while read -r name state; do
    case "$state" in
      installed | triggers-pending | triggers-awaited) usable[${name%%:*}]=1 ;;
    esac
  done < <(dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
  local p
  for p in "${PACKAGES[@]}"; do
    [ -n "${usable[$p]:-}" ] || echo "$p"
  done
}

# "<lock file> <pid> <program>" for the first of apt's locks another process holds; fails when none
# is held. dpkg and apt take them with fcntl, which /proc/locks lists by device and inode.
lock_holder() {
  local file dev key pid
  for file in "${APT_LOCKS[@]}"; do
    [ -e "$file" ] || continue
    dev=$(stat -c %d "$file")
    key=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) \
      "$(stat -c %i "$file")")
    # Waiting processes are listed too, after "->": only a holder counts.
    pid=$(awk -v key="$key" '$2 != "->" && $6 == key { print $5; exit }' /proc/locks 2>/dev/null || true)
    if [ -n "$pid" ]; then
      echo "$file $pid $(cat "/proc/$pid/comm" 2>/dev/null || echo 'another program')"
      return 0
    fi
  done
  return 1
}

DEADLINE=$((SECONDS + LOCK_WAIT))

# Waits until no other process holds apt's locks, with a line when it starts waiting and one a
# minute after; fails past the deadline.
wait_for_package_manager() {
  local holder file pid program said=-60
  while holder=$(lock_holder); do
    read -r file pid program <<<"$holder"
    if [ $SECONDS -ge $DEADLINE ]; then
      echo "setup.sh: $program (process $pid) still holds $file after ${LOCK_WAIT} s; run this again when it is done." >&2
      exit 1
    fi
    if [ $((SECONDS - said)) -ge 60 ]; then
      echo "setup.sh: waiting for $program (process $pid) to finish with the package manager ($file is held)..." >&2
      said=$SECONDS
    fi
    sleep 2
  done
}

# Runs apt-get; when it fails while another run holds a lock (taken between our look and its
# start), waits for that run and tries again. apt-get waits for the dpkg lock itself for what is
# left of the time, but not for the package lists' lock.
apt_get() {
  while true; do
    wait_for_package_manager
    local rc=0
    $SUDO apt-get -o DPkg::Lock::Timeout=$((DEADLINE > SECONDS ? DEADLINE - SECONDS : 0)) "$@" && return 0 || rc=$?
    lock_holder >/dev/null && [ $SECONDS -lt $DEADLINE ] || return $rc
  done
}

mapfile -t missing < <(missing_packages)
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another run may have been installing them: once it is done, only what is still missing is asked for.
wait_for_package_manager
mapfile -t missing < <(missing_packages)
[ ${#missing[@]} -eq 0 ] && exit 0
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
