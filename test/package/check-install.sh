#!/usr/bin/env bash
# Installs the packed package into empty projects as a user would: once from source, and from
# the package carrying the prebuilt binaries for linux-x64, linux-arm64 (and win32-x64, whose
# loading test/windows/js-tests.sh checks) with no cmake, make or
# compiler on the PATH: once on this machine and once by npm on Node.js for ARM64 under qemu
# (test/arm64/node.sh). Each runs a CommonJS, an ES module and a TypeScript use of every export
# on a real file. Another install skips the install scripts and checks that loading the package
# says what to run. The ARM64 part needs the cross compiler and qemu (see .ci/run).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/test/package"
work=$(mktemp -d "${TMPDIR:-/tmp}/tagsmith-package-XXXXXX")
cleanup() {
  rm -rf "$work"
  [ -z "${made_prebuild:-}" ] || rm -rf "$root/prebuilds"
}
trap cleanup EXIT
# A user's build knows nothing of CI's warning policy.
unset TAGSMITH_WERROR
fail() { echo "package check: $*" >&2; exit 1; }

if [ -e "$root/prebuilds" ]; then
  fail "prebuilds/ exists; the source install needs a package without it: delete it first"
fi

pack() {
  local into="$1"
  mkdir -p "$into"
  (cd "$root" && npm pack --silent --pack-destination "$into" >/dev/null)
  echo "$into/$(ls "$into")"
}

# An empty project holding the sample files and the uses, with TypeScript installed first.
project() {
  local dir="$work/$1"
  mkdir -p "$dir"
  cp "$here"/use.cjs "$here"/use.mjs "$here"/use.mts "$here"/use.cts "$here"/scenario.mjs "$dir"/
  cp "$root/test/fixtures/id3v24-full.mp3" "$dir/song.mp3"
  cp "$root/test/fixtures/cover-front.png" "$dir/cover.png"
  (cd "$dir" && npm init -y >/dev/null && npm install --silent --no-audit --no-fund typescript@5 @types/node@20)
}

uses() {
  node use.cjs
  node use.mjs
  npx --no-install tsc --strict --module nodenext --target es2022 --outDir ts-out use.mts use.cts
  node ts-out/use.mjs
  node ts-out/use.cjs
}

source_tarball=$(pack "$work/source-pack")
listing=$(tar tzf "$source_tarball")
grep -q '^package/test/' <<<"$listing" && fail "the tarball holds test/"
grep -q '^package/LICENSE$' <<<"$listing" || fail "the tarball has no LICENSE"

echo "== install from source"
project source
cd "$work/source"
start=$(date +%s%N)
npm install --silent --no-audit --no-fund "$source_tarball"
end=$(date +%s%N)
installed="$work/source/node_modules/tagsmith"
[ "$(ls "$installed/build")" = "tagsmith.node" ] || fail "build/ holds more than tagsmith.node: $(ls "$installed/build")"
[ -z "$(find "$installed" \( -name '*.o' -o -name '*.a' -o -name CMakeCache.txt \) -print -quit)" ] ||
  fail "the install left build products behind"
readelf -S "$installed/build/tagsmith.node" | grep -q '\.symtab' && fail "build/tagsmith.node is not stripped"
uses
echo "install from source: $(((end - start) / 1000000000)) s with $(nproc) CPUs (CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-unset})"

echo "== install with the install scripts skipped"
mkdir -p "$work/skipped" && cd "$work/skipped" && npm init -y >/dev/null
npm install --silent --no-audit --no-fund --ignore-scripts "$source_tarball"
if message=$(node -e "require('tagsmith')" 2>&1); then fail "the package loaded without a binary"; fi
grep -q 'npm rebuild tagsmith' <<<"$message" || fail "no hint to build: $message"

echo "== install from the prebuilt binaries, no build tools on the PATH"
made_prebuild=1
(cd "$root" && npm run --silent prebuild && npm run --silent prebuild -- --target linux-arm64 &&
  npm run --silent prebuild -- --target win32-x64)
file "$root/prebuilds/linux-arm64/tagsmith.node" | grep -q 'ARM aarch64' || fail "prebuilds/linux-arm64/tagsmith.node is not an ARM64 binary"
file "$root/prebuilds/win32-x64/tagsmith.node" | grep -q 'PE32+ executable (DLL).*x86-64' || fail "prebuilds/win32-x64/tagsmith.node is not a 64-bit Windows DLL"
prebuilt_tarball=$(pack "$work/prebuilt-pack")
for target in linux-x64 linux-arm64 win32-x64; do
  grep -q "^package/prebuilds/$target/tagsmith.node\$" <<<"$(tar tzf "$prebuilt_tarball")" ||
    fail "the tarball lacks the prebuilt binary for $target"
done
# Node.js for ARM64 is installed before the PATH loses npm's helpers.
"$root/test/arm64/node.sh" -e 'if (process.arch !== "arm64") process.exit(1)' || fail "Node.js for ARM64 does not run"
shims="$work/shims"
mkdir -p "$shims"
for tool in node npm npx sh bash env qemu-aarch64-static dirname mkdir cat chmod mv; do
  ln -s "$(command -v "$tool")" "$shims/$tool"
done
for tool in cmake make ninja c++ g++ clang++ cc gcc aarch64-linux-gnu-g++ aarch64-linux-gnu-gcc; do
  PATH="$shims" command -v "$tool" >/dev/null && fail "$tool is still on the PATH"
done

project prebuilt
cd "$work/prebuilt"
start=$(date +%s%N)
PATH="$shims" npm install --silent --no-audit --no-fund "$prebuilt_tarball"
end=$(date +%s%N)
[ ! -e node_modules/tagsmith/build ] || fail "the prebuilt install built from source"
PATH="$shims" uses
echo "install from the prebuilt binary: $(((end - start) / 1000000)) ms"

# On ARM64, npm and the install script run on Node.js for ARM64: `node` on the PATH is it.
project prebuilt-arm64
cd "$work/prebuilt-arm64"
arm64_node_bin=$(dirname "$("$root/test/arm64/node.sh" -e 'console.log(process.execPath)')")
arm64_path="$arm64_node_bin:$shims"
npm_cli=$(dirname "$(readlink -f "$(command -v npm)")")/npm-cli.js
start=$(date +%s%N)
PATH="$arm64_path" node "$npm_cli" install --silent --no-audit --no-fund "$prebuilt_tarball"
end=$(date +%s%N)
[ ! -e node_modules/tagsmith/build ] || fail "the ARM64 install built from source"
loaded=$(PATH="$arm64_path" node -e '
  const exports = require("tagsmith");
  console.log(process.arch, Object.keys(exports).length, Object.keys(require.cache).find((f) => f.endsWith(".node")));')
[ "$loaded" = "arm64 11 $work/prebuilt-arm64/node_modules/tagsmith/prebuilds/linux-arm64/tagsmith.node" ] ||
  fail "on ARM64 the package loaded: $loaded"
PATH="$arm64_path" uses
echo "install from the prebuilt binary on Node.js for ARM64 under qemu: $(((end - start) / 1000000)) ms"
echo "package check: passed"
