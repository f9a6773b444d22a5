#!/usr/bin/env bash
# Builds the project's tests with AddressSanitizer and UndefinedBehaviorSanitizer into build/asan
# and runs ctest once (without the end-to-end window tests). Any sanitizer report fails the run.
# DATCONV_JOBS sets the build and test parallelism (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DDATCONV_DESKTOP=OFF -DDATCONV_BENCH=OFF >/dev/null
cmake --build "$build" -j"${DATCONV_JOBS:-2}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# fault_errors is left out here: its injected I/O errors would hit the sanitizer runtime's own
# reads and writes (of /proc/self/maps, of its report) as well as the program's. The other fault
# groups run the program's failure paths under the sanitizers.
ctest --test-dir "$build" -LE e2e -E '^fault_errors$' -j"${DATCONV_JOBS:-2}" --output-on-failure
