// Text fields, the unit table and the comment convention.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/text.h"
#include "common/units.h"
#include "test_util.h"

using namespace gmpe;

namespace {

// The copy goes by the span's length, not a terminator, so trailing blanks of a fixed-width field
// stay in the string and take part in comparisons.
std::string str(std::span<const char> f) { return std::string(f.data(), f.size()); }

// Open content on a fresh unit; the unit is closed by the caller.
std::int32_t open_text(const testutil::temp_dir& d, const std::string& content) {
  std::int32_t nu;
  get_lun(nu);
  // The unit number is part of the file name, so two units open at once from the same directory
  // never share a file.
  unit_open_read(nu, d.file("in" + std::to_string(nu) + ".txt", content));
  return nu;
}

// Returns a copy, so the text does not depend on the unit's storage after later reads. End of file
// becomes "<eof>", which keeps it apart from an empty line, returned as "".
std::string next_line(std::int32_t nu) {
  std::string_view line;
  return unit_read_line(nu, line) ? std::string(line) : std::string("<eof>");
}

}  // namespace

// Each case gives a field, the same field shifted left and refilled with blanks, and the length
// without outer blanks. Inner blanks count: "  ab c  " becomes "ab c" plus four blanks, with n =
// 4.
TEST(TrimC, CasesOfTheFieldRules) {
  struct { std::string in, out; std::int32_t n; } cases[] = {
      {"  ab c  ", "ab c    ", 4},
      {"        ", "        ", 0},
      {"abc     ", "abc     ", 3},
      {"     abc", "abc     ", 3},
      {"\tab    ", "\tab    ", 3},  // a tab is not blank
      {" x", "x ", 1}};
  for (const auto& c : cases) {
    std::string f = c.in;
    // Starting from -1 shows that n is really set, even where the expected length is 0.
    std::int32_t n = -1;
    trim_c(std::span(f.data(), f.size()), n);
    EXPECT_EQ(f, c.out);
    EXPECT_EQ(n, c.n);
  }
  std::int32_t n = -1;
  // An empty span has no characters to look at, yet n must still be set to 0.
  trim_c(std::span<char>(), n);
  EXPECT_EQ(n, 0);
}

TEST(TrimC, OverlappingCopyOnALongField) {
  // The text sits at positions 50 to 149 and moves to 0 to 99, so source and target share 50 to
  // 99. A copy that did not allow for overlap could overwrite letters before moving them. The
  // blanks left at the end are 160 - 100 = 60.
  std::string f = std::string(50, ' ') + std::string(100, 'q') + std::string(10, ' ');
  std::int32_t n;
  trim_c(std::span(f.data(), f.size()), n);
  EXPECT_EQ(n, 100);
  EXPECT_EQ(f, std::string(100, 'q') + std::string(60, ' '));
}

TEST(Upstr, OnlyLettersAToZ) {
  // The byte \xe9 lies outside ASCII and is negative where char is signed; it must come through
  // unchanged. The brace after it also ends the hex escape, which would otherwise take in any
  // following hex digits.
  std::string f = "sToP 1!a-z\xe9{}";
  upstr(std::span(f.data(), f.size()));
  EXPECT_EQ(f, "STOP 1!A-Z\xe9{}");
}

TEST(GetLun, HighestFreeFirst) {
  testutil::temp_dir d;
  std::int32_t a, b, c;
  get_lun(a);
  EXPECT_EQ(a, 99);
  unit_open_read(a, d.file("a", ""));
  get_lun(b);
  EXPECT_EQ(b, 98);
  unit_open_read(b, d.file("b", ""));
  get_lun(c);
  EXPECT_EQ(c, 97);
  unit_close(a);
  // Unit 98 is still open here, so 99 is handed out again because it is the highest free number,
  // not because the numbers count down in turn.
  get_lun(c);
  EXPECT_EQ(c, 99);
  unit_close(b);
}

TEST(Units, LineEndsAndLineNumbers) {
  testutil::temp_dir d;
  // One file mixes CR LF, bare LF, an empty line and a last line without an end; neither CR nor LF
  // may show up in the text handed out.
  const std::int32_t nu = open_text(d, "one\r\ntwo\n\nlast\r\nno end");
  EXPECT_EQ(next_line(nu), "one");
  EXPECT_EQ(next_line(nu), "two");
  EXPECT_EQ(unit_line(nu), 2);
  EXPECT_EQ(next_line(nu), "");
  EXPECT_EQ(next_line(nu), "last");
  // Stepping back undoes one read: the count goes from 4 to 3 and the next read gives "last"
  // again.
  unit_back(nu);
  EXPECT_EQ(unit_line(nu), 3);
  EXPECT_EQ(next_line(nu), "last");
  EXPECT_EQ(next_line(nu), "no end");
  EXPECT_EQ(next_line(nu), "<eof>");
  // Reading again at the end of the file is allowed and gives the same answer.
  EXPECT_EQ(next_line(nu), "<eof>");
  unit_close(nu);
}

