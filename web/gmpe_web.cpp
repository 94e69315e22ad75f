// The library as the web page calls it (WebAssembly, emscripten's bindings):
// the coefficient file read by the programs' own loader, numbers read as the
// programs read them, the equation over many scenarios at once, casetab's
// line for a scenario and a hazard curve for a set of ruptures at one site.
// Nothing here computes: each function hands its arrays to the library.
//
//   const gmpe = await createGmpe();
//   gmpe.loadCoeffs(text)                     "" when loaded, else the loader's message
//   gmpe.periods()                            the file's periods (0 PGA, -1 PGV)
//   gmpe.readNumber(name, text)               {value, error}
//   gmpe.evaluate(per, m, rjb, v30, mech)     {status, y, sigma, tau, phi, ln_y}
//   gmpe.casetabHeader(), gmpe.casetabLine(per, m, rjb, v30, mech)
//   gmpe.hazardCurve(per, levels, m, rate, rjb, mech, v30, truncation, years)
//                                             {values, error}
//
// Numbers arrive as JavaScript numbers (doubles) and are rounded to float,
// as the library takes them; a number read by readNumber is a float already,
// so that the page's scenario is the programs' bit for bit.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "coeffs/freeform.h"
#include "coeffs/prepared.h"
#include "common/fatal.h"
#include "common/hazard_math.h"
#include "common/text.h"
#include "common/units.h"
#include "hazard.h"
#include "kv_gm_sub4y.h"
#include "layouts.h"
#include "predict.h"

using namespace gmpe;
using emscripten::val;

namespace {

// The coefficient file in use (none before the first load).
std::unique_ptr<prepared_coeffs> coeffs;

// A name for a file of the in-memory file system: the last part of what the
// page gives (a browser's file name), or `fallback`.
std::string file_name(const std::string& given, const char* fallback) {
  const std::size_t slash = given.find_last_of("/\\");
  std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.size() > 200) name = fallback;
  return name;
}

// Writes text as the file `name` (the in-memory file system), so that the
// library's readers read it as the programs read a file.
void put_file(const std::string& name, const std::string& text) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error(" error: cannot create " + name);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error(" error: cannot write " + name);
}

std::string stop_text(const std::exception& e) {
  if (const auto* stop = dynamic_cast<const run_stopped*>(&e)) return stop->message_line();
  return e.what();
}

std::string load_coeffs_named(const std::string& given_name, const std::string& text) {
  const std::string name = file_name(given_name, "coeffs.txt");
  try {
    put_file(name, text);
    auto c = std::make_unique<prepared_coeffs>();
    load_prepared_coeffs(name, *c);
    std::remove(name.c_str());
    coeffs = std::move(c);
    return "";
  } catch (const std::exception& e) {
    std::remove(name.c_str());
    units_close_all_quietly();
    return stop_text(e);
  }
}

std::string load_coeffs(const std::string& text) { return load_coeffs_named("coeffs.txt", text); }

const prepared_coeffs& loaded() {
  if (!coeffs) throw std::runtime_error("no coefficient file is loaded");
  return *coeffs;
}

val periods() {
  val out = val::array();
  if (!coeffs) return out;
  for (std::int32_t i = 1; i <= coeffs->t.nper_gmpe; ++i) out.call<void>("push", coeffs->t.per_gmpe[i]);
  return out;
}

// One number read as the programs read the values of a control file's line
// (free-form), from a file named after what it is.
val read_number(const std::string& given_name, const std::string& text) {
  val out = val::object();
  const std::string name = file_name(given_name, "value");
  float v = std::numeric_limits<float>::quiet_NaN();
  std::string error;
  std::int32_t nu = -1;
  try {
    put_file(name, text + "\n");
    get_lun(nu);
    unit_open_read(nu, name);
    const ff_item items[] = {ff(v)};
    read_free(nu, items);
    unit_close(nu);
  } catch (const std::exception& e) {
    error = stop_text(e);
    v = std::numeric_limits<float>::quiet_NaN();
    units_close_all_quietly();
  }
  std::remove(name.c_str());
  out.set("value", v);
  out.set("error", error);
  return out;
}

std::vector<float> floats(const val& a) {
  const auto d = emscripten::vecFromJSArray<double>(a);
  return std::vector<float>(d.begin(), d.end());
}

std::vector<char> letters(const std::string& mech, std::size_t n) {
  if (mech.size() != n) throw std::invalid_argument("one mechanism letter for each scenario");
  return std::vector<char>(mech.begin(), mech.end());
}

