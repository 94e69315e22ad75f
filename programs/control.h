// Reading a control file entry by entry: every entry is preceded by a comment
// group; text entries are the whole next line, trimmed; numeric entries are
// one free-form read.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "coeffs/coeffs.h"
#include "coeffs/freeform.h"
#include "common/text.h"
#include "common/units.h"

namespace gmpe {

struct control_file {
  std::int32_t nu = -1;
  std::string name;  // as opened, for diagnostics once it is closed
  file_id id;        // the control file itself
  std::array<comment_line, comment_entries> cmnts2skip;  // contents not used
  std::int32_t nc_cmnts2skip = 0;
};

// Pass a comment group, then read the next line into field and trim it.
void text_entry(control_file& ctl, std::span<char> field, std::int32_t& nc, std::string_view what);
// Pass a comment group, then one free-form read (item_lines: see read_free).
void number_entry(control_file& ctl, std::span<const ff_item> items, std::span<std::int32_t> item_lines = {});
// The number of periods (0 to per.size()), then the periods in one read, each
// after a comment group; per_lines gets the line each period was read on.
// Returns the number.
std::size_t period_entries(control_file& ctl, std::span<float> per, std::span<std::int32_t> per_lines);
// A count just read from unit nu must be lo to hi: else an input error at its
// line, "the number of <what> is <n>; it must be <lo> to <hi>".
void check_count(std::int32_t nu, std::string_view what, std::int32_t n, std::int32_t lo, std::int32_t hi);

// What a program does with "debug.out": casetab and magsweep leave it empty,
// distsweep writes its diagnostic lines into it.
enum class debug_out { left_empty, written };

// What begin_run leaves open and read.
struct run_start {
  std::int32_t nu_debug = -1;  // debug.out
  control_file ctl;            // at the entry after the coefficient file name
  std::string f_coeff;         // the coefficient file name, trimmed (at most 80 characters)
};

// How every program starts (start_run): "debug.out" opened in the working
// directory, created when absent; the control file asked for (or taken from
// f_ctl_given, the name given on the command line) and opened, its title line
// and the coefficient file name read; then "debug.out" emptied.  debug.out
// that is the control file or the coefficient file is refused before it is
// emptied.  Runs in one folder share debug.out: a run that writes into it
// holds its lock for the run and stops (exit_io) at a debug.out another run
// is writing; a run that leaves it empty leaves such a file as it is.
run_start begin_run(std::string_view default_ctl, debug_out use,
                    const std::optional<std::string_view>& f_ctl_given);

// Called between the coefficient file's stage-1 record and its first row,
// with the reference set holding the stage-1 values as read (distsweep's
// lines of them in debug.out, there even when a row is malformed).
using stage1_hook = std::function<void(const gmpe_coeffs&)>;

// The console line " f_coeff  = <name>", then the file read into t
// (read_gmpe_coeffs), with after_stage1, when it is not empty, called between
// the stage-1 record and the rows.
void load_coefficients(std::string_view f_coeff, gmpe_coeffs& t, const stage1_hook& after_stage1 = {});

// Ends the run (status 1) with " ******* COEFF FILE <name> DOES NOT EXIST ******* "
// and " QUITTING!!!!" when no file of that name exists.
void coeff_file_check(std::string_view f_coeff);

// Stop with an input error at the given line of the control file when the
// file to be written (what: "output file", "result file") is the control file
// or the coefficient file: a run never writes over its own inputs.
void refuse_input_as_output(const control_file& ctl, std::int32_t line, std::string_view f_coeff,
                            std::string_view name, std::string_view what);

}  // namespace gmpe
