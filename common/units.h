// The unit table: files behind unit numbers 10 to 99.
//
// Each open unit is a buffered file that knows its name and the number of the
// line last read, so that every diagnostic can say which file and which line.
// Lines end at LF; a CR just before the LF is not part of the line.  A unit
// read from can step back one line: the next read hands out the same line
// again, whole and unchanged.  nu is a unit number 10 to 99 (one from get_lun);
// the reading and writing calls take a unit opened for that.
//
// Failures: a file that cannot be opened for reading, created or written,
// and no free unit number, are stops (run_stopped, common/fatal.h: status 2
// or 3); nothing is written to the console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gmpe {

// The text of a system error number, as the messages show it: the words of
// the GNU C library for the errors a run meets with its files and its
// console (so that they read the same whatever C library the program was
// built with), the C library's own text for any other.
std::string system_error_text(int error_number);

inline constexpr std::int32_t unit_first = 10;
inline constexpr std::int32_t unit_last = 99;

bool unit_is_open(std::int32_t nu);
// Open for reading; a file that cannot be opened is an input error naming it.
void unit_open_read(std::int32_t nu, std::string_view name);
// How a file is opened for writing.
enum class write_as {
  // A result file: an existing file is emptied, and the file is locked (an
  // advisory lock) until it is closed.  A file that another run holds locked
  // is left as it is and ends the run (exit_io): two runs never write into
  // one file at once.  Devices, pipes and other files that are not regular
  // files are neither emptied nor locked.
  result,
  // Created when absent; an existing file keeps its contents until
  // unit_empty (for debug.out, which may turn out to be an input).
  kept,
};
// Create or replace the file; failure ends the run (exit_io) naming the file.
void unit_open_write(std::int32_t nu, std::string_view name, write_as how = write_as::result);
// This run's advisory lock on the file open for writing on the unit, as a
// result file holds it until closed: false when another run holds it.  Files
// that are not regular files, and file systems without locks, count as locked.
bool unit_try_lock(std::int32_t nu);
// Let go of the lock; the file stays open.
void unit_unlock(std::int32_t nu);
// Empty the regular file open for writing on the unit (nothing written to it yet).
void unit_empty(std::int32_t nu);
// The longest line the reader takes, without its line end: a longer line is
// an input error naming the file and the line, whatever the file holds.
inline constexpr std::size_t unit_max_line = 4 * 1024 * 1024;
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
// Hand what is buffered to the system now; false as unit_try_write.
bool unit_try_flush(std::int32_t nu);
// The bytes handed to the unit to write since it was opened, and those of
// them that the system has taken (that are in the file): written trails given
// by what is buffered, and once a write failed it stays where the failure
// left it (a write cut short by a full disk or a file-size limit counts the
// bytes that it did write).
std::uint64_t unit_bytes_given(std::int32_t nu);
std::uint64_t unit_bytes_written(std::int32_t nu);
// End the run (exit_io) for the failed write on the unit, naming the file.
[[noreturn]] void unit_write_failure(std::int32_t nu);
// Flush and close; a failure ends the run (exit_io).
void unit_close(std::int32_t nu);

std::string_view unit_name(std::int32_t nu);
// Number of the line last read (one more once the end of the file was met).
std::int32_t unit_line(std::int32_t nu);

// Flush what can be flushed and close the unit, if it is open, reporting
// nothing.
void unit_close_quietly(std::int32_t nu);
// The same for every unit: the programs' way out of a stop.
void units_close_all_quietly();
// Closes the unit quietly when the scope ends: a routine that opens a file
// leaves it open to no one when a stop passes through it.
class unit_scope {
 public:
  explicit unit_scope(std::int32_t nu) : nu_(nu) {}
  ~unit_scope() { unit_close_quietly(nu_); }
  unit_scope(const unit_scope&) = delete;
  unit_scope& operator=(const unit_scope&) = delete;

 private:
  std::int32_t nu_;
};

// Whether a name names something: false only when there is no such file (a
// name that cannot be followed to a file, such as a loop of symbolic links,
// counts as one, so that opening it reports why).
bool file_exists(std::string_view name);

// Which file a name or an open unit stands for (device and inode), so that
// "./x", links and other spellings of one file are known for the same file.
struct file_id {
  bool known = false;  // false when there is no such file
  std::uintmax_t dev = 0, ino = 0;
};
file_id unit_file_id(std::int32_t nu);
file_id file_id_of(std::string_view name);  // links are followed
inline bool same_file(const file_id& a, const file_id& b) {
  return a.known && b.known && a.dev == b.dev && a.ino == b.ino;
}

}  // namespace gmpe
