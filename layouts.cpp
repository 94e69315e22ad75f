// casetab's line writer: the header, the values the equation does not give,
// and the result lines, column by column from the layout's table.
#include "layouts.h"

#include <cstring>
#include <utility>

#include "lanes.h"
#include "outputs.h"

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

std::size_t evaluate_lines(const prepared_coeffs& c, std::span<const scenario_values> s, batch_scratch& w,
                           std::string& records) {
  const std::size_t n = s.size();
  for (std::vector<float>* v : {&w.per, &w.m, &w.rjb, &w.v30, &w.y, &w.expsiglny, &w.pga4nl, &w.fm, &w.fd, &w.fs}) {
    v->resize(n);
  }
  w.mech.resize(n);
  w.imech.resize(n);
  w.status.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    w.per[i] = s[i].per;
    w.m[i] = s[i].m;
    w.rjb[i] = s[i].rjb;
    w.v30[i] = s[i].v30;
    w.imech[i] = s[i].imech;
    // The mechanism's letter, or a code that is none (casetab's numbers).
    const std::int32_t mechindex = mechanism_of_number(s[i].imech);
    w.mech[i] = mechindex != 0 ? mechanism_letter(mechindex) : '?';
  }
  output_spans out{};
  out[output_index("y")] = w.y;
  out[output_index("expsiglny")] = w.expsiglny;
  out[output_index("pga4nl")] = w.pga4nl;
  out[output_index("fm")] = w.fm;
  out[output_index("fd")] = w.fd;
  out[output_index("fs")] = w.fs;
  const predict_summary summary =
      predict_scenarios(c, {w.per, w.m, w.rjb, w.v30, w.mech}, out, w.status, output_places::ok_scenarios);

  // The other values of the scenarios with a result, side by side (moved
  // down in place over those without one, when there are such).
  std::size_t nok = n;
  if (summary.invalid_mechanism + summary.period_not_found + summary.normal_fault_undefined != 0) {
    nok = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (w.status[i] != predict_status::ok) continue;
      w.imech[nok] = w.imech[i];
      w.per[nok] = w.per[i];
      w.m[nok] = w.m[i];
      w.rjb[nok] = w.rjb[i];
      w.v30[nok] = w.v30[i];
      ++nok;
    }
  }

  // e^fm, e^fd and e^fs of each over the lanes too (each exp_f's bits).
  for (std::vector<float>* v : {&w.exp_fm, &w.exp_fd, &w.exp_fs, &w.ycgs}) v->resize(nok);
  derive_values(nok, w.per.data(), w.y.data(), w.fm.data(), w.fd.data(), w.fs.data(),
                {w.ycgs.data(), w.exp_fm.data(), w.exp_fd.data(), w.exp_fs.data()});
  const line_values v{w.per.data(),    w.m.data(),      w.rjb.data(),    w.v30.data(),
                      w.imech.data(),  w.y.data(),      w.ycgs.data(),   w.expsiglny.data(),
                      w.exp_fm.data(), w.exp_fd.data(), w.exp_fs.data(), w.pga4nl.data()};
  records.resize(nok * line_bytes);
  put_lines(v, nok, records.data());
  return nok;
}

std::size_t no_result_lines(const scenario_values& s, predict_status status, std::vector<std::string>& lines) {
  switch (status) {
    case predict_status::ok:
      return 0;
    case predict_status::invalid_mechanism:
      lines.push_back(" ERROR, imech = " + std::to_string(s.imech) + " not valid; go to next record");
      return 1;
    case predict_status::period_not_found:
      lines.emplace_back(" per not found in gmpe coefficient file, go to next record");
      lines.push_back(" per = " + free_real(s.per));
      return 2;
    case predict_status::normal_fault_undefined:
      lines.emplace_back(normal_fault_message);
      return 1;
  }
  return 0;
}

}  // namespace gmpe::casetab_layout
