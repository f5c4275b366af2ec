#!/usr/bin/env bash
# Builds every fuzzer with clang and libFuzzer in build-fuzz/ and runs each for SECONDS seconds
# (default 20) on a seed corpus: hand-built tags and files plus the real files in test/fixtures.
# Exits non-zero when any fuzzer crashes, hangs, runs out of memory or breaks an invariant (the
# input that did it is left in build-fuzz/artifacts/), and when clang++ or libFuzzer is missing:
# a fuzz run that cannot fuzz has failed.
#
#   fuzz/run.sh [SECONDS] [TARGET...]      FUZZ_JOBS=N runs N fuzzers at a time (default: one per
#                                          core, at most 16)
set -euo pipefail

seconds=${1:-20}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
jobs=$((jobs > 16 ? 16 : jobs))

# Which seed folders (written by make_seeds.py) feed which fuzzer; a fuzzer not listed gets the
# files of every type.
declare -A seedKinds=(
  [id3v2_fuzz]="id3v2"
  [id3v1_fuzz]="id3v1"
  [ape_fuzz]="ape"
  [read_file_fuzz]="files id3v2"
  [save_round_trip_fuzz]="files"
  [record_fuzz]="files"
  [property_map_fuzz]="files"
  [mime_sniffer_fuzz]="pictures"
  [vorbis_comments_fuzz]="vorbis"
  [mpeg_fuzz]="mpeg"
  [flac_fuzz]="flac"
  [ogg_fuzz]="ogg"
  [riff_fuzz]="riff"
  [mp4_fuzz]="mp4"
  [monkeys_fuzz]="monkeys"
  [musepack_fuzz]="musepack"
  [wavpack_fuzz]="wavpack"
)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "fuzz: clang++ cannot link libFuzzer (apt-get install libclang-rt-14-dev)" >&2
  exit 1
fi

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAGSMITH_FUZZ=ON -DTAGSMITH_ADDON=OFF -DTAGSMITH_TESTS=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

seeds="$build/seeds"
rm -rf "$seeds"
python3 "$root/fuzz/make_seeds.py" "$seeds" "$root/test/fixtures"
python3 "$root/fuzz/make_seeds.py" "$seeds" "$root/test/fixtures/metadata"

mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# Runs one fuzzer on its corpus; the exit status is left in logs/<target>.status.
fuzzOne() {
  local target=$1 corpus="$build/corpus/$1" log="$build/logs/$1.log"
  mkdir -p "$corpus"
  for kind in ${seedKinds[$target]:-files}; do
    if [ -d "$seeds/$kind" ]; then
      cp -f "$seeds/$kind"/* "$corpus"/ 2>/dev/null || true
    fi
  done
  # The inputs this target found before start its corpus too.
  if [ -d "$root/fuzz/regressions/$target" ]; then
    cp -f "$root/fuzz/regressions/$target"/* "$corpus"/ 2>/dev/null || true
  fi
  local status=0
  # TAGSMITH_FUZZ_SEED fixes libFuzzer's seed so that a CI run repeats the same inputs.
  "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
    ${TAGSMITH_FUZZ_SEED:+-seed="$TAGSMITH_FUZZ_SEED"} \
    -timeout=10 -max_len=262144 -dict="$root/fuzz/tags.dict" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$corpus" >"$log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$target.status"
}

# The fuzzers run side by side, one per core.
echo "fuzz: ${#targets[@]} fuzzers for ${seconds}s each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
  rm -f "$build/logs/$target.status"
  fuzzOne "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=()
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  if [ "$(cat "$build/logs/$target.status" 2>/dev/null || echo 1)" = 0 ]; then
    echo "fuzz: $target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, no finding"
  else
    echo "fuzz: $target FAILED (log: $log)"
    grep -a -E 'invariant broken|ERROR: |SUMMARY|^    #[0-9]+ .* in tagsmith' "$log" | head -n 30
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; the inputs are in $build/artifacts/"
  exit 1
fi
echo "fuzz: all ${#targets[@]} fuzzers ran ${seconds}s without a finding"
