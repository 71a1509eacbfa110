#!/usr/bin/env bash
# Builds the link fuzzer with clang and gives it a short smoke run, then builds Quarvel with
# the address and undefined-behaviour sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quarvel_install_deps

jobs=$(nproc)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DQUARVEL_BUILD_FUZZ=ON -DQUARVEL_BUILD_UI=OFF \
    -DQUARVEL_BUILD_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target link_fuzzer
bash fuzz/smoke.sh build-fuzz/fuzz/link_fuzzer

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARVEL_SANITIZE=ON
cmake --build build-test -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-test --output-on-failure -j "$jobs"
