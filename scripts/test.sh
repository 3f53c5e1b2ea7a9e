#!/usr/bin/env bash
# Installs what the project needs, builds it with warnings as errors and runs
# every test. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DOXITEMS_WERROR=ON
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300
