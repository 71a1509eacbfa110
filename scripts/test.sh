#!/usr/bin/env bash
# Checks that every C++ file is formatted, builds the link fuzzer with clang and gives it a
# short smoke run, then builds Quarvel with the address and undefined-behaviour sanitizers and
# runs every test. Compiler warnings are errors in both builds. Then it builds the core and its
# Qt-free tests for Windows with MinGW-w64 and runs them under Wine (scripts/wine_test.sh),
# builds and packs the Windows program and drives its window under Wine
# (scripts/wine_gui_test.sh), and last makes the Debian package and checks its contents.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quarvel_install_deps

jobs=$(nproc)

# Unformatted code fails the run: clang-format (config at the repo root) would change nothing.
find src tests bench fuzz \( -name '*.h' -o -name '*.cpp' \) -print0 |
    xargs -0 clang-format-14 --dry-run --Werror

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DQUARVEL_BUILD_FUZZ=ON -DQUARVEL_BUILD_UI=OFF \
    -DQUARVEL_BUILD_TESTS=OFF -DQUARVEL_WERROR=ON
cmake --build build-fuzz -j "$jobs" --target link_fuzzer
bash fuzz/smoke.sh build-fuzz/fuzz/link_fuzzer

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARVEL_SANITIZE=ON -DQUARVEL_WERROR=ON
cmake --build build-test -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-test --output-on-failure -j "$jobs"

bash scripts/wine_test.sh build-test  # tells how long it took
# The Windows program itself: built with a static Qt, packed, and driven under Wine on a
# virtual display (tells how long it took).
bash scripts/wine_gui_test.sh build-test

# The Debian package: what it installs where and what it depends on.
deb=$(bash scripts/package.sh | tail -n 1)
bash scripts/check_package.sh "$deb"
