// Runs a fuzz target on files, without libFuzzer: the corpus and every
// finding are replayed this way as regression tests.
//   replay FILE_OR_DIR...
// Every path given must exist, and every directory must hold at least one
// input: a replay that finds nothing to replay fails rather than passing.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_DIR...\n", argv[0]);
    return 2;
  }
  // The paths are made absolute first: the first input moves the process
  // into a scratch directory.
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path p = std::filesystem::absolute(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      const std::size_t before = files.size();
      for (const auto& e : std::filesystem::directory_iterator(p, ec)) {
        if (!e.is_directory()) files.push_back(e.path());
      }
      if (files.size() == before) {
        std::fprintf(stderr, "%s: no inputs to replay\n", p.c_str());
        return 1;
      }
    } else if (std::filesystem::is_regular_file(p, ec)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "%s: no such file or directory\n", p.c_str());
      return 1;
    }
  }
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in.is_open()) {
      std::fprintf(stderr, "%s: cannot be opened\n", f.c_str());
      return 1;
    }
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "%zu inputs replayed\n", files.size());
  return 0;
}
