#!/bin/sh
# fuzz/run.sh [SECONDS [BUILD-DIR]]  (make fuzz FUZZ_SECONDS=...)
#
# Runs the three fuzz targets that `make fuzz` builds with CMake
# (-DTKCFG_FUZZ=ON: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in BUILD-DIR (default build-fuzz/), each for
# SECONDS (default 60; the three run side by side) from a scratch copy of
# its committed seeds, and reports per target the inputs run and whether
# anything was found. A crash, timeout, leak or out-of-memory input is
# copied into fuzz/regressions/<target>/, where the unit tests replay it;
# the exit status is then 1. The committed corpus is never written to.
# With 0 seconds it only checks that the targets are built.
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
case "${2:-build-fuzz}" in
  /*) out=${2:-build-fuzz} ;;
  *) out=$(pwd)/${2:-build-fuzz} ;;
esac
fuzz=$root/fuzz
targets="line_table record session"

for t in $targets; do
  if [ ! -x "$out/fuzz_$t" ]; then
    echo "$0: $out/fuzz_$t is not built; run make fuzz" >&2
    exit 2
  fi
done
if [ "$seconds" = 0 ]; then
  echo "Built in $out; not run (0 seconds)."
  exit 0
fi

# --- run --------------------------------------------------------------------
max_len() {
  case "$1" in
    line_table) echo 4096 ;;
    record) echo 1001 ;;
    session) echo 16384 ;;
  esac
}

echo "Running each target for $seconds s"
for t in $targets; do
  scratch=$out/corpus/$t
  artifacts=$out/artifacts/$t
  rm -rf "$scratch" "$artifacts"
  mkdir -p "$scratch" "$artifacts" "$fuzz/regressions/$t"
  for f in "$fuzz/corpus/$t"/* "$fuzz/regressions/$t"/*; do
    [ -f "$f" ] || continue
    case "$(basename "$f")" in README.md | .gitkeep) continue ;; esac
    cp "$f" "$scratch/"
  done
  dict=""
  [ -f "$fuzz/dict/$t.dict" ] && dict="-dict=$fuzz/dict/$t.dict"
  (
    status=0
    "$out/fuzz_$t" "$scratch" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
      -artifact_prefix="$artifacts/" -print_final_stats=1 $dict \
      >"$out/$t.log" 2>&1 || status=$?
    echo "$status" >"$out/$t.status"
  ) &
done
wait

# --- report -----------------------------------------------------------------
found=0
printf '\n%-11s %12s  %s\n' target execs result
for t in $targets; do
  log=$out/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  [ -n "$execs" ] || execs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
  [ -n "$execs" ] || execs="?"
  status=$(cat "$out/$t.status")
  kept=""
  for a in "$out/artifacts/$t"/*; do
    [ -f "$a" ] || continue
    # An input already kept under another name is named, not copied again.
    known=""
    for r in "$fuzz/regressions/$t"/*; do
      if [ -f "$r" ] && cmp -s "$a" "$r"; then known=$r; break; fi
    done
    if [ -n "$known" ]; then
      kept="$kept fuzz/regressions/$t/$(basename "$known") (already kept)"
    else
      cp "$a" "$fuzz/regressions/$t/"
      kept="$kept fuzz/regressions/$t/$(basename "$a")"
    fi
  done
  if [ -n "$kept" ] || [ "$status" != 0 ]; then
    found=1
    printf '%-11s %12s  FOUND (libFuzzer status %s):%s\n' "$t" "$execs" "$status" "$kept"
  else
    printf '%-11s %12s  nothing found\n' "$t" "$execs"
  fi
done
if [ "$found" != 0 ]; then
  echo
  for t in $targets; do
    grep -A 12 -E 'tkcfg fuzz check failed|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' \
      "$out/$t.log" | head -n 40 || true
  done
  echo
  echo "Logs: $out/<target>.log. Replay an input: $out/fuzz_<target> <file>"
  exit 1
fi
