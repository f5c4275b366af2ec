#!/usr/bin/env bash
# The platform interface's tests (test/engine/platform) built for Windows with MinGW-w64 and run
# under wine: GoogleTest from Debian's sources (libgtest-dev), everything linked statically so
# that wine needs no MinGW DLLs. Needs g++-mingw-w64-x86-64 and wine.
#   test/windows/platform-tests.sh [build-dir]     (default build-win-tests)
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build-win-tests}"
cxx=x86_64-w64-mingw32-g++-posix
gtest=/usr/src/googletest/googletest
for tool in "$cxx" wine; do
  command -v "$tool" >/dev/null || { echo "platform-tests: $tool is missing (apt-get install g++-mingw-w64-x86-64 wine)" >&2; exit 1; }
done
[ -d "$gtest" ] || { echo "platform-tests: GoogleTest's sources are missing (apt-get install libgtest-dev)" >&2; exit 1; }
mkdir -p "$out"
flags=(-std=c++20 -O1 -Wall -Wextra -Werror -Isrc -I"$gtest/include")
[ -f "$out/gtest-all.o" ] || "$cxx" -std=c++20 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$out/gtest-all.o"
[ -f "$out/gtest_main.o" ] || "$cxx" -std=c++20 -O1 -I"$gtest/include" -c "$gtest/src/gtest_main.cc" -o "$out/gtest_main.o"
"$cxx" "${flags[@]}" test/engine/platform/platform_test.cpp src/engine/platform/windows.cpp src/engine/platform/no_xattrs.cpp \
  "$out/gtest-all.o" "$out/gtest_main.o" -static -o "$out/platform_tests.exe"
export WINEPREFIX="${WINEPREFIX:-$PWD/$out/wine}" WINEDEBUG=-all
# wine's standard output is a file here: through a pipe its console handling may lose lines.
status=0
wine "$out/platform_tests.exe" >"$out/platform_tests.log" 2>&1 || status=$?
cat "$out/platform_tests.log"
exit "$status"
