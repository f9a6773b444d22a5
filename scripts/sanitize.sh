#!/usr/bin/env bash
# Builds the project's tests with AddressSanitizer and UndefinedBehaviorSanitizer (the "asan"
# preset, into build/asan) and runs them once, without the end-to-end window tests. Any sanitizer
# report fails the run. DATCONV_JOBS sets the build and test parallelism (default 2).
#
# fault_errors is left out (by the preset): its injected I/O errors would hit the sanitizer
# runtime's own reads and writes (of /proc/self/maps, of its report) as well as the program's. The
# other fault groups run the program's failure paths under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${DATCONV_JOBS:-2}
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"
