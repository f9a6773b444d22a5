#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (the "fuzz" preset, into build/fuzz) and runs
# each for a bounded time, starting from its seed corpus in fuzz/corpus/<target>/. Fails on the
# first crash, leak, sanitizer report or time-out; the input that did it is left in
# build/fuzz/artifacts/.
#
#   DATCONV_FUZZ_SECONDS   seconds per target (default 60)
#   DATCONV_FUZZ_TARGETS   which targets (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${DATCONV_FUZZ_SECONDS:-60}
read -r -a targets <<<"${DATCONV_FUZZ_TARGETS:-convert_macro number_text profile_document}"
build=build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 >/dev/null

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  # New inputs go into a working corpus under build/, never into the seeds in the repository.
  work="$build/corpus/$target"
  mkdir -p "$work"
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/fuzz/${target}_fuzz" "$work" "fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/${target}-" \
      >"$build/$target.log" 2>&1; then
    tail -n 60 "$build/$target.log" >&2
    echo "fuzz: $target FAILED (log: $build/$target.log)" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$target.log" | sed "s/^/  /"
done
echo "fuzz: all targets ran ${seconds}s each without a finding"
