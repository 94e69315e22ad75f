// Free-form reading: inputs against the values read or the error given.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coeffs/freeform.h"
#include "common/text.h"
#include "common/units.h"
#include "test_util.h"

using namespace gmpe;

namespace {

// Exact as both a float and a std::int32_t, so an untouched variable of either kind comes back as
// exactly 99 and can be told from a value that was read.
constexpr double unchanged = 99.0;  // start value of every variable

// Read `kinds` ("r" real, "i" integer) from content; then one more read of a
// single real when `then` is set, to see where the first read left the file.
std::vector<double> read_list(const std::string& content, const std::string& kinds, bool then = false) {
  testutil::temp_dir d;
  std::int32_t nu;
  get_lun(nu);
  unit_open_read(nu, d.file("list.txt", content));
  // Both arrays get full length before the items are made, because the items refer to their
  // elements and growing a vector would move them. Place k uses one slot, in the array its kind
  // selects.
  std::vector<float> reals(kinds.size(), static_cast<float>(unchanged));
  std::vector<std::int32_t> ints(kinds.size(), static_cast<std::int32_t>(unchanged));
  std::vector<ff_item> items;
  for (std::size_t k = 0; k < kinds.size(); ++k) items.push_back(kinds[k] == 'i' ? ff(ints[k]) : ff(reals[k]));
  read_free(nu, items);
  std::vector<double> out;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    // A double holds every std::int32_t and every float exactly, so one result vector serves both
    // kinds without rounding.
    out.push_back(kinds[k] == 'i' ? static_cast<double>(ints[k]) : static_cast<double>(reals[k]));
  }
  // This read starts on the line after the one where the list ended: for "1 2 3 4 junk\n5\n" it
  // gives 5, not 4.
  if (then) {
    float next = 0;
    read_free(nu, std::array{ff(next)});
    out.push_back(next);
  }
  unit_close(nu);
  return out;
}

}  // namespace

TEST(FreeForm, IntegersToTheirLimits) {
  // Up to 9 digits take the short path, 10 digits the general one.
  const auto got = read_list("123456789 -987654321 1234567890 2147483647 -2147483648 +12\n", "iiiiii");
  // Compared as doubles with no pass through float, which would turn 123456789 into 123456792.
  const std::vector<double> expected = {123456789, -987654321, 1234567890, 2147483647, -2147483648.0, 12};
  EXPECT_EQ(got, expected);
}

TEST(FreeForm, ValuesReadByTheRules) {
  const double u = unchanged;
  // An entry u marks a place the read must leave alone, and a row with then set has one more
  // expected value than kinds. In "2* 7" the count has nothing after its star, so it skips two
  // places and 7 lands in the third. In "5*1 8\n9\n" two of the five repeats fill the list, the
  // other three are dropped with the line, and the next read gives 9.
  struct { std::string content, kinds; bool then; std::vector<double> expected; } cases[] = {
      {"1 2 3\n", "rrr", false, {1, 2, 3}},
      {"1,2,3\n", "rrr", false, {1, 2, 3}},
      {"  1 ,  2 ,3", "rrr", false, {1, 2, 3}},
      {"1\t2\t\t3\n", "rrr", false, {1, 2, 3}},
      {"1\n\n   \n2\n3\n", "rrr", false, {1, 2, 3}},           // spans lines, blank lines passed over
      {"1 2 3 4 junk\n5\n", "rrr", true, {1, 2, 3, 5}},       // rest of the last line ignored
      {"1\n2 3 extra\n6\n", "rrr", true, {1, 2, 3, 6}},
      {"1,\n2 3\n", "rrr", false, {1, 2, 3}},                  // a comma at the end of a line
      {"1 / 2\n4\n", "rrr", true, {1, u, u, 4}},               // slash ends the read
      {"1/\n", "rrr", false, {1, u, u}},
      {"/\n", "rr", false, {u, u}},
      {"1,,3\n", "rrr", false, {1, u, 3}},                     // empty value left unchanged
      {",2,3\n", "rrr", false, {u, 2, 3}},
      {"1, ,3\n", "rrr", false, {1, u, 3}},
      {"3*0.5\n", "rrr", false, {0.5, 0.5, 0.5}},              // repeat count
      {"2* 7\n", "rrr", false, {u, u, 7}},
      {"5*1 8\n9\n", "rr", true, {1, 1, 9}},            // the rest of the line is ignored
      {"2.5E-3 1D2 -1d-1 4e+1\n", "rrrr", false, {0.0025, 100, -0.1, 40}},
      {"+7 .5 5. -0\n", "rrrr", false, {7, 0.5, 5, 0}},
      {"7 -1 +3\n", "rii", false, {7, -1, 3}},                 // a whole number read into a real
      {"007 -0 1234567 -7654321 -16777216\n", "iiiii", false, {7, 0, 1234567, -7654321, -16777216}},
      {"1e-50 -1e-60\n", "rr", false, {0, 0}},                 // too small for a float: zero
      {"0.1\n", "r", false, {0.1f}},
  };
  for (const auto& c : cases) {
    const auto got = read_list(c.content, c.kinds, c.then);
    // An ASSERT, since the loop below indexes expected by the length of got.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      // The expected value is rounded to float first, because decimals such as 0.0025 have no
      // exact float. The integer rows survive this: the largest magnitude, 16777216, is 2^24.
      // Since 0 equals -0 here, the rows with "-0" and "-1e-60" check the value but not the sign.
      EXPECT_EQ(got[k], static_cast<double>(static_cast<float>(c.expected[k])))
          << "input \"" << c.content << "\" value " << k;
    }
  }
}

