#!/usr/bin/env bash
# Builds the wire-text fuzzer with clang (libFuzzer and AddressSanitizer) and runs it for a while.
# Usage: run-fuzzer.sh <work folder> <seconds> <seed folder> <include folder> <boost library> <sources...>
# Exits 77 (skipped) when clang++ is not installed.
set -euo pipefail
work=$1 seconds=$2 seeds=$3 include=$4 boostLibrary=$5
shift 5
compiler=${CLANGXX:-$(command -v clang++ || true)}
if [ -z "$compiler" ]; then
  echo "clang++ not found: fuzzer skipped"
  exit 77
fi
mkdir -p "$work/corpus"
"$compiler" -std=c++20 -g -O1 -fsanitize=fuzzer,address -fno-omit-frame-pointer \
  -I"$include" "$@" "$boostLibrary" -o "$work/wire-text-fuzzer"
cp -n "$seeds"/* "$work/corpus/" 2>/dev/null || true
exec "$work/wire-text-fuzzer" "$work/corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1
