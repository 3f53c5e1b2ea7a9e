#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the main job: generates
# a sample scan batch and lists it with the oxitems command, then prints a
# short summary of the list.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
batch=$(mktemp -d "${TMPDIR:-/tmp}/oxitems-demo-XXXXXX")
trap 'rm -rf "$batch"' EXIT
./build/oxitems-sample-batch "$batch/scans" --files 200
./build/oxitems --output "$batch/list.xml" --log "$batch/build.log" "$batch/scans"
count() { grep -o "<$1 " "$batch/list.xml" | wc -l; }
echo "oxitems listed $batch/scans:"
echo "  folders: $(count folder)  files: $(count file)  pages: $(count image)  ICL items: $(count iclItem)"
echo "  list: $(wc -c < "$batch/list.xml") bytes of XML"
sed 's/\r$//; s/^/  log: /' "$batch/build.log"