TEST(FreeFormTest, InputErrorsNameFileLineAndText) {
  testutil::temp_dir d;
  // The messages are parts of a regular expression, hence the escaped star. At the end of the file
  // the line named is the one after the last: 3 for "1 2\n\n", 1 for an empty file.
  struct { std::string content, kinds, message; } cases[] = {
      {"1\n7.5x\n", "rr", "line 2: expected a number, found \"7.5x\""},
      {"5.0\n", "i", "line 1: expected an integer, found \"5.0\""},
      {"1e5\n", "i", "line 1: expected an integer, found \"1e5\""},
      {"nan\n", "r", "line 1: expected a number, found \"nan\""},
      {"inf\n", "r", "line 1: expected a number, found \"inf\""},
      {"Infinity\n", "r", "line 1: expected a number, found \"Infinity\""},
      {"0x10\n", "r", "line 1: expected a number, found \"0x10\""},
      {"1.5.2\n", "r", "line 1: expected a number, found \"1.5.2\""},
      {"e5\n", "r", "line 1: expected a number, found \"e5\""},
      {"1e\n", "r", "line 1: expected a number, found \"1e\""},
      {"! comment\n", "r", "line 1: expected a number, found \"!\""},
      {"1e39\n", "r", "line 1: number out of range: \"1e39\""},
      {"3000000000\n", "i", "line 1: integer out of range: \"3000000000\""},
      {"x*3\n", "r", "line 1: expected a number or a repeat count, found \"x\\*3\""},
      {"0*3\n", "r", "line 1: expected a number or a repeat count, found \"0\\*3\""},
      {"1 2\n\n", "rrr", "line 3: unexpected end of file, expected a number"},
      {"", "i", "line 1: unexpected end of file, expected an integer"},
  };
  int k = 0;
  for (const auto& c : cases) {
    // The cases share one directory, so the counter gives each its own file, and the path becomes
    // part of the expected message.
    const std::string p = d.file("case" + std::to_string(k++) + ".txt", c.content);
    SCOPED_TRACE(c.content);
    // The block is a macro argument, where braces do not protect commas: a declaration such as
    // "float a, b;" would split it, so r and i are declared separately.
    EXPECT_STOP(
        {
          std::int32_t nu;
          get_lun(nu);
          unit_open_read(nu, p);
          float r[3];
          std::int32_t i[3];
          std::vector<ff_item> items;
          for (std::size_t j = 0; j < c.kinds.size(); ++j) items.push_back(c.kinds[j] == 'i' ? ff(i[j]) : ff(r[j]));
          read_free(nu, items);
        },
        2, "^ input error: " + p + ", " + c.message + "\n$");
  }
}

TEST(FreeForm, EndOfFileCanEndTheList) {
  testutil::temp_dir d;
  std::int32_t nu;
  get_lun(nu);
  unit_open_read(nu, d.file("rows.txt", "1 2\n3"));
  float a = 0, b = 0, c = 0, e = 0;
  // With true as the last argument, running out of input gives a false result instead of the input
  // error. The final "3" has no newline and must still be read.
  EXPECT_TRUE(read_free(nu, std::array{ff(a), ff(b)}, true));
  EXPECT_FALSE(read_free(nu, std::array{ff(c), ff(e)}, true));
  EXPECT_EQ(c, 3.0f);  // read before the end, left in its place
  unit_close(nu);
}