TEST(Units, LinesAcrossTheReadBufferWithStepsBack) {
  // Enough lines of varied length that many straddle the unit's read buffer
  // (64 KiB) at some point; every seventh line is read twice through a step
  // back, and CR LF ends come and go.
  testutil::temp_dir d;
  std::vector<std::string> lines;
  std::string content;
  for (int i = 0; content.size() < 600 * 1024; ++i) {
    // The leading number makes each line unique, so a line lost or repeated at a buffer edge shows
    // up at once. The tail has 0 to 300 letters: for i = 10 it is 370 % 301 = 69 times 'k'.
    std::string l = std::to_string(i) + std::string(static_cast<std::size_t>(i * 37 % 301), 'a' + i % 26);
    lines.push_back(l);
    content += l + (i % 3 == 0 ? "\r\n" : "\n");
  }
  const std::int32_t nu = open_text(d, content);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(next_line(nu), lines[i]) << "line " << i + 1;
    if (i % 7 == 0) {
      unit_back(nu);
      ASSERT_EQ(next_line(nu), lines[i]) << "line " << i + 1 << " again";
    }
    // A line read twice through a step back must leave the same count as a line read once, or line
    // numbers in later messages would drift.
    ASSERT_EQ(unit_line(nu), static_cast<std::int32_t>(i + 1));
  }
  EXPECT_EQ(next_line(nu), "<eof>");
  unit_close(nu);
}

TEST(Units, VeryLongLineAndNulBytes) {
  testutil::temp_dir d;
  // 3 MiB is far more than the 64 KiB read buffer but below the 4 MiB line bound, so the line must
  // be gathered over many reads.
  std::string big(3 * 1024 * 1024, 'x');
  big[5] = '\0';
  const std::int32_t nu = open_text(d, big + "\nafter\n");
  std::string_view line;
  ASSERT_TRUE(unit_read_line(nu, line));
  EXPECT_EQ(line.size(), big.size());
  // A NUL is data like any other byte; code that treated the line as a C string would end it after
  // five characters.
  EXPECT_EQ(line[5], '\0');
  EXPECT_EQ(next_line(nu), "after");
  unit_close(nu);
}

TEST(UnitsTest, ALineLongerThanTheBoundIsAnInputError) {
  testutil::temp_dir d;
  const std::string most(unit_max_line, 'x');
  // At the bound exactly, with or without a line end, the line is read whole.
  for (const std::string& content : {"a\n" + most + "\nb\n", "a\n" + most}) {
    const std::int32_t nu = open_text(d, content);
    EXPECT_EQ(next_line(nu), "a");
    EXPECT_EQ(next_line(nu).size(), most.size());
    unit_close(nu);
  }
  // One byte more (with a line end, without one, or the CR of a CR LF) is refused.
  const std::string p = d.file("long.txt", "a\n" + most + "x\nb\n");
  const std::string q = d.file("unended.txt", "a\n" + most + "x");
  // The CR counts towards the length here: the bound's 4194304 bytes plus the CR make 4194305,
  // although the text without its line end would just fit.
  const std::string r = d.file("crlf.txt", "a\n" + most + "\r\n");
  for (const std::string& f : {p, q, r}) {
    EXPECT_STOP(
        {
          std::int32_t nu;
          get_lun(nu);
          unit_open_read(nu, f);
          std::string_view line;
          while (unit_read_line(nu, line)) {
          }
        },
        2, "^ input error: " + f + ", line 2: the line is longer than 4194304 bytes\n$");
  }
}

TEST(Units, WriteIsBufferedAndClosedWhole) {
  testutil::temp_dir d;
  std::int32_t nu;
  get_lun(nu);
  const std::string p = (d.path / "out.txt").string();
  unit_open_write(nu, p);
  std::string expected;
  // The lines add up to 208890 bytes, more than the unit's buffer holds, so the result depends
  // both on writes made along the way and on the remainder written at closing.
  for (int i = 0; i < 20000; ++i) {
    const std::string l = "line " + std::to_string(i) + "\n";
    unit_write(nu, l);
    expected += l;
  }
  unit_close(nu);
  EXPECT_EQ(testutil::slurp(p), expected);
}

