// The coefficient file: layout, load, reference set and period look-up.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "coeffs/coeffs.h"
#include "coeffs/prepared.h"
#include "common/fatal.h"
#include "programs/control.h"
#include "test_util.h"

using namespace gmpe;

namespace {

// A row of 31 numbers: the period, then 30 values that tell the row apart.
std::string row(const std::string& per, int tag) {
  // Column k of a row holds tag * 100 + k, so an expected value names its row and column at once:
  // row("0.2", 3) runs from 302 in column 2 to 331 in column 31. The period goes in exactly as
  // spelled.
  std::string s = per;
  for (int k = 2; k <= 31; ++k) s += " " + std::to_string(tag * 100 + k);
  return s + "\n";
}
const std::string head = "Title line without a comment mark\n! comment\nper e1 e2 ... (heading)\n";
const std::string stage1 = "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";

gmpe_coeffs load(const std::string& content) {
  testutil::temp_dir d;
  // One static table is filled again by each call. Returning it by value copies it, so what a test
  // holds does not change with a later load.
  static gmpe_coeffs t;
  read_gmpe_coeffs(d.file("coeffs.txt", content), t);
  return t;
}

}  // namespace

TEST(Coeffs, LoadsRowsAndTheReferenceSet) {
  const auto t = load(head + stage1 + row("-1", 1) + row("0.0", 2) + row("0.2", 3));
  EXPECT_EQ(t.nper_gmpe, 3);
  EXPECT_EQ(t.indx_pga, 2);
  EXPECT_EQ(t.per_gmpe[1], -1.0f);
  EXPECT_EQ(t.e_gmpe[3][0], 302.0f);
  EXPECT_EQ(t.e_gmpe[3][7], 309.0f);
  EXPECT_EQ(t.amh_gmpe[3], 310.0f);
  EXPECT_EQ(t.c_gmpe[3][3], 314.0f);
  EXPECT_EQ(t.h_gmpe[3], 317.0f);
  EXPECT_EQ(t.vref[3], 319.0f);
  EXPECT_EQ(t.a1[3], 324.0f);
  EXPECT_EQ(t.pga_low[3], 325.0f);
  EXPECT_EQ(t.a2[3], 326.0f);
  EXPECT_EQ(t.sigt_gmpe_u[3], 329.0f);
  EXPECT_EQ(t.sigt_gmpe_m[3], 331.0f);
  // Every other number of the row in its place (the file's k-th number is 300 + k).
  const float rest[][2] = {{t.e_gmpe[3][1], 303}, {t.e_gmpe[3][2], 304}, {t.e_gmpe[3][3], 305},
                           {t.e_gmpe[3][4], 306}, {t.e_gmpe[3][5], 307}, {t.e_gmpe[3][6], 308},
                           {t.c_gmpe[3][0], 311},  {t.c_gmpe[3][1], 312}, {t.c_gmpe[3][2], 313},
                           {t.amref_gmpe[3], 315}, {t.rref_gmpe[3], 316}, {t.blin[3], 318},
                           {t.b1[3], 320},         {t.b2[3], 321},        {t.v1[3], 322},
                           {t.v2[3], 323},         {t.sig1_gmpe[3], 327}, {t.sig2_gmpe_u[3], 328},
                           {t.sig2_gmpe_m[3], 330}};
  for (const auto& [got, want] : rest) EXPECT_EQ(got, want);
  // Reference set = the period-0 row; per_pga4nl keeps the stage-1 value.
  EXPECT_EQ(t.e_pga4nl, t.e_gmpe[2]);
  EXPECT_EQ(t.c_pga4nl, t.c_gmpe[2]);
  EXPECT_EQ(t.amh_pga4nl, 210.0f);
  EXPECT_EQ(t.amref_pga4nl, 215.0f);
  EXPECT_EQ(t.rref_pga4nl, 216.0f);
  EXPECT_EQ(t.h_pga4nl, 217.0f);
  EXPECT_EQ(t.per_pga4nl, 0.0f);
  EXPECT_EQ(t.per_gmpe[4], 0.0f);  // rows beyond nper_gmpe stay 0
}

TEST(Coeffs, RowLayouts) {
  // A row over three lines, blank lines between rows, a line with more than 31
  // numbers (the extras are lost), and a short last row that does not count.
  std::string split = row("0", 1);
  // Just the blank in front of the number is replaced, so 110 and 120 stay whole and begin the
  // second and third pieces of the row.
  split.replace(split.find(" 110 "), 1, "\n");
  split.replace(split.find(" 120 "), 1, "\n\n");
  // The row's own newline is cut off first, which puts 777 and 888 on the same line as numbers 32
  // and 33.
  const std::string longline = row("0.5", 2).substr(0, row("0.5", 2).size() - 1) + " 777 888\n";
  const auto t = load(head + stage1 + split + "\n\n" + longline + row("1", 3) + "2.0 1 2 3\n");
  EXPECT_EQ(t.nper_gmpe, 3);
  EXPECT_EQ(t.sigt_gmpe_m[1], 131.0f);
  EXPECT_EQ(t.sigt_gmpe_m[2], 231.0f);
  EXPECT_EQ(t.per_gmpe[3], 1.0f);
  // The unfinished row had already given a period, 2.0, yet row 4 must read as unused.
  EXPECT_EQ(t.per_gmpe[4], 0.0f);
}