const char* status_text(predict_status s) {
  switch (s) {
    case predict_status::ok:
      return "ok";
    case predict_status::invalid_mechanism:
      return "not a mechanism";
    case predict_status::period_not_found:
      return "period not in the coefficient file";
    case predict_status::normal_fault_undefined:
      return "normal faulting undefined at this period";
  }
  return "";
}

val typed(const std::vector<float>& v) {
  return val::global("Float32Array").new_(emscripten::typed_memory_view(v.size(), v.data()))
      .call<val>("slice");
}

val evaluate(const val& per_a, const val& m_a, const val& rjb_a, const val& v30_a, const std::string& mech_s) {
  const std::vector<float> per = floats(per_a), m = floats(m_a), rjb = floats(rjb_a), v30 = floats(v30_a);
  const std::size_t n = per.size();
  const std::vector<char> mech = letters(mech_s, n);
  static constexpr const char* names[] = {"y", "sigma", "tau", "phi", "ln_y"};
  std::vector<std::vector<float>> values(std::size(names), std::vector<float>(n));
  output_spans out{};
  for (std::size_t k = 0; k < std::size(names); ++k) out[output_index(names[k])] = values[k];
  std::vector<predict_status> status(n);
  predict_scenarios(loaded(), {per, m, rjb, v30, mech}, out, status);
  val result = val::object();
  val st = val::array();
  for (predict_status s : status) st.call<void>("push", std::string(status_text(s)));
  result.set("status", st);
  for (std::size_t k = 0; k < std::size(names); ++k) result.set(names[k], typed(values[k]));
  return result;
}

std::string casetab_header() { return casetab_layout::header(); }

std::string casetab_line(float per, float m, float rjb, float v30, const std::string& mech) {
  const std::int32_t mechindex = mechanism_index(mech);
  const casetab_layout::scenario_values s{per, m, rjb, v30, mechindex != 0 ? mechanism_number(mechindex) : 99};
  casetab_layout::batch_scratch w;
  std::string records;
  if (casetab_layout::evaluate_lines(loaded(), {&s, 1}, w, records) == 1) {
    records.pop_back();  // the line end
    return records;
  }
  std::vector<std::string> lines;
  casetab_layout::no_result_lines(s, w.status[0], lines);
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

val hazard_curve(float per, const val& levels_a, const val& m_a, const val& rate_a, const val& rjb_a,
                 const std::string& mech_s, float v30, double truncation, double years) {
  val result = val::object();
  const std::vector<double> levels = emscripten::vecFromJSArray<double>(levels_a);
  std::vector<double> values(levels.size(), std::numeric_limits<double>::quiet_NaN());
  std::string error;
  try {
    const std::vector<float> m = floats(m_a), rjb = floats(rjb_a);
    const std::vector<double> rate = emscripten::vecFromJSArray<double>(rate_a);
    const std::vector<char> mech = letters(mech_s, m.size());
    const float site[] = {v30};
    hazard_input in;
    in.period = per;
    in.magnitude = m;
    in.rate = rate;
    in.mechanism = mech;
    in.v30 = site;
    in.rjb = {rjb.data(), nullptr, 1, 0};
    in.n_ruptures = m.size();
    in.n_sites = 1;
    in.levels = levels;
    in.p = exceedance(truncation);
    hazard_curves(loaded(), in, values, 1);
    if (years != 0.0) {
      if (!(years > 0.0) || !std::isfinite(years)) throw std::invalid_argument("investigation time not above 0");
      // 1 - e^(-rate t), as -expm1(-rate t) by the library's expm1.
      for (double& v : values) v = -expm1_d(-v * years);
    }
  } catch (const std::exception& e) {
    error = stop_text(e);
  }
  val out = val::array();
  for (double v : values) out.call<void>("push", v);
  result.set("values", out);
  result.set("error", error);
  return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(gmpe_web) {
  emscripten::function("loadCoeffs", &load_coeffs);
  emscripten::function("loadCoeffsNamed", &load_coeffs_named);
  emscripten::function("periods", &periods);
  emscripten::function("readNumber", &read_number);
  emscripten::function("evaluate", &evaluate);
  emscripten::function("casetabHeader", &casetab_header);
  emscripten::function("casetabLine", &casetab_line);
  emscripten::function("hazardCurve", &hazard_curve);
}
