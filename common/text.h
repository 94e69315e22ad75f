// Text fields and the control-file text utilities.
//
// Names used throughout the toolkit:
//   nu_<what>  unit number of an open file (10 to 99, from get_lun); nu alone
//              for the unit a routine reads
//   nc_<what>  used length of the text field <what> (what trim_c leaves)
//   f_<what>   a file name or a file-name stem
//   n<what>    a count (npout periods, nmag magnitudes)
//   i<what>, index_<what>  an index; row numbers of the coefficient tables
//              are 1-based
//
// A text field is a fixed-length character buffer, blank-padded on the right;
// its used length is what trim_c reports.  Only the blank (code 32) counts as
// blank: a tab is an ordinary character.
//
// Failures: skip, read_text and read_line meeting the end of a file are
// input errors (run_stopped, common/fatal.h: status 2).
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace gmpe {

template <std::size_t N>
using text = std::array<char, N>;

// One entry of a comment table handed to skipcmnt.
using comment_line = text<79>;
// The comment table of every caller in the toolkit.
inline constexpr std::size_t comment_entries = 200;

// Set every character of the field to a blank.
void blank_fill(std::span<char> field);
// Set the field to blanks and then to the first characters of s (cut to the field).
void set_text(std::span<char> field, std::string_view s);
// The first n characters of a field as a view.
inline std::string_view used(std::span<const char> field, std::int32_t n) {
  return {field.data(), static_cast<std::size_t>(n)};
}

// Remove leading and trailing blanks in place; nchar = length of what remains.
void trim_c(std::span<char> cstr, std::int32_t& nchar);
// Letters a to z become A to Z, in place; every other character is unchanged.
void upstr(std::span<char> text);

// Pass over the comment group at the current line of unit nu: the first line
// met, whatever it holds, then every line whose first non-blank character is
// '!' or '|'.  Lines are stored trimmed and cut to the entry length while the
// table has room; ncomments counts them all.  nu is left at the first line
// after the group.  The end of the file ends the group without error.
void skipcmnt(const std::int32_t& nu, std::span<comment_line> comment, std::int32_t& ncomments);
// The highest unit number from 99 down to 10 not connected to a file, or -1.
void get_lun(std::int32_t& lun);
// Read and discard nlines lines; the end of the file first is an input error.
void skip(const std::int32_t& lunit, const std::int32_t& nlines);

// Read the next line of unit nu whole into a text field (blank-padded, or cut
// to the field's length).  The end of the file is an input error that says
// what was expected.
void read_text(std::int32_t nu, std::span<char> field, std::string_view what);
// The same line as a view, valid until the next read from the unit.
std::string_view read_line(std::int32_t nu, std::string_view what);
// s without its leading and trailing blanks: what trim_c leaves of a field
// that holds s.
std::string_view trimmed(std::string_view s);

}  // namespace gmpe
