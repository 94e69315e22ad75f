// The unit table: files behind unit numbers 10 to 99.
//
// Each open unit is a buffered file that knows its name and the number of the
// line last read, so that every diagnostic can say which file and which line.
// Lines end at LF; a CR just before the LF is not part of the line.  A unit
// read from can step back one line: the next read hands out the same line
// again, whole and unchanged.  nu is a unit number 10 to 99 (one from get_lun);
// the reading and writing calls take a unit opened for that.
//
// Console output and stops, as the programs need them: a file that cannot be
// opened for reading, created or written, and no free unit number, write a
// message line to standard output and end the process (status 2 or 3).
// A library user who must be neither printed to nor exited uses predict.h
// (load_prepared_coeffs, predict_scenario, predict_scenarios: nothing written,
// failures returned), or keeps a gmpe::stop_throw_scope (common/fatal.h) around
// the call: a stop then throws gmpe::run_stopped (message, file, line) and
// writes nothing.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace gmpe {

inline constexpr std::int32_t unit_first = 10;
inline constexpr std::int32_t unit_last = 99;

bool unit_is_open(std::int32_t nu);
// Open for reading; a file that cannot be opened is an input error naming it.
void unit_open_read(std::int32_t nu, std::string_view name);
// How an existing file of the name is replaced when it is opened for writing.
enum class replace_by {
  // Emptied at once: for a file that is filled over the whole run.
  emptying,
  // Written over from its start and cut to the length written when it is
  // closed (or when the run stops).  On a file system that allocates blocks
  // lazily this costs a fraction of emptying a file and filling it again,
  // when the new contents are about as long as the old.  For a file whose
  // contents are ready when it is opened, written out at once and closed:
  // until it is closed, the old contents past what is written are still
  // there.  Anything that is not a regular file is opened as for emptying.
  overwriting,
};
// Create or replace the file; failure ends the run (exit_io) naming the file.
void unit_open_write(std::int32_t nu, std::string_view name, replace_by how = replace_by::emptying);
// Next line without its line end; false at the end of the file.  The view is
// valid until the next call on the same unit.
bool unit_read_line(std::int32_t nu, std::string_view& line);
// Step back over the line just read.
void unit_back(std::int32_t nu);
// Buffered write; a failed write ends the run (exit_io) naming the file.
void unit_write(std::int32_t nu, std::string_view s);
// The same, for a thread that may not stop the run: false when the write
// failed (or an earlier one did), and then nothing more goes to the file.
bool unit_try_write(std::int32_t nu, std::string_view s);
// End the run (exit_io) for the failed write on the unit, naming the file.
[[noreturn]] void unit_write_failure(std::int32_t nu);
// Flush and close; a failure ends the run (exit_io).
void unit_close(std::int32_t nu);

std::string_view unit_name(std::int32_t nu);
// Number of the line last read (one more once the end of the file was met).
std::int32_t unit_line(std::int32_t nu);

// Flush what can be flushed and close every unit, reporting nothing: used on
// the way out of a fatal stop.
void units_close_all_quietly();

bool file_exists(std::string_view name);

}  // namespace gmpe
