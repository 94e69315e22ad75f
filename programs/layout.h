// Heading lines of the sweep programs, built from a fixed-column layout text
// such as "(10x,'M',zz(5x,'y',f5.1, 1x,'y/sig',f5.1, 1x,'y*sig',f5.1))".
//
// The layout knows: nX (n blanks), 'text', fw.d (the next value, fixed-point
// with width w and d decimals), and n(...) (the group repeated n times); items
// are separated by commas, blanks are ignored.  Output ends at the first fw.d
// for which no value is left.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace gmpe {

// The layout with the two characters from the first 'z' replaced by count
// written as two digits with a leading zero (5 gives 05).  count: 1 to 99.
std::string layout_with_count(std::string_view layout, int count);

class line_builder;

// Append the line that layout gives for the values to out.
void write_layout(std::string_view layout, std::span<const float> values, line_builder& out);

}  // namespace gmpe
