#!/bin/sh
# Installs everything the project needs from Debian packages. Idempotent; run as root.
set -eu
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config ccache \
  qt6-base-dev libqt6network6 libqt6widgets6 qt6-qpa-plugins libgl-dev \
  libre2-dev libpsl-dev libgtest-dev libgmock-dev libbenchmark-dev libssl-dev \
  qtkeychain-qt6-dev libcurl4-openssl-dev xvfb xauth ca-certificates openssl python3 \
  zlib1g-dev libdeflate-dev libsqlite3-dev sqlite3 chromium-headless-shell wget python3-distributed clang-format \
  dpkg-dev lintian appstream file