TEST(Units, AnExistingFileIsEmptiedWhenOpened) {
  testutil::temp_dir d;
  const std::string big(200 * 1024, 'o');
  struct { std::string old; bool exists; std::string written; } cases[] = {
      {big, true, "new heading\n" + std::string(70 * 1024, 'n')},  // shorter than before, in two writes
      {"old\n", true, "new heading\n" + big + big},              // longer
      {"same-length\n", true, "new-lengthx\n"},
      {big, true, ""},                                             // nothing written
      {"", false, "created\n"},
  };
  for (const auto& c : cases) {
    const std::string p = (d.path / "r.out").string();
    // The file of the previous case is removed first, so that the case with exists = false really
    // creates one.
    std::filesystem::remove(p);
    if (c.exists) d.file("r.out", c.old);
    unit_open_write(99, p);
    // Nothing of the old contents is left past what is written, at any moment.
    EXPECT_EQ(std::filesystem::file_size(p), 0u);
    // The heading "new heading\n" is 12 bytes, so the split falls right after it. A shorter text
    // such as "created\n" goes out whole in the first write, and the second write is empty.
    const std::size_t half = c.written.size() < 12 ? c.written.size() : 12;
    unit_write(99, c.written.substr(0, half));
    unit_write(99, c.written.substr(half));
    unit_close(99);
    EXPECT_EQ(testutil::slurp(p), c.written) << c.old.size() << " -> " << c.written.size();
  }
  // A device is written as it is.
  unit_open_write(99, "/dev/null");
  unit_write(99, "discarded\n");
  unit_close(99);
}

TEST(Units, AKeptFileIsEmptiedOnlyWhenAsked) {
  testutil::temp_dir d;
  const std::string p = d.file("debug.out", "old contents\n");
  unit_open_write(99, p, write_as::kept);
  EXPECT_EQ(testutil::slurp(p), "old contents\n");
  // The path with "/./" differs as text but leads to the same file, so the comparison must go by
  // the file's identity and not by its name.
  EXPECT_TRUE(same_file(unit_file_id(99), file_id_of((d.path / "." / "debug.out").string())));
  // With write_as::kept, opening leaves the old text in place; it goes only here, before the first
  // write.
  unit_empty(99);
  unit_write(99, "new\n");
  unit_close(99);
  EXPECT_EQ(testutil::slurp(p), "new\n");
  EXPECT_FALSE(file_id_of((d.path / "missing").string()).known);
  // Two unknown identities do not match, so two missing files are never taken for one and the
  // same.
  EXPECT_FALSE(same_file(file_id{}, file_id{}));
}

TEST(UnitsTest, AStopKeepsWhatWasWritten) {
  testutil::temp_dir d;
  // The old contents are longer than what is written to either file, so any old tail left behind
  // would make the comparisons below fail.
  const std::string p = d.file("r.out", std::string(100 * 1024, 'o'));
  const std::string q = d.file("s.out", std::string(100 * 1024, 'o'));
  EXPECT_STOP(
      {
        unit_open_write(98, q);
        unit_write(98, std::string(80 * 1024, 'b'));  // past the buffer: already in the file
        unit_open_write(99, p);
        unit_write(99, "heading only\n");  // still in the buffer
        stop_run(" stopped", exit_stop);
      },
      exit_stop, "^ stopped\n$");
  // These bytes were still in the buffer when the run stopped, so stopping has to write out open
  // units before the process ends.
  EXPECT_EQ(testutil::slurp(p), "heading only\n");
  EXPECT_EQ(testutil::slurp(q), std::string(80 * 1024, 'b'));
}

TEST(UnitsTest, AFileLockedByAnotherRunIsLeftAsItIs) {
  testutil::temp_dir d;
  const std::string p = d.file("r.out", "another run's lines\n");
  const int fd = ::open(p.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file description, so the unit's own open of the same path
  // meets it as a foreign lock. Closing the descriptor below releases it.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_STOP(
      {
        unit_open_write(99, p);
      },
      exit_io, "^ error: cannot write " + p + ": another run is writing it\n$");
  // The old lines survive only if the lock is tried before the file is emptied; truncating while
  // opening would destroy the other run's output.
  EXPECT_EQ(testutil::slurp(p), "another run's lines\n");
  ::close(fd);
  // Once the other run has closed it, the file is written as any other.
  unit_open_write(99, p);
  unit_write(99, "mine\n");
  unit_close(99);
  EXPECT_EQ(testutil::slurp(p), "mine\n");
}

