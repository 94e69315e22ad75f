#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace harness {

namespace {

std::string scratch;

void remove_scratch() {
  std::error_code ec;
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(scratch, ec);
}

std::string example_coeffs() {
  std::ifstream in(GMPE_EXAMPLES_DIR "/coeffs.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void enter_scratch() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string base = tmpdir != nullptr && *tmpdir != '\0'       ? tmpdir
                           : std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                       : "/tmp";
  std::string tmpl = base + "/gmpe-fuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr || ::chdir(tmpl.c_str()) != 0) std::abort();
  scratch = std::filesystem::current_path().string();  // TMPDIR may be relative
  std::atexit(remove_scratch);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

}  // namespace

void begin_input() {
  enter_scratch();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
    // Nothing the harness or a program makes is a link or a directory: a
    // link left here could lead a later input's files out of the directory.
    if (!std::filesystem::is_regular_file(e.symlink_status())) __builtin_trap();
    std::filesystem::remove(e.path(), ec);
  }
}

void write_file(const std::string& name, std::string_view bytes) {
  std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void answer_default_at_prompt() {
  write_file("answer.txt", "\n");
  if (std::freopen("answer.txt", "r", stdin) == nullptr) std::abort();
}

void split_program_input(std::string_view data, std::string_view& ctl, std::string& coeffs) {
  static const std::string example = example_coeffs();
  const std::size_t at = data.find("\n@@@@\n");
  if (at == std::string_view::npos) {
    ctl = data;
    coeffs = example;
  } else {
    ctl = data.substr(0, at + 1);
    coeffs.assign(data.substr(at + 6));
  }
}

bool names_stay_inside(std::string_view ctl) {
  if (ctl.find("/..") != std::string_view::npos) return false;
  for (std::size_t start = 0; start < ctl.size();) {
    std::size_t end = ctl.find('\n', start);
    if (end == std::string_view::npos) end = ctl.size();
    std::string_view line = ctl.substr(start, end - start);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (line.starts_with('/') || line.starts_with("..")) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace harness

// libFuzzer calls this before it reads its arguments.  The first input moves
// the process into the scratch directory, and libFuzzer reads the corpus files
// and writes new inputs and findings after that: a relative corpus directory
// or artifact path would then name a place in the scratch directory (emptied
// before every input), and the corpus would load nothing.  So every path among
// the arguments is made absolute here, against the directory the fuzzer was
// started in.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static constexpr std::string_view path_flags[] = {
      "-artifact_prefix=",    "-exact_artifact_path=", "-dict=",      "-features_dir=",
      "-merge_control_file=", "-mutation_graph_file=", "-stop_file=", "-data_flow_trace=",
  };
  constexpr std::string_view seed_flag = "-seed_inputs=";  // FILE,FILE,... or @FILE
  auto absolute = [](std::string_view p) { return std::filesystem::absolute(p).string(); };
  static std::vector<std::string> args;
  static std::vector<char*> ptrs;
  args.assign(*argv, *argv + *argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string& a = args[i];
    if (a.empty()) continue;
    if (a[0] != '-') {
      a = absolute(a);  // a corpus directory or an input file
      continue;
    }
    for (const std::string_view flag : path_flags) {
      if (a.starts_with(flag) && a.size() > flag.size()) a = std::string(flag) + absolute(a.substr(flag.size()));
    }
    if (a.starts_with(seed_flag)) {
      std::string_view rest = std::string_view(a).substr(seed_flag.size());
      if (rest.starts_with('@')) {
        // The names listed in that file would stay relative.
        std::fprintf(stderr, "harness: -seed_inputs=@FILE is not supported: list the files\n");
        std::exit(1);
      }
      std::string list(seed_flag);
      for (std::size_t comma; !rest.empty(); rest = comma == rest.npos ? "" : rest.substr(comma + 1)) {
        comma = rest.find(',');
        if (list.size() > seed_flag.size()) list += ',';
        list += absolute(rest.substr(0, comma));
      }
      a = list;
    }
  }
  ptrs.clear();
  for (std::string& a : args) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = ptrs.data();
  return 0;
}
