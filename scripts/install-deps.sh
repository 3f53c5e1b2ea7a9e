#!/usr/bin/env bash
# Installs, by Debian 12 package name, everything the build, the tests, the benchmarks,
# the fuzzers and the demo need. Runs non-interactively; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libpugixml-dev libtiff-dev libtiff-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  hyperfine libimage-exiftool-perl imagemagick time strace python3
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