TEST(Skipcmnt, CasesOfTheCommentConvention) {
  testutil::temp_dir d;
  // For each content: the number of lines taken as comments, the line the next read must give, and
  // the text of the first table entry. The first line is taken whatever it holds; after it, a line
  // belongs to the group only if its first nonblank character is '!' or '|'. A tab is not a blank,
  // so "\t! tab first" ends the group.
  struct { std::string content; std::int32_t n; std::string next; std::string first; } cases[] = {
      {"", 0, "<eof>", ""},
      {"data 1\ndata 2\n", 1, "data 2", "data 1"},
      {"! title\n\n3\n", 1, "", "! title"},
      {"title\n   ! indented\n| bar\n  7\n", 3, "  7", "title"},
      {"title\n\t! tab first\n", 1, "\t! tab first", "title"},
      {"  ! only comments\n!x\n", 2, "<eof>", "! only comments"},
  };
  for (const auto& c : cases) {
    const std::int32_t nu = open_text(d, c.content);
    std::array<comment_line, comment_entries> table;
    std::int32_t n = -1;
    skipcmnt(nu, table, n);
    EXPECT_EQ(n, c.n) << c.content;
    // The line that ends the group has to be looked at to be judged, but it must still be there
    // for the caller's next read.
    EXPECT_EQ(next_line(nu), c.next) << c.content;
    if (n > 0) {
      std::string expected = c.first;
      // Table entries are 79 characters wide and filled with blanks, so the expected text is
      // padded likewise.
      expected.resize(79, ' ');
      EXPECT_EQ(str(table[0]), expected);
    }
    unit_close(nu);
  }
}

TEST(Skipcmnt, LongLinesAndLongGroups) {
  testutil::temp_dir d;
  // A comment longer than 79 is stored cut; a line is judged by its first 80
  // characters only, so a '!' after 80 blanks is not a comment.
  std::string long_comment(101, 'c');
  long_comment[0] = '!';
  std::string late_bang(80, ' ');
  late_bang.append("! not a comment");
  std::string content = "first\n" + long_comment + "\n";
  for (int i = 0; i < 250; ++i) content += "! c" + std::to_string(i) + "\n";
  content += late_bang + "\n";
  const std::int32_t nu = open_text(d, content);
  std::array<comment_line, comment_entries> table;
  std::int32_t n;
  skipcmnt(nu, table, n);
  // 1 first line + 1 long comment + 250 short ones = 252. A caller must therefore not use n as an
  // index bound for the table without limiting it to the table's size.
  EXPECT_EQ(n, 252);  // counted past the table's 200 entries
  EXPECT_EQ(str(table[1]), long_comment.substr(0, 79));
  // Entries 0 and 1 hold the first line and the long comment, so entry k holds "! c" followed by k
  // - 2; the last one, 199, holds "! c197".
  EXPECT_EQ(str(table[199]).substr(0, 6), "! c197");
  EXPECT_EQ(next_line(nu), late_bang);  // handed out whole and unchanged
  unit_close(nu);
}

TEST(Skip, ReadsAndDiscards) {
  testutil::temp_dir d;
  const std::int32_t nu = open_text(d, "a\nb\nc\n");
  skip(nu, 0);
  // Zero and negative counts read nothing, so the next line is still the first.
  skip(nu, -2);
  EXPECT_EQ(next_line(nu), "a");
  skip(nu, 1);
  EXPECT_EQ(next_line(nu), "c");
  unit_close(nu);
}

TEST(SkipTest, EndOfFileIsAnInputError) {
  testutil::temp_dir d;
  const std::string p = d.file("short.txt", "a\n");
  EXPECT_STOP(
      {
        std::int32_t nu;
        get_lun(nu);
        unit_open_read(nu, p);
        skip(nu, 2);
      },
      2, "^ input error: " + p + ", line 2: unexpected end of file\n$");
}