TEST(Coeffs, FileBeginningWithTheHeading) {
  // The heading is taken as the comment group, the stage-1 record as the
  // heading, and the first row as the stage-1 record.
  const auto t = load("per e1 ...\n" + stage1 + row("0.1", 1) + row("0", 2) + row("1", 3));
  // Of the three rows in the text, the one of period 0.1 is used up as the stage-1 record, so two
  // remain and period 0 becomes row 1 instead of row 2.
  EXPECT_EQ(t.nper_gmpe, 2);
  EXPECT_EQ(t.per_gmpe[1], 0.0f);
  EXPECT_EQ(t.per_pga4nl, 0.1f);
}

TEST(Coeffs, PeriodLookUp) {
  const auto t = load(head + stage1 + row("0", 1) + row("0.10", 2) + row("1.0E-1", 3) + row("0", 4) +
                      row("-1", 5) + row("10", 6));
  EXPECT_EQ(t.indx_pga, 4);  // the later period-0 row gives the reference set
  EXPECT_EQ(t.amh_pga4nl, 410.0f);
  std::int32_t i = -1;
  // The look-up takes the first of several equal periods, while the reference set takes the last:
  // period 0 is found at row 1 although indx_pga is 4. 0.1 gives row 2, not row 3, where the same
  // value is spelled 1.0E-1. A near value such as 0.11 is a miss, and the row of a miss is not
  // checked.
  struct { float per; bool found; std::int32_t row; } cases[] = {
      {0.0f, true, 1}, {0.1f, true, 2}, {0.11f, false, 0}, {-1.0f, true, 5},
      {-2.0f, false, 0}, {10.0f, true, 6}, {0.2f, false, 0}};
  for (auto c : cases) {
    EXPECT_EQ(find_index_per(c.per, t, i), c.found) << c.per;
    if (c.found) {
      EXPECT_EQ(i, c.row) << c.per;
    }
  }
}

TEST(Coeffs, StageOneReadFirstButNeverUsed) {
  testutil::temp_dir d;
  static gmpe_coeffs a, b;
  // The first step stops after the stage-1 record: its values, and no row yet.
  const std::int32_t nu = read_gmpe_head(d.file("a.txt", head + stage1 + row("0", 1)), a);
  EXPECT_EQ(a.h_pga4nl, 16.0f);
  EXPECT_EQ(a.e_pga4nl[2], 3.0f);
  EXPECT_EQ(a.nper_gmpe, 0);
  read_gmpe_rows(nu, a);
  EXPECT_EQ(a.nper_gmpe, 1);
  read_gmpe_coeffs(d.file("b.txt", head + "5 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9\n" + row("0", 1)), b);
  EXPECT_EQ(a.e_pga4nl, b.e_pga4nl);
  EXPECT_EQ(a.c_pga4nl, b.c_pga4nl);
  EXPECT_EQ(a.h_pga4nl, b.h_pga4nl);
  EXPECT_EQ(a.rref_pga4nl, b.rref_pga4nl);
}

TEST(Coeffs, ExampleFileLoads) {
  static gmpe_coeffs t;
  read_gmpe_coeffs(GMPE_EXAMPLES_DIR "/coeffs.txt", t);
  EXPECT_EQ(t.nper_gmpe, 23);
  std::int32_t i;
  ASSERT_TRUE(find_index_per(10.0f, t, i));
  EXPECT_EQ(t.e_gmpe[i][2], 999.99f);
  ASSERT_TRUE(find_index_per(-1.0f, t, i));
  ASSERT_TRUE(find_index_per(0.01f, t, i));
}

