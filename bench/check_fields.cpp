// Checks the number fields against the C library's correctly rounded
// conversion for every one of the 2^32 float bit patterns, in parallel.
//   check_fields [THREADS]
// The scientific fields are checked one by one (put_sci) and column-wise over
// the lanes of every target the processor has (lanes::sci_fields).
// Prints the number of mismatches per field and exits 1 if there is any.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/fields.h"
#include "lanes.h"

using namespace gmpe;

namespace {

// The fields the programs write: scientific, and fixed width.decimals.
struct fixed_format {
  int w, d;
};
constexpr fixed_format formats[] = {{6, 3}, {4, 2}, {6, 2}, {6, 1}, {5, 1}};
constexpr int nfields = 1 + sizeof formats / sizeof formats[0];
constexpr int ntargets = sizeof lanes::all_targets / sizeof lanes::all_targets[0];

void place_ref(char* out, int w, const char* t) {
  const int n = static_cast<int>(std::strlen(t));
  if (n > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - n));
  std::memcpy(out + w - n, t, static_cast<std::size_t>(n));
}

void sci_ref(char* out, float v) {
  if (std::isnan(v)) return place_ref(out, 10, "NaN");
  if (std::isinf(v)) return place_ref(out, 10, v < 0 ? "-Infinity" : "Infinity");
  if (v == 0.0f) return place_ref(out, 10, "0.000E+00");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3E", static_cast<double>(std::fabs(v)));
  out[0] = v < 0 ? '-' : ' ';
  std::memcpy(out + 1, buf, 9);
}

void fixed_ref(char* out, int w, int d, float v) {
  if (std::isnan(v)) return place_ref(out, w, "NaN");
  if (std::isinf(v)) return place_ref(out, w, w >= 9 ? (v < 0 ? "-Infinity" : "Infinity") : (v < 0 ? "-Inf" : "Inf"));
  if (std::fabs(v) >= 1e6f && w <= 6) {  // seven or more characters: never fits
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v == 0.0f ? 0.0f : v));
  const char* t = buf;
  std::string s = buf;
  if (static_cast<int>(s.size()) == w + 1 && s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (static_cast<int>(s.size()) == w + 1 && s.rfind("-0.", 0) == 0) s.erase(1, 1);
  t = s.c_str();
  place_ref(out, w, t);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned nthreads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  std::atomic<std::uint64_t> bad[nfields] = {};
  std::atomic<std::uint64_t> bad_column[ntargets] = {};
  std::atomic<std::uint32_t> next_block{0};
  constexpr std::uint32_t block = 1u << 20;
  auto work = [&] {
    for (;;) {
      const std::uint32_t b = next_block.fetch_add(1);
      if (b >= (1u << 12)) return;
      if (b % 256 == 0) std::fprintf(stderr, "%u/16\n", b / 256);
      std::uint64_t local[nfields] = {};
      // The scientific column of the block's values in pieces, for every target.
      constexpr std::uint32_t piece = 4096;
      std::vector<float> values(piece);
      std::vector<char> ref(piece * 10), col(piece * 10);
      for (std::uint32_t first = 0; first < block; first += piece) {
        for (std::uint32_t i = 0; i < piece; ++i) {
          const std::uint32_t bits = b * block + first + i;
          std::memcpy(&values[i], &bits, sizeof bits);
          sci_ref(&ref[i * 10], values[i]);
        }
        for (int t = 0; t < ntargets; ++t) {
          const lanes::target k = lanes::all_targets[t];
          if (!lanes::target_supported(k)) continue;
          lanes::sci_fields(k, values.data(), piece, col.data(), 10);
          if (std::memcmp(col.data(), ref.data(), col.size()) == 0) continue;
          for (std::uint32_t i = 0; i < piece; ++i) {
            if (std::memcmp(&col[i * 10], &ref[i * 10], 10) != 0 && bad_column[t]++ == 0) {
              std::fprintf(stderr, "sci column %s %a: %.10s vs %.10s\n", std::string(lanes::target_name(k)).c_str(),
                           static_cast<double>(values[i]), &col[i * 10], &ref[i * 10]);
            }
          }
        }
      }
      for (std::uint32_t i = 0; i < block; ++i) {
        const std::uint32_t bits = b * block + i;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        char a[16], r[16];
        put_sci(a, v);
        sci_ref(r, v);
        if (std::memcmp(a, r, 10) != 0) {
          if (local[0]++ == 0) std::fprintf(stderr, "sci %a: %.10s vs %.10s\n", static_cast<double>(v), a, r);
        }
        for (int f = 0; f < nfields - 1; ++f) {
          const auto [w, d] = formats[f];
          put_fixed(a, w, d, v);
          fixed_ref(r, w, d, v);
          if (std::memcmp(a, r, static_cast<std::size_t>(w)) != 0 && local[f + 1]++ == 0) {
            std::fprintf(stderr, "fixed %d.%d %a: %.*s vs %.*s\n", w, d, static_cast<double>(v), w, a, w, r);
          }
        }
      }
      for (int f = 0; f < nfields; ++f) bad[f] += local[f];
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < nthreads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  std::uint64_t total = 0;
  std::printf("all 4294967296 float bit patterns: scientific %llu mismatches", static_cast<unsigned long long>(bad[0].load()));
  total += bad[0];
  for (int f = 0; f < nfields - 1; ++f) {
    std::printf(", fixed %d.%d %llu", formats[f].w, formats[f].d, static_cast<unsigned long long>(bad[f + 1].load()));
    total += bad[f + 1];
  }
  for (int t = 0; t < ntargets; ++t) {
    const lanes::target k = lanes::all_targets[t];
    if (!lanes::target_supported(k)) continue;
    std::printf(", scientific column (%s) %llu", std::string(lanes::target_name(k)).c_str(),
                static_cast<unsigned long long>(bad_column[t].load()));
    total += bad_column[t];
  }
  std::printf("\n");
  return total == 0 ? 0 : 1;
}
