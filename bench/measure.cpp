// Runs a program in a directory with its prompt answered, several times, and
// reports the median wall time, peak resident memory and what it wrote; then
// measures the floor of the same work on this machine: reading the same input
// bytes and writing the same files with the same number of bytes each.
//
//   measure DIR PROGRAM RUNS INPUT...   (INPUT: the files the program reads)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

struct run_result {
  double seconds;
  double cpu_seconds;  // user and system time, on every thread
  long max_rss_kib;
};

run_result run_once(const std::string& dir, const std::string& program) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int p[2];
    if (pipe(p) != 0) _exit(127);
    if (write(p[1], "\n", 1) != 1) _exit(127);  // the default name at the prompt
    close(p[1]);
    dup2(p[0], 0);
    freopen("/dev/null", "w", stdout);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", program.c_str());
    std::exit(1);
  }
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  return {s, cpu, ru.ru_maxrss};
}

// The same input read and the output bytes written: into one new file, or
// (same_files) into the same files, each emptied and filled again with the
// same number of bytes, as a plain program replaces a file.
double floor_once(const std::string& dir, const std::vector<std::string>& inputs,
                  std::vector<std::pair<std::string, std::uintmax_t>> outputs, bool same_files) {
  if (!same_files) {
    std::uintmax_t total = 0;
    for (const auto& o : outputs) total += o.second;
    fs::remove(dir + "/floor.tmp");
    outputs = {{"floor.tmp", total}};
  }
  std::vector<char> buf(64 * 1024);
  const auto t0 = std::chrono::steady_clock::now();
  for (const auto& f : inputs) {
    std::FILE* in = std::fopen((dir + "/" + f).c_str(), "rb");
    while (std::fread(buf.data(), 1, buf.size(), in) > 0) {
    }
    std::fclose(in);
  }
  for (const auto& [name, size] : outputs) {
    std::FILE* out = std::fopen((dir + "/" + name).c_str(), "wb");
    for (std::uintmax_t left = size; left > 0;) {
      const std::size_t k = left < buf.size() ? static_cast<std::size_t>(left) : buf.size();
      std::fwrite(buf.data(), 1, k, out);
      left -= k;
    }
    std::fclose(out);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!same_files) fs::remove(dir + "/floor.tmp");
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: measure DIR PROGRAM RUNS INPUT...\n");
    return 2;
  }
  const std::string dir = argv[1], program = fs::absolute(argv[2]).string();
  const int runs = std::atoi(argv[3]);
  const std::vector<std::string> inputs(argv + 4, argv + argc);

  std::vector<double> times, cpu_times;
  long rss = 0;
  for (int i = 0; i < runs; ++i) {
    const run_result r = run_once(dir, program);
    times.push_back(r.seconds);
    cpu_times.push_back(r.cpu_seconds);
    rss = std::max(rss, r.max_rss_kib);
  }
  // What was written: result lines (without headers) and the numbers on them.
  std::uintmax_t bytes = 0, lines = 0, numbers = 0;
  std::vector<std::pair<std::string, std::uintmax_t>> outputs;  // every file written, debug.out too
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".out") continue;
    outputs.emplace_back(name, fs::file_size(e.path()));
    if (name == "debug.out") continue;
    bytes += fs::file_size(e.path());
    std::ifstream in(e.path());
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      ++lines;
      bool in_word = false;
      for (char ch : line) {
        if (ch != ' ' && !in_word) ++numbers;
        in_word = ch != ' ';
      }
    }
  }
  // Two floors: all output bytes into one new file, and the same files
  // replaced (for the sweeps, 120 files).
  std::vector<double> floors_one, floors_same;
  for (int i = 0; i < runs; ++i) {
    floors_one.push_back(floor_once(dir, inputs, outputs, false));
    floors_same.push_back(floor_once(dir, inputs, outputs, true));
  }
  const double t = median(times), cpu = median(cpu_times), f1 = median(floors_one), fs_ = median(floors_same);
  const char* simd = std::getenv("GMPE_SIMD");
  std::printf("%-10s median %7.3f s  %7.1f ns/line  %5.2f ns/number  %6.1f MB/s out  peak RSS %5.2f MiB\n"
              "%-10s CPU (user + system, all threads) %7.3f s  %7.1f ns/line%s%s\n"
              "%-10s floor: one new file %6.3f s (ratio %5.2f), the same files %6.3f s (ratio %5.2f)\n",
              fs::path(program).filename().c_str(), t, 1e9 * t / static_cast<double>(lines),
              1e9 * t / static_cast<double>(numbers), static_cast<double>(bytes) / t / 1e6,
              static_cast<double>(rss) / 1024.0, "", cpu, 1e9 * cpu / static_cast<double>(lines),
              simd != nullptr ? "  GMPE_SIMD=" : "", simd != nullptr ? simd : "", "", f1, t / f1, fs_, t / fs_);
  return 0;
}
