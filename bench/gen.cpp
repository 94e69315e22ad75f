// Writes the benchmark inputs into a scratch directory:
//   coeffs.txt     the illustrative coefficient file, extended to 120 periods
//                  (each with a result-file name of its own)
//   casetab.ctl    N random valid scenario lines over the file's periods
//   magsweep.ctl   at its capacities: 20 distances, 200 magnitudes, 120 periods
//   distsweep.ctl  at its capacities: 20 magnitudes, 600 distances, 120 periods
//
//   gen DIR [N]    (N defaults to 1000000)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gen DIR [N]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long n = argc > 2 ? std::atol(argv[2]) : 1000000;

  // The coefficient file: the example file's head, then 120 rows: peak
  // velocity, peak acceleration and 118 spectral periods from 0.01 s to 10 s,
  // each interpolated in log period between the example's spectral rows.
  std::ifstream in(GMPE_EXAMPLES_DIR "/coeffs.txt");
  std::vector<std::string> head;
  std::vector<std::vector<double>> rows;
  std::string line;
  for (int k = 0; std::getline(in, line); ++k) {
    if (k < 5) {
      head.push_back(line);
      continue;
    }
    std::istringstream w(line);
    std::vector<double> r;
    for (double x; w >> x;) r.push_back(x);
    if (r.size() == 31) rows.push_back(r);
  }
  std::vector<std::vector<double>> spectral;
  for (auto r : rows) {
    if (r[0] <= 0) continue;
    if (r[3] == 999.99) r[3] = r[1] - 0.21;  // interpolate a defined normal-fault term
    spectral.push_back(r);
  }
  std::vector<std::string> periods;
  std::ostringstream coeffs;
  coeffs << head[0] << "\n! 120 periods interpolated from the example file, for benchmarks\n";
  for (std::size_t k = 1; k < head.size(); ++k) coeffs << head[k] << "\n";
  auto put_row = [&](const std::vector<double>& r, const std::string& per) {
    coeffs << per;
    for (std::size_t i = 1; i < r.size(); ++i) coeffs << " " << r[i];
    coeffs << "\n";
    periods.push_back(per);
  };
  for (const auto& r : rows) {
    if (r[0] < 0) put_row(r, "-1");
  }
  for (const auto& r : rows) {
    if (r[0] == 0) put_row(r, "0");
  }
  long last_name = -1;  // the result-file name of the last period, in thousandths of a second
  for (int i = 0; i < 118; ++i) {
    double lt = -2.0 + 3.0 * i / 117.0;
    char per[32];
    std::snprintf(per, sizeof per, "%.4g", std::pow(10.0, lt));
    // The sweeps name a result file by the period in 3 decimals, and refuse
    // two periods with one name: below 0.03 s, where the steps are finer than
    // that, a period takes the next free name instead.
    long name = std::lround(std::strtod(per, nullptr) * 1000.0);
    if (name <= last_name) {
      name = last_name + 1;
      std::snprintf(per, sizeof per, "%.3f", static_cast<double>(name) / 1000.0);
      lt = std::log10(static_cast<double>(name) / 1000.0);
    }
    last_name = name;
    std::size_t j = 0;
    while (j + 2 < spectral.size() && std::log10(spectral[j + 1][0]) <= lt) ++j;
    const double l0 = std::log10(spectral[j][0]), l1 = std::log10(spectral[j + 1][0]);
    const double f = std::min(1.0, std::max(0.0, (lt - l0) / (l1 - l0)));
    std::vector<double> r(31);
    for (int c = 1; c < 31; ++c) r[c] = spectral[j][c] + f * (spectral[j + 1][c] - spectral[j][c]);
    if (i == 117) r[3] = 999.99;  // 10 s: normal-fault motion undefined, as in the example
    put_row(r, per);
  }
  std::ofstream(dir + "/coeffs.txt") << coeffs.str();

  {
    std::ofstream c(dir + "/casetab.ctl");
    c << "! benchmark scenarios\nBenchmark\n! coefficient file\ncoeffs.txt\n! output file\ncasetab.out\n"
         "! per M Rjb V30 imech\n";
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> mag(4.0, 8.0), dist(0.0, 300.0), vel(180.0, 1500.0);
    std::uniform_int_distribution<int> per(0, static_cast<int>(periods.size()) - 1), mech(-1, 2);
    char buf[128];
    for (long i = 0; i < n; ++i) {
      int imech = mech(rng);
      const std::string& p = periods[per(rng)];
      if (p == "10" && imech == 1) imech = 0;  // every line gives a result
      std::snprintf(buf, sizeof buf, "%s %.2f %.2f %.1f %d\n", p.c_str(), mag(rng), dist(rng), vel(rng), imech);
      c << buf;
    }
    c << "STOP\n";
  }
  {
    std::ofstream c(dir + "/magsweep.ctl");
    c << "benchmark\n! title\nBenchmark\n! coefficient file\ncoeffs.txt\n! stem\nmag\n! mechanism\nS\n"
         "! v30\n400\n! mstart dmag mstop\n4.0 0.02 7.98\n! nrjb\n20\n! distances\n";
    for (int k = 0; k < 20; ++k) c << 1 + 15 * k << ".0\n";
    c << "! npout\n" << periods.size() << "\n! periods\n";
    for (const auto& p : periods) c << p << "\n";
  }
  {
    std::ofstream c(dir + "/distsweep.ctl");
    c << "! benchmark\nBenchmark\n! coefficient file\ncoeffs.txt\n! stem\ndist\n! mechanism\nR\n"
         "! v30\n300\n! nmag\n20\n! magnitudes\n";
    for (int k = 0; k < 20; ++k) c << 4.0 + 0.2 * k << "\n";
    c << "! rjbstart rjbstop nrjb\n0.5 300 600\n! npout\n" << periods.size() << "\n! periods\n";
    for (const auto& p : periods) c << p << "\n";
  }
  std::printf("%zu periods, %ld scenario lines\n", periods.size(), n);
  return 0;
}
