#include "harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/fatal.h"

namespace harness {

namespace {

[[noreturn]] void throw_stop(int status) { throw run_stopped{status}; }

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
  const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/gmpe-fuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr || ::chdir(tmpl.c_str()) != 0) std::abort();
  scratch = tmpl;
  std::atexit(remove_scratch);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  gmpe::set_stop_handler(throw_stop);
}

}  // namespace

void begin_input() {
  enter_scratch();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec)) std::filesystem::remove_all(e.path(), ec);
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

}  // namespace harness
