#!/usr/bin/env bash
# Build and run every test (the Python package's too), in the release and in the
# ASan+UBSan configuration; then the end-to-end cases, the work-ahead tests and
# the fuzz replays under ThreadSanitizer; then the end-to-end cases, the fuzz
# replays and the package tests built with clang and LLVM's libc++; then the
# programs' tests cross-built for aarch64 and s390x (run under qemu-user) and
# for 32-bit x86; then the WebAssembly build: the programs' tests under node
# and the web page's tests in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/prereqs.sh
need_packages gtest python libcxx cross web
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset test
cmake --workflow --preset test-asan
cmake --workflow --preset test-tsan
cmake --workflow --preset test-clang-libcxx
cmake --workflow --preset test-cross-aarch64
cmake --workflow --preset test-cross-s390x
cmake --workflow --preset test-cross-i686
cmake --workflow --preset test-web
