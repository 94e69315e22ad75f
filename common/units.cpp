#include "common/units.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/fatal.h"

namespace gmpe {

namespace {

constexpr std::size_t in_chunk = 64 * 1024;
constexpr std::size_t out_chunk = 64 * 1024;

struct unit {
  std::FILE* fp = nullptr;
  bool writing = false;
  bool failed = false;  // a write failed: nothing more is attempted on the way out
  std::string error;    // why
  std::string name;
  std::int32_t line = 0;
  bool at_end = false;
  // reading
  std::unique_ptr<char[]> in;
  std::size_t pos = 0;
  std::size_t len = 0;
  bool eof = false;
  std::string cur;        // the line last read, when it did not lie whole in the buffer
  std::string_view last;  // the line last read: in the buffer or in cur
  bool backed = false;    // last is to be handed out again
  // writing
  std::string out;
  std::uint64_t given = 0;    // bytes handed to the unit to write
  std::uint64_t written = 0;  // bytes the system took (in the file)
};

unit table[unit_last - unit_first + 1];

unit& get(std::int32_t nu) {
  if (nu < unit_first || nu > unit_last) {
    // get_lun gives -1 when every unit is open.
    stop_run(nu == -1 ? std::string(" error: no free unit number for another file")
                      : " error: internal: " + std::to_string(nu) + " is not a unit number",
             exit_io);
  }
  return table[nu - unit_first];
}


}  // namespace

std::string system_error_text(int error_number) {
  struct known {
    int number;
    const char* text;
  };
  static constexpr known texts[] = {
      {EPERM, "Operation not permitted"},
      {ENOENT, "No such file or directory"},
      {EINTR, "Interrupted system call"},
      {EIO, "Input/output error"},
      {ENXIO, "No such device or address"},
      {EBADF, "Bad file descriptor"},
      {EAGAIN, "Resource temporarily unavailable"},
      {ENOMEM, "Cannot allocate memory"},
      {EACCES, "Permission denied"},
      {EEXIST, "File exists"},
      {ENODEV, "No such device"},
      {ENOTDIR, "Not a directory"},
      {EISDIR, "Is a directory"},
      {EINVAL, "Invalid argument"},
      {ENFILE, "Too many open files in system"},
      {EMFILE, "Too many open files"},
      {ETXTBSY, "Text file busy"},
      {EFBIG, "File too large"},
      {ENOSPC, "No space left on device"},
      {EROFS, "Read-only file system"},
      {EPIPE, "Broken pipe"},
      {ENAMETOOLONG, "File name too long"},
      {ELOOP, "Too many levels of symbolic links"},
      {EDQUOT, "Disk quota exceeded"},
  };
  for (const known& k : texts) {
    if (k.number == error_number) return k.text;
  }
  return std::strerror(error_number);
}

namespace {

std::string os_error() { return system_error_text(errno); }

void note_failure(unit& u) {
  u.failed = true;
  u.error = os_error();
}

[[noreturn]] void stop_for_failure(const unit& u) {
  stop_run(" error: cannot write " + u.name + ": " + u.error, exit_io);
}

[[noreturn]] void write_failed(unit& u) {
  note_failure(u);
  stop_for_failure(u);
}

bool put(unit& u, std::string_view s) {
  // The stream is unbuffered: what fwrite reports written, the system took.
  const std::size_t n = std::fwrite(s.data(), 1, s.size(), u.fp);
  u.written += n;
  return n == s.size();
}

bool flush_out(unit& u) {
  if (u.out.empty()) return true;
  const bool ok = put(u, u.out);
  u.out.clear();
  return ok;
}

bool is_regular(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// This run's advisory lock on a regular file: false when another run holds
// it.  Other files, and a file system without locks, count as locked.
bool try_lock(int fd) {
  if (!is_regular(fd)) return true;
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

file_id id_of(const struct stat& st) {
  return {true, static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino)};
}

void reset(unit& u) {
  u.fp = nullptr;
  u.writing = false;
  u.failed = false;
  u.error.clear();
  u.name.clear();
  u.line = 0;
  u.at_end = false;
  u.in.reset();
  u.pos = u.len = 0;
  u.eof = false;
  u.cur.clear();
  u.last = {};
  u.backed = false;
  u.out.clear();
  u.given = u.written = 0;
}

void close_quietly(unit& u) {
  if (u.fp == nullptr) return;
  if (u.writing && !u.failed) flush_out(u);
  std::fclose(u.fp);
  reset(u);
}

}  // namespace

bool unit_is_open(std::int32_t nu) {
  return nu >= unit_first && nu <= unit_last && table[nu - unit_first].fp != nullptr;
}

void unit_open_read(std::int32_t nu, std::string_view name) {
  unit& u = get(nu);
  const std::string n(name);
  // The system would take the name only up to a NUL: that would be another file.
  if (n.find('\0') != std::string::npos) input_error_file(quote_input(n), "cannot open file: the name holds a NUL byte");
  std::FILE* fp = std::fopen(n.c_str(), "rb");
  if (fp == nullptr) input_error_file(name, "cannot open file: " + os_error());
  reset(u);
  u.fp = fp;
  u.name = n;
  u.in = std::make_unique<char[]>(in_chunk);
}

void unit_open_write(std::int32_t nu, std::string_view name, write_as how) {
  unit& u = get(nu);
  const std::string n(name);
  if (n.find('\0') != std::string::npos) {
    stop_run(" error: cannot create " + quote_input(n) + ": the name holds a NUL byte", exit_io);
  }
  // Opened without emptying: a result file is emptied only once this run
  // holds its lock, so that a run that finds it locked leaves it untouched.
  const int fd = ::open(n.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) stop_run(" error: cannot create " + n + ": " + os_error(), exit_io);
  auto fail = [&](const std::string& what) {
    ::close(fd);
    stop_run(" error: " + what, exit_io);
  };
  if (how == write_as::result && is_regular(fd)) {
    if (!try_lock(fd)) fail("cannot write " + n + ": another run is writing it");
    if (::ftruncate(fd, 0) != 0) fail("cannot create " + n + ": " + os_error());
  }
  std::FILE* fp = ::fdopen(fd, "wb");
  if (fp == nullptr) fail("cannot create " + n + ": " + os_error());
  std::setvbuf(fp, nullptr, _IONBF, 0);  // the unit buffers by itself
  reset(u);
  u.fp = fp;
  u.writing = true;
  u.name = n;
  u.out.reserve(out_chunk + 1024);
}

bool unit_try_lock(std::int32_t nu) { return try_lock(::fileno(get(nu).fp)); }

void unit_unlock(std::int32_t nu) {
  const int fd = ::fileno(get(nu).fp);
  if (is_regular(fd)) ::flock(fd, LOCK_UN);
}

void unit_empty(std::int32_t nu) {
  unit& u = get(nu);
  const int fd = ::fileno(u.fp);
  if (is_regular(fd) && ::ftruncate(fd, 0) != 0) write_failed(u);
}

bool unit_read_line(std::int32_t nu, std::string_view& line) {
  unit& u = get(nu);
  if (u.backed) {
    u.backed = false;
    ++u.line;
    line = u.last;
    return true;
  }
  // The common case: the whole line, with its end, is in the buffer.  The
  // buffer is refilled only by a later read, so the view stays valid as long
  // as it must, a step back included.
  if (u.pos < u.len) {
    const char* start = u.in.get() + u.pos;
    const void* lf = std::memchr(start, '\n', u.len - u.pos);
    if (lf != nullptr) {
      std::size_t k = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      u.pos += k + 1;
      if (k > 0 && start[k - 1] == '\r') --k;
      ++u.line;
      // Both views from the registers that hold them (a copy of the one just
      // stored would wait for the stores to complete).
      const std::string_view got(start, k);
      u.last = got;
      line = got;
      return true;
    }
  }
  u.cur.clear();
  bool any = false;
  bool got_lf = false;
  for (;;) {
    if (u.pos == u.len) {
      if (u.eof) break;
      u.len = std::fread(u.in.get(), 1, in_chunk, u.fp);
      u.pos = 0;
      if (u.len == 0) {
        if (std::ferror(u.fp)) {
          ++u.line;  // the line that could not be read
          input_error(nu, "cannot read file: " + os_error());
        }
        u.eof = true;
        break;
      }
    }
    const char* start = u.in.get() + u.pos;
    const std::size_t avail = u.len - u.pos;
    const void* lf = std::memchr(start, '\n', avail);
    any = true;
    const std::size_t k =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : avail;
    // A longer line is refused before it is held, so that memory stays
    // bounded whatever the file holds (a file with no line end at all).
    if (u.cur.size() + k > unit_max_line) {
      ++u.line;
      input_error(nu, "the line is longer than " + std::to_string(unit_max_line) + " bytes");
    }
    if (lf != nullptr) {
      u.cur.append(start, k);
      u.pos += k + 1;
      got_lf = true;
      break;
    }
    u.cur.append(start, k);
    u.pos = u.len;
  }
  if (!any) {
    u.at_end = true;
    return false;
  }
  if (got_lf && !u.cur.empty() && u.cur.back() == '\r') u.cur.pop_back();
  ++u.line;
  line = u.last = u.cur;
  return true;
}

void unit_back(std::int32_t nu) {
  unit& u = get(nu);
  u.backed = true;
  --u.line;
}

bool unit_try_write(std::int32_t nu, std::string_view s) {
  unit& u = get(nu);
  if (u.failed) return false;
  u.given += s.size();
  bool ok = true;
  if (s.size() >= out_chunk) {  // a large piece (a whole result file) goes out as it is
    ok = flush_out(u) && put(u, s);
  } else {
    u.out.append(s);
    if (u.out.size() >= out_chunk) ok = flush_out(u);
  }
  if (!ok) note_failure(u);
  return ok;
}

bool unit_try_flush(std::int32_t nu) {
  unit& u = get(nu);
  if (u.failed) return false;
  if (flush_out(u)) return true;
  note_failure(u);
  return false;
}

std::uint64_t unit_bytes_given(std::int32_t nu) { return get(nu).given; }

std::uint64_t unit_bytes_written(std::int32_t nu) { return get(nu).written; }

void unit_write(std::int32_t nu, std::string_view s) {
  if (!unit_try_write(nu, s)) unit_write_failure(nu);
}

void unit_write_failure(std::int32_t nu) { stop_for_failure(get(nu)); }

void unit_close(std::int32_t nu) {
  unit& u = get(nu);
  if (u.fp == nullptr) return;
  if (u.writing) {
    if (!flush_out(u)) write_failed(u);
    if (std::fclose(u.fp) != 0) {
      u.fp = nullptr;
      const std::string msg = " error: cannot write " + u.name + ": " + os_error();
      reset(u);
      stop_run(msg, exit_io);
    }
  } else {
    std::fclose(u.fp);
  }
  reset(u);
}

std::string_view unit_name(std::int32_t nu) { return get(nu).name; }

std::int32_t unit_line(std::int32_t nu) {
  const unit& u = get(nu);
  return u.line + (u.at_end ? 1 : 0);
}

void unit_close_quietly(std::int32_t nu) {
  if (nu >= unit_first && nu <= unit_last) close_quietly(table[nu - unit_first]);
}

void units_close_all_quietly() {
  for (unit& u : table) close_quietly(u);
}

file_id unit_file_id(std::int32_t nu) {
  const unit& u = get(nu);
  struct stat st;
  if (u.fp == nullptr || ::fstat(::fileno(u.fp), &st) != 0) return {};
  return id_of(st);
}

file_id file_id_of(std::string_view name) {
  const std::string n(name);
  struct stat st;
  if (n.find('\0') != std::string::npos || ::stat(n.c_str(), &st) != 0) return {};
  return id_of(st);
}

bool file_exists(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;  // no file has such a name
  std::error_code ec;
  const bool found = std::filesystem::exists(std::filesystem::path(std::string(name)), ec);
  // A name that the system cannot follow to a file (a loop of symbolic
  // links, a directory that may not be searched) is there all the same:
  // opening it says what is wrong.  Only no such file is none.
  return found || static_cast<bool>(ec);
}

}  // namespace gmpe
