// Checks the number fields against the C library's correctly rounded
// conversion for every one of the 2^32 float bit patterns, in parallel.
//   check_fields [THREADS]
// The fields are checked one by one (put_sci, put_fixed) and column-wise over
// the lanes of every target the processor has (lanes::sci_fields,
// lanes::fixed_fields).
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
// Field 0 is the scientific one and field f >= 1 is formats[f - 1], so five formats give 6 fields;
// the counter arrays in main are indexed this way.
constexpr int nfields = 1 + sizeof formats / sizeof formats[0];
constexpr int ntargets = sizeof lanes::all_targets / sizeof lanes::all_targets[0];

// Right-justifies t in exactly w bytes and writes no terminating zero, because fields are packed
// back to back and compared by length. Text longer than w turns into w asterisks.
void place_ref(char* out, int w, const char* t) {
  const int n = static_cast<int>(std::strlen(t));
  if (n > w) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - n));
  std::memcpy(out + w - n, t, static_cast<std::size_t>(n));
}

// Reference for the 10-character scientific field. NaN, infinity and zero are settled first, so
// the code after them sees only nonzero finite values.
void sci_ref(char* out, float v) {
  if (std::isnan(v)) return place_ref(out, 10, "NaN");
  if (std::isinf(v)) return place_ref(out, 10, v < 0 ? "-Infinity" : "Infinity");
  // Negative zero compares equal to 0.0f, so it is written without a sign too.
  if (v == 0.0f) return place_ref(out, 10, "0.000E+00");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3E", static_cast<double>(std::fabs(v)));
  out[0] = v < 0 ? '-' : ' ';
  // Exactly 9 characters, as in 1.234E+05: a nonzero float's decimal exponent lies between -45 and
  // 38 and so takes two digits. The sign column before them completes the 10.
  std::memcpy(out + 1, buf, 9);
}

