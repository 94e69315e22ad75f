/*
 * Turns a failure into one run_stopped exception that carries both the finished console line and
 * its separate parts. The input_error functions compose the text and pass on the file, line and
 * bare reason, while stop_run() takes a ready line and has no file to name. Nothing here returns
 * to the caller after a report.
 */
#include "common/fatal.h"

#include <string>
#include <utility>

#include "common/units.h"

namespace gmpe {

namespace {

// Drops one blank at most, and an empty line stays empty.
std::string without_leading_blank(std::string_view line) {
  if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return std::string(line);
}

}  // namespace

run_stopped::run_stopped(std::string_view message_line, int status, std::string file, std::int32_t line,
                         std::string reason)
    : std::runtime_error(without_leading_blank(message_line)),
      message_line_(message_line),
      status_(status),
      file_(std::move(file)),
      line_(line),
      reason_(std::move(reason)) {}

void stop_run(std::string_view message_line, int status) {
  // With no file or line to give, the reason is the whole message without its blank.
  throw run_stopped(message_line, status, {}, 0, without_leading_blank(message_line));
}

void input_error(int nu, std::string_view what) { input_error_line(unit_name(nu), unit_line(nu), what); }

void input_error_line(std::string_view file, std::int32_t line, std::string_view what) {
  std::string msg = " input error: ";
  msg += file;
  msg += ", line ";
  msg += std::to_string(line);
  msg += ": ";
  msg += what;
  throw run_stopped(msg, exit_input, std::string(file), line, std::string(what));
}

void input_error_file(std::string_view file, std::string_view what) {
  std::string msg = " input error: ";
  msg += file;
  msg += ": ";
  msg += what;
  throw run_stopped(msg, exit_input, std::string(file), 0, std::string(what));
}

// Cuts after 40 bytes and marks the cut with dots outside the count, so 41 characters show as 40
// and "...". Bytes outside printable ASCII become '?', which keeps a tab or line break from
// splitting the message.
std::string quote_input(std::string_view text) {
  constexpr std::size_t max_shown = 40;
  std::string q = "\"";
  for (std::size_t i = 0; i < text.size() && i < max_shown; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    q += (ch >= 32 && ch < 127) ? static_cast<char>(ch) : '?';
  }
  if (text.size() > max_shown) q += "...";
  q += '"';
  return q;
}

}  // namespace gmpe