TEST(CoeffsTest, Rejections) {
  testutil::temp_dir d;
  std::string many = head + stage1;
  for (int k = 0; k < 121; ++k) many += row(k == 0 ? "0" : std::to_string(k), 1);
  const std::string p_many = d.file("many.txt", many);
  const std::string p_nopga = d.file("nopga.txt", head + stage1 + row("0.1", 1) + row("1", 2));
  const std::string p_bad = d.file("bad.txt", head + stage1 + row("0", 1) + "0.2 1 2 x3\n");
  const std::string p_short = d.file("short.txt", head + "0 1 2\n");
  const std::string p_dir = (d.path / "adir").string();
  std::filesystem::create_directory(p_dir);
  struct { std::string path, message; } cases[] = {
      {p_many, p_many + ", line 125: more than 120 coefficient rows (the most the tables hold)"},
      {p_nopga, p_nopga + ", line 7: the file ends with no coefficient row of period 0 (peak ground "
                          "acceleration), which every prediction needs as its reference set"},
      {p_bad, p_bad + ", line 6: expected a number, found \"x3\""},
      {p_short, p_short + ", line 5: unexpected end of file, expected a number"},
      {p_dir, p_dir + ", line 1: cannot read file: Is a directory"},
  };
  for (const auto& c : cases) {
    static gmpe_coeffs t;
    testing::internal::CaptureStdout();
    try {
      read_gmpe_coeffs(c.path, t);
      ADD_FAILURE() << "no stop for " << c.path;
    } catch (const run_stopped& e) {
      EXPECT_EQ(e.status(), exit_input);
      EXPECT_EQ(e.message_line(), " input error: " + c.message);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the loader writes nothing";
  }
  // The programs' check before they load: a message, then the stop.
  const std::string missing = (d.path / "missing.txt").string();
  testing::internal::CaptureStdout();
  try {
    coeff_file_check(missing);
    ADD_FAILURE() << "no stop";
  } catch (const run_stopped& e) {
    EXPECT_EQ(e.status(), exit_stop);
    EXPECT_EQ(e.message_line(), " QUITTING!!!!");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ******* COEFF FILE " + missing + " DOES NOT EXIST ******* \n");
}

TEST(Coeffs, PreparedStagesGiveTheSameBits) {
  // casetab prepares the row constants once and the period terms per line;
  // the sweeps also prepare the low-shaking site term, the reference motion
  // and the distance terms once.  The results must be those of kv_gm_sub4y
  // (through kv_gm_row) to the bit.
  static gmpe_coeffs t;
  read_gmpe_coeffs(GMPE_EXAMPLES_DIR "/coeffs.txt", t);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> mag(3.0f, 8.5f), dist(0.0f, 400.0f), vel(100.0f, 1500.0f);
  for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) {
    for (char code : {'U', 'S', 'N', 'R'}) {
      const float v30 = vel(rng), per = t.per_gmpe[row];
      const char letter[1] = {code};
      const float sigt = row_sigt(t, row, mechanism_index(letter));
      EXPECT_EQ(sigt, code == 'U' ? t.sigt_gmpe_u[row] : t.sigt_gmpe_m[row]);
      period_constants pc;
      kv_gm_row_constants(t, row, pc);
      period_terms pt;
      kv_gm_period_terms(pc, v30, sigt, pt);
      period_terms low = pt;
      kv_gm_period_low_shaking(low);
      int below_a1 = 0;
      for (int k = 0; k < 200; ++k) {
        const float m = mag(rng), rjb = dist(rng);
        char a[1] = {code}, b[1] = {code}, c[1] = {code};
        gm_outputs whole, line, swept;
        kv_gm_row(t, row, per, m, rjb, a, v30, sigt, whole);
        kv_gm_row_scenario(t, row, pt, m, rjb, b, line);
        reference_motion rm;
        kv_gm_row_reference(t, m, rjb, c, rm);
        distance_terms dt;
        kv_gm_row_distance(t, row, rjb, dt);
        kv_gm_row_at_distance(t, row, low, rm, dt, m, swept);
        below_a1 += rm.pga4nl <= low.a1;
        const std::string where = "row " + std::to_string(row) + " m " + std::to_string(m) + " rjb " +
                                  std::to_string(rjb);
        ASSERT_EQ(std::memcmp(&whole, &line, sizeof whole), 0) << where;
        ASSERT_EQ(std::memcmp(&whole, &swept, sizeof whole), 0) << where;
      }
      // Both sides of a1 are met, so the prepared low-shaking term is exercised.
      EXPECT_GT(below_a1, 10);
      EXPECT_LT(below_a1, 190);
    }
  }
}

TEST(Coeffs, PeriodLookUpAcrossManyRows) {
  // 21 rows: the first match wins wherever it falls among them.
  std::string content = head + stage1 + row("0", 0);
  const char* pers[] = {"1", "2", "3", "4", "5", "6", "7", "8", "3", "9", "10", "11", "12", "13", "14", "15",
                        "8", "16", "17", "18"};
  // pers[j] becomes row j + 2, after the period-0 row. Period 3 therefore stands in rows 4 and 10,
  // and period 8 in rows 9 and 18; the cases expect 4 and 9.
  for (const char* p : pers) content += row(p, 1);
  const auto t = load(content);
  ASSERT_EQ(t.nper_gmpe, 21);
  struct { float per; std::int32_t row; } cases[] = {
      {0.0f, 1}, {1.0f, 2}, {7.0f, 8}, {8.0f, 9}, {3.0f, 4}, {9.0f, 11}, {15.0f, 17}, {16.0f, 19}, {18.0f, 21}};
  for (auto c : cases) {
    std::int32_t i = -1;
    ASSERT_TRUE(find_index_per(c.per, t, i)) << c.per;
    EXPECT_EQ(i, c.row) << c.per;
  }
  std::int32_t i;
  EXPECT_FALSE(find_index_per(19.0f, t, i));
  EXPECT_FALSE(find_index_per(-0.5f, t, i));
}
