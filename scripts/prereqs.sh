# Sourced by the build scripts: installs what a bare Debian machine lacks.
# Usage: need_packages [gtest]   (gtest: also what the tests need: GoogleTest,
#                                 and man-db to check the manual pages)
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
  [ ${#want[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "Please install: ${want[*]} (a C++20 compiler, CMake 3.25 or newer${1:+, GoogleTest, man-db})" >&2
    return 1
  fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing ${want[*]} ..."
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${want[@]}" >/dev/null
}
