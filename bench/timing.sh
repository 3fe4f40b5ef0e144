# Timing helpers shared by the extraction benchmarks; sourced, with WORK set to the
# benchmark's temporary folder (each run extracts into a clean $WORK/out).
now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc; }
best_of() {  # best_of N cmd... : the shortest of N runs, each into a clean output folder
  local n=$1; shift; local best=""
  for _ in $(seq "$n"); do
    rm -rf "$WORK/out"; mkdir -p "$WORK/out"; sync
    local t0; t0=$(now); "$@" >/dev/null 2>&1; local t; t=$(elapsed "$t0")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
