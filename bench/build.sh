#!/usr/bin/env bash
# Whole-command timing of a build over a generated batch (default 20,000
# files): oxitems with the default settings and with TIFF information off,
# next to `find SOURCE -type f` and `tiffinfo` over the same files, with the
# ratios to find and tiffinfo and the peak memory of each oxitems run.
#   bench/build.sh [BUILD_DIR] [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-20000}
for tool in hyperfine /usr/bin/time tiffinfo; do
  command -v "$tool" >/dev/null || { echo "bench/build.sh needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/oxitems-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/oxitems-sample-batch" "$work/scans" --files "$files" --seed 7
src="$work/scans"
find "$src" -type f -print0 > "$work/files"
off='<OxItems><InfoFlags TiffInfo="0"/></OxItems>'

hyperfine --warmup 1 --runs 5 --export-csv "$work/times.csv" \
  -n find "find '$src' -type f" \
  -n tiffinfo "xargs -0 tiffinfo < '$work/files' > /dev/null 2>&1 || true" \
  -n "oxitems" "'$build/oxitems' --output '$work/default.xml' '$src'" \
  -n "oxitems-tiffinfo-off" "'$build/oxitems' --config '$off' --output '$work/off.xml' '$src'" >&2

mean() { awk -F, -v n="$1" '$1 == n { print $2 }' "$work/times.csv"; }
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
find_s=$(mean find)
tiffinfo_s=$(mean tiffinfo)
printf '%-22s %10s %10s %12s %12s\n' run "mean s" "peak MiB" "x find" "x tiffinfo"
printf '%-22s %10.3f %10s %12s %12s\n' find "$find_s" - 1 -
printf '%-22s %10.3f %10s %12s %12s\n' tiffinfo "$tiffinfo_s" - - 1
for run in oxitems oxitems-tiffinfo-off; do
  if [ "$run" = oxitems ]; then kib=$(peak "$build/oxitems" --output "$work/p.xml" "$src")
  else kib=$(peak "$build/oxitems" --config "$off" --output "$work/p.xml" "$src"); fi
  s=$(mean "$run")
  printf '%-22s %10.3f %10.1f %12.1f %12.2f\n' "$run" "$s" "$(echo "$kib / 1024" | bc -l)" \
    "$(echo "$s / $find_s" | bc -l)" "$(echo "$s / $tiffinfo_s" | bc -l)"
done
echo "files: $(tr -cd '\0' < "$work/files" | wc -c), list: $(wc -c < "$work/default.xml") bytes"
