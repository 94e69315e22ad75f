// casetab's line writer: the header, the values the equation does not give,
// and the result lines, column by column from the layout's table.
#include "layouts.h"

#include <cstring>
#include <utility>

#include "lanes.h"

namespace gmpe::casetab_layout {

namespace {

constexpr std::size_t n_columns = std::size(columns);

// The integer field of result line j, into rec; the table is walked at
// compile time, so that the field is written as if by hand.
template <std::size_t i>
void put_column(char* rec, const line_values& v, std::size_t j) {
  constexpr column c = columns[i];
  if constexpr (c.kind == field::integer) {
    put_int(rec + c.last - static_cast<std::size_t>(c.width), c.width, v.imech[j]);
  }
}
void put_line_columns(char* rec, const line_values& v, std::size_t j) {
  [&]<std::size_t... i>(std::index_sequence<i...>) {
    (put_column<i>(rec, v, j), ...);
  }(std::make_index_sequence<n_columns>());
}

// The fixed-point or scientific column i of result lines first .. first + n
// at recs (one every line_bytes characters), over the lanes (lanes.h: the
// bytes of put_fixed and put_sci).
template <std::size_t i>
void put_number_column(char* recs, const line_values& v, std::size_t first, std::size_t n, float* values) {
  constexpr column c = columns[i];
  if constexpr (c.kind != field::integer) {
    for (std::size_t j = 0; j < n; ++j) values[j] = c.value(v, first + j);
    char* const at = recs + c.last - static_cast<std::size_t>(c.width);
    if constexpr (c.kind == field::fixed) {
      lanes::fixed_fields(c.width, c.decimals, values, n, at, line_bytes);
    } else {
      lanes::sci_fields(values, n, at, line_bytes);
    }
  }
}
void put_number_columns(char* recs, const line_values& v, std::size_t first, std::size_t n, float* values) {
  [&]<std::size_t... i>(std::index_sequence<i...>) {
    (put_number_column<i>(recs, v, first, n, values), ...);
  }(std::make_index_sequence<n_columns>());
}

}  // namespace

std::string header() {
  std::string line;
  for (const column& c : columns) {
    if (line.size() < c.last - c.label.size()) line.resize(c.last - c.label.size(), ' ');
    line += c.label;
  }
  return line;
}

void derive_values(std::size_t n, const float* per, const float* y, const float* fm, const float* fd,
                   const float* fs, const derived_values& out) {
  const lanes::target k = lanes::active_target();
  lanes::elementary(k, lanes::function::exp, fm, nullptr, out.exp_fm, n);
  lanes::elementary(k, lanes::function::exp, fd, nullptr, out.exp_fd, n);
  lanes::elementary(k, lanes::function::exp, fs, nullptr, out.exp_fs, n);
  for (std::size_t j = 0; j < n; ++j) out.ycgs[j] = per[j] >= 0.0f ? cm_s2_per_g * y[j] : y[j];
}

void put_lines(const line_values& v, std::size_t n, char* out) {
  // Blank lines, then their ends and fields, a piece of lines at a time (the
  // columns of a piece are written while its lines are in the cache).
  std::memset(out, ' ', n * line_bytes);
  constexpr std::size_t piece = 256;
  float values[piece];  // a column of a piece of lines
  for (std::size_t first = 0; first < n; first += piece) {
    const std::size_t count = n - first < piece ? n - first : piece;
    char* const recs = out + first * line_bytes;
    for (std::size_t j = 0; j < count; ++j) {
      char* rec = recs + j * line_bytes;
      rec[record_width] = '\n';
      put_line_columns(rec, v, first + j);
    }
    put_number_columns(recs, v, first, count, values);
  }
}

}  // namespace gmpe::casetab_layout
