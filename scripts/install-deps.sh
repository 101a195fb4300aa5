#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang lld clang-format make pkg-config python3 git
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-serialization-dev libtinyxml-dev nlohmann-json3-dev
  libclang-rt-14-dev
  linux-headers-amd64 kmod
  redis-server iproute2
  netcat-openbsd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not installed: run" >&2
    echo "  apt-get install ${missing[*]}" >&2
    echo "as root (or install sudo), then run make again." >&2
    exit 1
  fi
  SUDO=sudo
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
