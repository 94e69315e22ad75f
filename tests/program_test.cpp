// The sweep programs run in-process, for what their files and console cannot
// show: a stop reaches the program's main only once the work computed ahead
// has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/fatal.h"
#include "common/units.h"
#include "programs/ahead.h"
#include "test_util.h"

int run_magsweep(const std::optional<std::string_view>& f_ctl);
int run_distsweep(const std::optional<std::string_view>& f_ctl);

namespace {

// What work_ahead's threads still had under way when the stop reached the
// caller, where run_program writes its message.
std::size_t under_way_at_stop = 0;

// Runs a program in the directory d with standard output set aside; the
// status of the stop that ended it, or -1 when it ended normally.
template <typename Run>
int run_in(const testutil::temp_dir& d, Run run) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(d.path);
  std::fflush(stdout);
  const int saved = ::dup(1);
  std::FILE* null = std::fopen("/dev/null", "w");
  ::dup2(::fileno(null), 1);
  int status = -1;
  try {
    run();
  } catch (const gmpe::run_stopped& s) {
    under_way_at_stop = gmpe::work_under_way();
    status = s.status();
    gmpe::units_close_all_quietly();
  }
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::fclose(null);
  std::filesystem::current_path(before);
  return status;
}

// 30 periods of 0.2 s, whose result file cannot be created (a directory has
// its name): the run stops at the first, while the work ahead computes the
// next ones, each at the sweep's capacity.
std::string periods() {
  std::string s = "! number of periods\n30\n! periods\n";
  for (int i = 0; i < 30; ++i) s += "0.2\n";
  return s;
}

}  // namespace

TEST(Stop, SweepsEndTheWorkAheadBeforeAStopReachesTheCaller) {
  if (gmpe::work_ahead() == 0) GTEST_SKIP() << "one processor: nothing is computed ahead";
  const std::string coeffs = testutil::slurp(GMPE_EXAMPLES_DIR "/coeffs.txt");

  testutil::temp_dir mag;
  std::string ctl =
      "! title\nmagsweep test\n! coefficient file\ncoeffs.txt\n! stem\nrun\n! mechanism\nS\n! v30\n400\n"
      "! magnitudes: 200\n4.0 0.02 7.98\n! number of distances\n20\n! distances\n";
  for (int k = 1; k <= 20; ++k) ctl += std::to_string(5 * k) + "\n";
  mag.file("magsweep.ctl", ctl + periods());
  mag.file("coeffs.txt", coeffs);
  std::filesystem::create_directory(mag.path / "run.t0.200.out");
  under_way_at_stop = 99;
  EXPECT_EQ(run_in(mag, [] { run_magsweep("magsweep.ctl"); }), gmpe::exit_io);
  EXPECT_EQ(under_way_at_stop, 0u) << "magsweep";

  testutil::temp_dir dist;
  ctl = "! title\ndistsweep test\n! coefficient file\ncoeffs.txt\n! stem\nrun\n! mechanism\nR\n! v30\n270\n"
        "! number of magnitudes\n20\n! magnitudes\n";
  for (int j = 0; j < 20; ++j) ctl += std::to_string(4.0 + 0.2 * j) + "\n";
  ctl += "! distances: 600\n1 1000 600\n";
  dist.file("distsweep.ctl", ctl + periods());
  dist.file("coeffs.txt", coeffs);
  std::filesystem::create_directory(dist.path / "run.t0.200.out");
  under_way_at_stop = 99;
  EXPECT_EQ(run_in(dist, [] { run_distsweep("distsweep.ctl"); }), gmpe::exit_io);
  EXPECT_EQ(under_way_at_stop, 0u) << "distsweep";
}
