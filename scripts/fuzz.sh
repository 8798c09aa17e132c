#!/usr/bin/env bash
# scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# Installs clang-15 and libFuzzer when missing, builds one fuzz target in the
# `fuzz` preset (build/fuzz) and runs it for SECONDS on a working corpus that
# starts from fuzz/corpus/TARGET. Inputs that make it fail land in
# build/fuzz/artifacts/TARGET/; copy each into fuzz/regressions/TARGET/ once
# fixed, so ./test replays it. Targets: tiff sidecar scannerconfig dataini
# naming manualsplit.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
if [ ! -f "fuzz/fuzz_${target}.cpp" ]; then
  echo "error: no fuzz target named ${target}" >&2
  exit 2
fi

ledgerline_install_packages "${LEDGERLINE_PACKAGES[@]}" "${LEDGERLINE_FUZZ_PACKAGES[@]}"
ledgerline_configure fuzz
cmake --build --preset fuzz --target "fuzz_${target}"

work=build/fuzz/corpus/${target}
artifacts=build/fuzz/artifacts/${target}
mkdir -p "$work" "$artifacts"
# The working corpus grows run after run; the seeds and the regressions join
# it without replacing what it holds.
seeds=("fuzz/corpus/${target}")
[ -d "fuzz/regressions/${target}" ] && seeds+=("fuzz/regressions/${target}")
set +e
build/fuzz/bin/fuzz_${target} "$work" "${seeds[@]}" \
  -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$@"
status=$?
set -e
echo "fuzz_${target}: exit ${status}; corpus $(find "$work" -type f | wc -l) inputs;" \
  "failing inputs in ${artifacts}: $(find "$artifacts" -type f | wc -l)"
exit $status