// Reference for a fixed field: the C library rounds to d decimals, then the text is fitted to w
// characters.
void fixed_ref(char* out, int w, int d, float v) {
  if (std::isnan(v)) return place_ref(out, w, "NaN");
  // The long spelling needs 9 characters with its sign; narrower fields use the short one, whose 4
  // characters just fill the 4.2 field.
  if (std::isinf(v)) return place_ref(out, w, w >= 9 ? (v < 0 ? "-Infinity" : "Infinity") : (v < 0 ? "-Inf" : "Inf"));
  if (std::fabs(v) >= 1e6f && w <= 6) {  // seven or more characters: never fits
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  char buf[128];
  // Replacing -0.0f drops its sign, but a small negative value that rounds to zero keeps it:
  // -0.001 with two decimals gives -0.00.
  std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v == 0.0f ? 0.0f : v));
  const char* t = buf;
  std::string s = buf;
  // A text one character too long may give up the zero before its point. In the 4.2 field -0.5
  // prints as -0.50, 5 characters, and becomes -.50; 123.4 prints as 123.40, has no such zero and
  // ends as asterisks.
  if (static_cast<int>(s.size()) == w + 1 && s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (static_cast<int>(s.size()) == w + 1 && s.rfind("-0.", 0) == 0) s.erase(1, 1);
  t = s.c_str();
  place_ref(out, w, t);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned nthreads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  // Mismatches per field: one by one (put_sci, put_fixed), and column-wise
  // over the lanes of each target.
  std::atomic<std::uint64_t> bad[nfields] = {};
  std::atomic<std::uint64_t> bad_column[nfields][ntargets] = {};
  // Threads claim blocks from this counter: 2^12 blocks of 2^20 patterns cover the 2^32 floats,
  // each pattern once.
  std::atomic<std::uint32_t> next_block{0};
  constexpr std::uint32_t block = 1u << 20;
  auto work = [&] {
    constexpr std::uint32_t piece = 4096;
    std::vector<float> values(piece);
    // Sized for the widest field, 10 characters; narrower fields pack their rows w bytes apart in
    // the same buffers.
    std::vector<char> ref(piece * 10), one(10), col(piece * 10);
    for (;;) {
      const std::uint32_t b = next_block.fetch_add(1);
      if (b >= (1u << 12)) return;
      if (b % 256 == 0) std::fprintf(stderr, "%u/16\n", b / 256);
      // Counts stay local for a block and reach the shared atomics only at its end, which keeps
      // threads from contending on each mismatch.
      std::uint64_t local[nfields] = {}, local_column[nfields][ntargets] = {};
      for (std::uint32_t first = 0; first < block; first += piece) {
        for (std::uint32_t i = 0; i < piece; ++i) {
          // The largest value is 4095 * 2^20 + (2^20 - 4096) + 4095 = 2^32 - 1, so the sum does
          // not wrap.
          const std::uint32_t bits = b * block + first + i;
          std::memcpy(&values[i], &bits, sizeof bits);
        }
        for (int f = 0; f < nfields; ++f) {
          // f = 0: scientific; else fixed formats[f - 1]
          const int w = f == 0 ? 10 : formats[f - 1].w, d = f == 0 ? 0 : formats[f - 1].d;
          const std::size_t wz = static_cast<std::size_t>(w);
          // This loop must fill ref for the whole piece before the column checks below, which
          // compare against the same rows.
          for (std::uint32_t i = 0; i < piece; ++i) {
            char* r = &ref[i * wz];
            if (f == 0) {
              sci_ref(r, values[i]);
              put_sci(one.data(), values[i]);
            } else {
              fixed_ref(r, w, d, values[i]);
              put_fixed(one.data(), w, d, values[i]);
            }
            // The count rises only on a mismatch, and its old value being 0 limits the message to
            // the first one per field and block.
            if (std::memcmp(one.data(), r, wz) != 0 && local[f]++ == 0) {
              std::fprintf(stderr, "%s %d.%d %a: %.*s vs %.*s\n", f == 0 ? "sci" : "fixed", w, d,
                           static_cast<double>(values[i]), w, one.data(), w, r);
            }
          }
          for (int t = 0; t < ntargets; ++t) {
            const lanes::target k = lanes::all_targets[t];
            // Tested before the call, since running a target's instructions on a processor without
            // them would fault; skipped targets keep a count of 0.
            if (!lanes::target_supported(k)) continue;
            if (f == 0) {
              lanes::sci_fields(k, values.data(), piece, col.data(), wz);
            } else {
              lanes::fixed_fields(k, w, d, values.data(), piece, col.data(), wz);
            }
            // One comparison settles a piece that agrees entirely; only a differing piece is
            // searched row by row.
            if (std::memcmp(col.data(), ref.data(), piece * wz) == 0) continue;
            for (std::uint32_t i = 0; i < piece; ++i) {
              if (std::memcmp(&col[i * wz], &ref[i * wz], wz) != 0 && local_column[f][t]++ == 0) {
                std::fprintf(stderr, "%s column %d.%d (%s) %a: %.*s vs %.*s\n", f == 0 ? "sci" : "fixed", w, d,
                             std::string(lanes::target_name(k)).c_str(), static_cast<double>(values[i]), w,
                             &col[i * wz], w, &ref[i * wz]);
              }
            }
          }
        }
      }
      for (int f = 0; f < nfields; ++f) {
        bad[f] += local[f];
        for (int t = 0; t < ntargets; ++t) bad_column[f][t] += local_column[f][t];
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < nthreads; ++t) pool.emplace_back(work);
  // The totals below are read after all workers have finished and added their last block.
  for (auto& t : pool) t.join();
  std::uint64_t total = 0;
  std::printf("all 4294967296 float bit patterns, mismatches:\n");
  for (int f = 0; f < nfields; ++f) {
    if (f == 0) {
      std::printf("  scientific: %llu", static_cast<unsigned long long>(bad[f].load()));
    } else {
      std::printf("  fixed %d.%d: %llu", formats[f - 1].w, formats[f - 1].d,
                  static_cast<unsigned long long>(bad[f].load()));
    }
    total += bad[f];
    for (int t = 0; t < ntargets; ++t) {
      const lanes::target k = lanes::all_targets[t];
      if (!lanes::target_supported(k)) continue;
      std::printf(", column (%s) %llu", std::string(lanes::target_name(k)).c_str(),
                  static_cast<unsigned long long>(bad_column[f][t].load()));
      total += bad_column[f][t];
    }
    std::printf("\n");
  }
  return total == 0 ? 0 : 1;
}
