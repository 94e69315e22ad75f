#!/usr/bin/env bash
# Sourced by the build scripts: installs what a bare Debian machine lacks.
# Usage: need_packages [gtest] [python] [man] [libcxx] [cross] [web]
#   (none): what building the programs and the library needs: g++, cmake, make
#   gtest:  also what the tests need: GoogleTest, man-db to check the manual pages,
#           strace to kill a run at each of its writes, locales (localedef's sources)
#           to run under a decimal-comma locale, MPFR (libmpfr-dev) to check the
#           elementary functions, and python3-gmpy2 for tests/e2e/derive.py
#   python: also what the Python package and its tests need, for Debian's /usr/bin/python3
#           (python3-dev, pybind11-dev, numpy, pytest, pandas, scipy, mpmath, matplotlib, dask,
#           distributed, scikit-build, venv, pip and gmpy2, which the tests take MPFR from)
#   man:    also man-db, to read the installed manual pages
#   libcxx: also clang with LLVM's libc++ (clang, libc++-dev, libc++abi-dev)
#   web:    also what the WebAssembly build and the web page's tests need: emscripten,
#           nodejs with npm (the page's pinned packages), chromium (the browser tests)
#   cross:  also the cross compilers for aarch64, s390x and 32-bit x86 and
#           qemu-user, to build for those and run the programs' tests
#           (g++-aarch64-linux-gnu, g++-s390x-linux-gnu, g++-i686-linux-gnu,
#           qemu-user-static)
# Run as a command, scripts/prereqs.sh [gtest] [python] [man] [libcxx] [cross] [web] does the same.
cross_packages=(g++-aarch64-linux-gnu g++-s390x-linux-gnu g++-i686-linux-gnu qemu-user-static)
python_packages=(python3-dev pybind11-dev python3-numpy python3-pytest python3-pandas
                 python3-scipy python3-matplotlib python3-dask python3-distributed
                 python3-skbuild python3-venv python3-pip python3-gmpy2 python3-mpmath)
need_packages() {
  local want=()
  command -v g++ >/dev/null 2>&1 || want+=(g++)
  command -v cmake >/dev/null 2>&1 || want+=(cmake)
  command -v make >/dev/null 2>&1 || want+=(make)
  if [ "${1:-}" = gtest ] && [ ! -f /usr/include/gtest/gtest.h ]; then
    want+=(libgtest-dev)
  fi
  if [ "${1:-}" = gtest ] && ! { command -v man && command -v groff; } >/dev/null 2>&1; then
    want+=(man-db)
  fi
  if [ "${1:-}" = gtest ] && ! command -v strace >/dev/null 2>&1; then
    want+=(strace)
  fi
  if [ "${1:-}" = gtest ] && [ ! -d /usr/share/i18n/locales ]; then
    want+=(locales)
  fi
  if [ "${1:-}" = gtest ]; then
    for pkg in libmpfr-dev python3-gmpy2; do
      dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || want+=("$pkg")
    done
  fi
  local arg pkg
  for arg in "$@"; do
    if [ "$arg" = man ] && ! command -v man >/dev/null 2>&1; then
      want+=(man-db)
    fi
    if [ "$arg" = libcxx ]; then
      command -v clang++ >/dev/null 2>&1 || want+=(clang)
      for pkg in libc++-dev libc++abi-dev; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || want+=("$pkg")
      done
    fi
    if [ "$arg" = web ]; then
      command -v em++ >/dev/null 2>&1 || want+=(emscripten)
      command -v node >/dev/null 2>&1 || want+=(nodejs)
      command -v npm >/dev/null 2>&1 || want+=(npm)
      command -v chromium >/dev/null 2>&1 || want+=(chromium)
    fi
    if [ "$arg" = cross ]; then
      for pkg in "${cross_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || want+=("$pkg")
      done
    fi
    [ "$arg" = python ] || continue
    for pkg in "${python_packages[@]}"; do
      dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || want+=("$pkg")
    done
  done
  [ ${#want[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "Please install: ${want[*]} (Debian's names: a C++20 compiler, CMake 3.25 or newer${1:+, and what the options asked for})" >&2
    return 1
  fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing ${want[*]} ..."
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${want[@]}" >/dev/null
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  need_packages "$@"
fi
