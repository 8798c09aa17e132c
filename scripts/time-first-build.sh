#!/usr/bin/env bash
# Times what ./test does on a fresh clone, phase by phase: packages,
# configure, build, tests. Run it on a quiet machine; the README's figures
# come from it.
#     scripts/time-first-build.sh [CLONE-FOLDER]
set -euo pipefail
source_repo=$(cd "$(dirname "$0")/.." && pwd)
clone=${1:-$(mktemp -d)/ledgerline}
git clone -q "$source_repo" "$clone"
cd "$clone"
source scripts/setup.sh
export CCACHE_DISABLE=1 # a newcomer has no compiler cache

phase() {
  local name=$1 start=$SECONDS
  shift
  "$@" >"$clone/$name.log" 2>&1 || { echo "$name failed; see $clone/$name.log" >&2; exit 1; }
  printf '%-10s %5d s\n' "$name" $((SECONDS - start))
}
total=$SECONDS
phase packages ledgerline_install_packages
phase configure ledgerline_configure dev
phase build cmake --build --preset dev
phase tests ledgerline_run_tests
printf '%-10s %5d s\n' "total" $((SECONDS - total))