TEST(UnitsTest, OpenFailuresNameTheFile) {
  testutil::temp_dir d;
  const std::string missing = (d.path / "missing.txt").string();
  EXPECT_STOP(
      {
        unit_open_read(99, missing);
      },
      2, "^ input error: " + missing + ": cannot open file: No such file or directory\n$");
  const std::string bad = (d.path / "no-dir" / "x.out").string();
  // A failure on the output side ends with status 3, where a file that cannot be read ends with 2
  // as an input error.
  EXPECT_STOP(
      {
        unit_open_write(99, bad);
      },
      3, "^ error: cannot create " + bad + ": No such file or directory\n$");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(UnitsTest, FullDiskIsReportedNotLost) {
  // Writes to /dev/full fail with "No space left on device", which gives a full disk without
  // filling one.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The short text fits in the buffer, so the failure first appears when closing writes it out; a
  // close that ignored the result would lose it silently.
  EXPECT_STOP(
      {
        unit_open_write(99, "/dev/full");
        unit_write(99, "some result\n");
        unit_close(99);
      },
      3, "^ error: cannot write /dev/full: No space left on device\n$");
  // A large piece (a whole result file of a sweep) is written past the buffer.
  EXPECT_STOP(
      {
        unit_open_write(99, "/dev/full");
        unit_write(99, "heading\n");
        unit_write(99, std::string(300 * 1024, 'x'));
        unit_close(99);
      },
      3, "^ error: cannot write /dev/full: No space left on device\n$");
}

// What the system has taken of a file, against what was handed to the unit:
// what the console of casetab waits for.
TEST(UnitsTest, TheBytesThatReachedTheFileAreCounted) {
  testutil::temp_dir d;
  const std::string p = (d.path / "out.txt").string();
  unit_open_write(99, p);
  // The unit_try_ calls report failure by returning false, where the plain calls stop the run.
  ASSERT_TRUE(unit_try_write(99, "0123456789"));
  EXPECT_EQ(unit_bytes_given(99), 10u);
  EXPECT_EQ(unit_bytes_written(99), 0u);  // buffered
  ASSERT_TRUE(unit_try_flush(99));
  EXPECT_EQ(unit_bytes_written(99), 10u);
  EXPECT_EQ(testutil::slurp(p), "0123456789");
  ASSERT_TRUE(unit_try_write(99, std::string(100 * 1024, 'x')));  // past the buffer: at once
  EXPECT_EQ(unit_bytes_given(99), 10u + 100 * 1024);
  EXPECT_EQ(unit_bytes_written(99), 10u + 100 * 1024);
  unit_close(99);

  if (std::filesystem::exists("/dev/full")) {
    unit_open_write(99, "/dev/full");
    EXPECT_TRUE(unit_try_write(99, "abc"));
    EXPECT_FALSE(unit_try_flush(99));
    EXPECT_FALSE(unit_try_flush(99));  // and so it stays
    EXPECT_FALSE(unit_try_write(99, "d"));
    // The "d" offered after the failure is refused and not counted, so the total stays at the 3
    // bytes of "abc".
    EXPECT_EQ(unit_bytes_given(99), 3u);
    EXPECT_EQ(unit_bytes_written(99), 0u);
    // An ordinary close would stop the run over the bytes that could not be written.
    unit_close_quietly(99);
  }

  // A write cut short by a file-size limit counts the bytes it wrote.
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 4096) GTEST_SKIP() << "file-size limit below 4 KiB";
  // By default SIGXFSZ ends the process. With it ignored, a write that crosses the limit returns a
  // short count, and one that starts at the limit fails with an error.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit low = saved;
  low.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  unit_open_write(99, p);
  // The limit holds for the whole process, so results are kept in variables and checked only after
  // the limit and the signal handler are restored; a check that returned early would leave both
  // changed for later tests.
  const bool wrote_small = unit_try_write(99, std::string(600, 'a'));
  const bool flushed_small = unit_try_flush(99);
  const bool wrote_big = unit_try_write(99, std::string(70 * 1024, 'b'));
  const std::uint64_t given = unit_bytes_given(99), written = unit_bytes_written(99);
  unit_close_quietly(99);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(wrote_small);
  EXPECT_TRUE(flushed_small);
  EXPECT_FALSE(wrote_big);
  // The large piece counts as given in full although most of it was refused, because the failure
  // came while writing it. Only 1000 bytes reached the file: the 600 flushed first and 400 of the
  // large piece.
  EXPECT_EQ(given, 600u + 70 * 1024);
  EXPECT_EQ(written, 1000u);
  EXPECT_EQ(testutil::slurp(p), std::string(600, 'a') + std::string(400, 'b'));
}

TEST(UnitsTest, NamesWithNulAreRefused) {
  testutil::temp_dir d;
  const std::string base = (d.path / "r.out").string();
  std::string with_nul = base;
  // The NUL is appended as a single character, since a literal with a NUL inside would be cut
  // there when appended.
  with_nul += '\0';
  with_nul += "junk";
  EXPECT_STOP(
      {
        unit_open_write(99, with_nul);
      },
      3, "the name holds a NUL byte\n$");
  EXPECT_STOP(
      {
        unit_open_read(99, with_nul);
      },
      2, "cannot open file: the name holds a NUL byte\n$");
  // The system's open reads a name only up to the NUL, so an unchecked name would have created
  // r.out; its absence shows that the name was refused before any open.
  EXPECT_FALSE(std::filesystem::exists(base));
}
