// Small helpers shared by the unit tests.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "common/fatal.h"
#include "common/units.h"

namespace testutil {

// A fresh directory under the system's temporary directory, removed afterwards.
struct temp_dir {
  std::filesystem::path path;
  temp_dir() {
    char tmpl[] = "/tmp/gmpe-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name, const std::string& content) const {
    const std::string p = (path / name).string();
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
};

inline std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stop that f reports (its message line and status), with the files f
// left open then closed as a program's end closes them; status -1 when f
// returns.
struct stop_seen {
  std::string line;
  int status;
};
template <typename F>
stop_seen stop_of(F f) {
  try {
    f();
  } catch (const gmpe::run_stopped& e) {
    gmpe::units_close_all_quietly();
    return {e.message_line(), e.status()};
  }
  return {"(no stop)", -1};
}

}  // namespace testutil

// statement stops with the status, and its message line (with a line end)
// matches the regular expression.
#define EXPECT_STOP(statement, code, pattern)                                                     \
  do {                                                                                            \
    const testutil::stop_seen seen_ = testutil::stop_of([&] { statement; });                      \
    EXPECT_EQ(seen_.status, (code)) << seen_.line;                                                \
    EXPECT_TRUE(std::regex_search(seen_.line + "\n", std::regex(pattern))) << seen_.line;         \
  } while (0)

namespace testutil {

}  // namespace testutil
