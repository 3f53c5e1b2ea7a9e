#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -x build/oxitems ]; then
  ./build/oxitems --version
else
  echo "oxitems library built: build/liboxitems.a"
fi
