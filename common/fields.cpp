#include "common/fields.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace gmpe {

namespace {

void fill(char* out, int width, char ch) { std::memset(out, ch, static_cast<std::size_t>(width)); }

// Right-align text in the field, or asterisks when it is too long.
void place(char* out, int width, std::string_view t) {
  if (t.size() > static_cast<std::size_t>(width)) {
    fill(out, width, '*');
    return;
  }
  const std::size_t pad = static_cast<std::size_t>(width) - t.size();
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, t.data(), t.size());
}

// NaN and the infinities; true when v is one of them.
bool put_special(char* out, int width, float v) {
  if (std::isnan(v)) {
    place(out, width, "NaN");
    return true;
  }
  if (std::isinf(v)) {
    if (width >= 9) {
      place(out, width, v < 0 ? "-Infinity" : "Infinity");
    } else {
      place(out, width, v < 0 ? "-Inf" : "Inf");
    }
    return true;
  }
  return false;
}

}  // namespace

void put_sci(char* out, float v) {
  if (put_special(out, sci_width, v)) return;
  if (v == 0.0f) v = 0.0f;  // negative zero is written as zero
  char buf[32];
  // "d.ddde+xx" or "-d.ddde-xx": float exponents have two digits (1e-45 .. 3e38).
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 3);
  const char* p = buf;
  out[0] = ' ';
  if (*p == '-') {
    out[0] = '-';
    ++p;
  }
  std::memcpy(out + 1, p, 5);  // d.ddd
  out[6] = 'E';
  out[7] = p[6];
  out[8] = p[7];
  out[9] = p[8];
  (void)res;
}

std::string fixed_text(float v, int decimals) {
  if (v == 0.0f) v = 0.0f;
  char buf[128];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

void put_fixed(char* out, int width, int decimals, float v) {
  if (put_special(out, width, v)) return;
  std::string t = fixed_text(v, decimals);
  if (t.size() == static_cast<std::size_t>(width) + 1) {
    // Only the leading 0 does not fit: drop it (0.50 -> .50, -0.50 -> -.50).
    if (t.compare(0, 2, "0.") == 0) {
      t.erase(0, 1);
    } else if (t.compare(0, 3, "-0.") == 0) {
      t.erase(1, 1);
    }
  }
  place(out, width, t);
}

void put_int(char* out, int width, std::int32_t v) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  place(out, width, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

std::string free_real(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace gmpe