TEST(FreeForm, TheLineOfEachValue) {
  // content, then the line each of four values was read on (0: left unread by a slash).
  struct { std::string content; std::array<std::int32_t, 4> lines; } cases[] = {
      {"1 2 3 4\n", {1, 1, 1, 1}},
      {"1\n\n2 3\n4 5\n", {1, 3, 3, 4}},
      {"1,,\n3*7\n", {1, 1, 2, 2}},  // an empty value counts on its line
      {"1 2 /\n3 4\n", {1, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    testutil::temp_dir d;
    std::int32_t nu;
    get_lun(nu);
    unit_open_read(nu, d.file("v.txt", c.content));
    float v[4] = {};
    std::array<std::int32_t, 4> lines;
    // Neither a line number nor 0, so a place that read_free did not fill in would show, even one
    // after a slash, where 0 is expected.
    lines.fill(-1);
    read_free(nu, std::array{ff(v[0]), ff(v[1]), ff(v[2]), ff(v[3])}, false, lines);
    EXPECT_EQ(lines, c.lines) << c.content;
    unit_close(nu);
  }
}

TEST(FreeForm, ConfinedToOneLine) {
  testutil::temp_dir d;
  std::int32_t nu;
  get_lun(nu);
  unit_open_read(nu, d.file("one.txt", "x\n"));
  float a = 1, b = 2;
  std::int32_t i = 3;
  // The values come from the text passed in, not from the unit: its only line, "x", would be an
  // input error if it were read.
  read_free_line(nu, "5, 6 7 ignored", std::array{ff(a), ff(b), ff(i)});
  EXPECT_EQ(a, 5.0f);
  EXPECT_EQ(b, 6.0f);
  EXPECT_EQ(i, 7);
  // The slash ends this read after one value, so b and i must still hold 6 and 7 from the read
  // before.
  read_free_line(nu, "8 /", std::array{ff(a), ff(b), ff(i)});
  EXPECT_EQ(a, 8.0f);
  EXPECT_EQ(b, 6.0f);
  EXPECT_EQ(i, 7);
  unit_close(nu);
}

TEST(FreeFormTest, ConfinedLineEndingEarly) {
  testutil::temp_dir d;
  const std::string p = d.file("short.ctl", "1 2\n");
  // The line is taken from the unit first, so that the error can be checked for the file and line
  // number as well as for the count of values found.
  auto read_three = [&] {
    std::string_view line;
    unit_open_read(99, p);
    unit_read_line(99, line);
    float a = 0, b = 0, c = 0;
    read_free_line(99, line, std::array{ff(a), ff(b), ff(c)});
  };
  EXPECT_STOP(read_three(),
      2, "^ input error: " + p + ", line 1: the line ends after 2 of 3 values\n$");
}

TEST(FreeForm, NumbersAgreeWithTheCLibrary) {
  // Random decimal texts of every shape the reader takes, against strtof
  // (correctly rounded; the C locale is in force).
  testutil::temp_dir d;
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 rng(42);
  std::string content;
  std::vector<std::string> texts;
  for (int i = 0; i < 100000; ++i) {
    std::string t;
    if (rng() % 4 == 0) t += (rng() % 2) ? '-' : '+';
    const int int_digits = static_cast<int>(rng() % 12), frac_digits = static_cast<int>(rng() % 12);
    for (int k = 0; k < int_digits; ++k) t += static_cast<char>('0' + rng() % 10);
    if (frac_digits > 0 || int_digits == 0) {
      t += '.';
      // With no digits drawn on either side, the second condition still adds one after the point,
      // so a text is never a bare "." or a sign alone.
      for (int k = 0; k < frac_digits || (int_digits == 0 && k == 0); ++k) t += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 3 == 0) {
      t += "EeDd"[rng() % 4];
      // Exponents run from -30 to 29. With up to 11 digits on each side of the point, the values
      // reach from subnormals near 1e-41 to beyond the largest float.
      t += std::to_string(static_cast<int>(rng() % 60) - 30);
    }
    // strtof does not know D as an exponent letter and would stop there, reading "1D2" as 1, so
    // the reference gets a copy with e. The file keeps the original letter.
    std::string c = t;
    for (char& ch : c) {
      if (ch == 'D' || ch == 'd') ch = 'e';
    }
    if (std::isinf(std::strtof(c.c_str(), nullptr))) continue;  // out of range: an input error
    texts.push_back(t);
    // One text to a line, added only together with its entry in texts, so that the reads below,
    // each of which uses up a line, stay in step with the list.
    content += t + "\n";
  }
  std::int32_t nu;
  get_lun(nu);
  unit_open_read(nu, d.file("numbers.txt", content));
  for (const auto& t : texts) {
    float v = -1;
    read_free(nu, std::array{ff(v)});
    std::string c = t;
    for (char& ch : c) {
      if (ch == 'D' || ch == 'd') ch = 'e';
    }
    const float expected = std::strtof(c.c_str(), nullptr);
    // Comparing the bytes makes the sign of a zero count, which == would not.
    EXPECT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << t;
  }
  unit_close(nu);
}
