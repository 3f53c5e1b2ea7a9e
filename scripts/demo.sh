#!/usr/bin/env bash
# Installs what the project needs, builds it, writes a sample scan batch and
# lists it grouped into front/rear checks, with progress and a closing summary
# (folders, files, pages, checks) on the terminal. The list is written to
# build/demo/checks.xml.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
./build/oxitems-sample-batch "$demo/batch" --files 400 --seed 1
./build/oxitems --grouping check --front-rear front:rear --progress --output "$demo/checks.xml" "$demo/batch"
echo "list: $demo/checks.xml"
