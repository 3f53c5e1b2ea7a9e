#!/usr/bin/env bash
# Installs what the project needs, builds it with warnings as errors and runs
# every test; then builds it again with the address and undefined-behaviour
# sanitizers and runs every test under them; then builds the threads test with
# the thread sanitizer and runs it; then runs every fuzz target for a short
# while. This is what CI runs. The large cases
# (label "large") carry timeouts of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

echo "== build with warnings as errors"
bash scripts/build.sh build -DOXITEMS_WERROR=ON
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 300

# GCC warns falsely under the sanitizers, so warnings are not errors in this build.
echo "== build with the address and undefined-behaviour sanitizers"
bash scripts/build.sh build-sanitize -DOXITEMS_SANITIZE=ON -DOXITEMS_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" --timeout 600

# The thread sanitizer cannot be combined with the address sanitizer: a build
# of its own, for the test of builds running on many threads at once.
echo "== build of the threads test with the thread sanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXITEMS_TSAN=ON -DOXITEMS_BUILD_BENCH=OFF
cmake --build build-tsan --target threads_test --parallel "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -R '^Threads\.' --timeout 600

# Every fuzz target for a short smoke run (clang, libFuzzer, the sanitizers),
# from the seeds our own writers make and the kept crash inputs.
echo "== fuzz smoke run"
OXITEMS_FUZZ_BUILD_JOBS="$jobs" bash fuzz/run 20
