// Reading INI files through QVINI: the file syntax as tables of values and
// lines (indicators, skipped lines, escapes, tags with spaces, first
// occurrences, directives, line ends), and the delivery rules for buffers.
#include <gtest/gtest.h>

#include "ini_test_support.h"

namespace druv::config::ini::test {
namespace {

// Runs complete requests against small files written to a temporary directory: open, look up a
// value or walk the lines, then close. The value and line tables use the same file syntax but
// expect different results, because a value is cut out of the raw line while a returned line has
// its escapes resolved. Statuses are compared as numbers, where 0 is done, 1 is not found and 2 is
// no more lines. Later tests cover what happens to the caller's buffer, large files, missing
// files, and the IniReader class, which offers the same requests with typed results.
struct ValueCase {
  const char* label;
  std::string file;
  std::string section;
  std::string tag;
  // Goes into name_compare: with 0 the names match in any letter case, with 1 only as written in
  // the file.
  std::uint8_t exact;
  std::uint16_t status;
  std::string value;
};

class IniRead : public IniTest {};

TEST_F(IniRead, ValuesTable) {
  // In "tag indicator" the line [M] is no header, because only "<" opens one, so Y still belongs
  // to N. In "both directives" the close character first becomes the ";" and then follows the
  // comment character to "#", so "<S]#x" names the section "S]". A COMMENT-INDICATOR in the first
  // line of a section holds for that section only: "1;2#c" gives "1;2" in S but "1" in T. Only the
  // first section of a name, and the first tag in it, can be found.
  const ValueCase cases[] = {
      {"value with comment", "[A]\nX=1 ; note\n", "A", "X", 0, 0, "1 "},
      {"lower case request", "[A]\nX=1 ; note\n", "a", "x", 0, 0, "1 "},
      {"lower case exact", "[A]\nX=1 ; note\n", "a", "x", 1, 1, ""},
      {"exact as written", "[Aa]\nxY=2\n", "Aa", "xY", 1, 0, "2"},
      {"indented header", "   [S]   \nK=v\n", "S", "K", 0, 0, "v"},
      {"tag with space", "[S]\nX =1\n", "S", "X", 0, 1, ""},
      {"tag with space found", "[S]\nX =1\n", "S", "X ", 0, 0, "1"},
      {"indented tag", "[S]\n  X=1\n", "S", "X", 0, 0, "1"},
      {"escaped comment in value", "[S]\nK=a\\;b\n", "S", "K", 0, 0, "a\\"},
      {"empty value", "[S]\nX=\n", "S", "X", 0, 0, ""},
      {"last line without lf", "[S]\nY=2\nX=1", "S", "X", 0, 1, ""},
      {"line before lf kept", "[S]\nY=2\nX=1", "S", "Y", 0, 0, "2"},
      {"crlf", "[S]\r\nX=1\r\n", "S", "X", 0, 0, "1"},
      {"0x1a ends the file", "[S]\nA=1\n\x1aX=2\n", "S", "X", 0, 1, ""},
      {"before 0x1a", "[S]\nA=1\n\x1aX=2\n", "S", "A", 0, 0, "1"},
      {"first section wins", "[S]\nX=1\n[S]\nX=2\nY=3\n", "S", "X", 0, 0, "1"},
      {"second occurrence unseen", "[S]\nX=1\n[S]\nY=3\n", "S", "Y", 0, 1, ""},
      {"first tag wins", "[S]\nX=1\nX=2\n", "S", "X", 0, 0, "1"},
      {"before first header", "X=0\n[S]\nY=1\n", "S", "X", 0, 1, ""},
      {"comment line skipped", "[S]\n;X=1\nX=2\n", "S", "X", 0, 0, "2"},
      {"comment before equals", "[S]\nX;=1\n", "S", "X", 0, 1, ""},
      {"section name spaces", "[ a b ]\nX=1\n", " A B ", "X", 0, 0, "1"},
      {"escaped close", "[a\\]b]\nX=1\n", "A]B", "X", 0, 0, "1"},
      {"text after close", "[S] trailing\nX=1\n", "S", "X", 0, 0, "1"},
      {"tag indicator", "TAG-INDICATOR: < >\n<N>\nX=1\n[M]\nY=2\n", "N", "Y", 0, 0, "2"},
      {"tag indicator old form", "TAG-INDICATOR: < >\n<N>\nX=1\n[M]\nY=2\n", "M", "Y", 0, 1, ""},
      {"comment indicator", "COMMENT-INDICATOR: #\n[S]\nX=1;2 # c\n", "S", "X", 0, 0, "1;2 "},
      {"comment indicator skips", "COMMENT-INDICATOR: #\n[S]\n#X=1\nX=2\n", "S", "X", 0, 0, "2"},
      {"both directives", "TAG-INDICATOR: <\nCOMMENT-INDICATOR: #\n<S]#x\nX=1\n", "S]", "X", 0, 0,
       "1"},
      {"section comment", "[S]\nCOMMENT-INDICATOR: #\nX=1;2#c\n[T]\nY=1;2#c\n", "S", "X", 0, 0,
       "1;2"},
      {"section comment ends", "[S]\nCOMMENT-INDICATOR: #\nX=1;2#c\n[T]\nY=1;2#c\n", "T", "Y", 0, 0,
       "1"},
      {"skipped lines before directive", "\n; x\nTAG-INDICATOR: { }\n{S}\nX=1\n", "S", "X", 0, 0,
       "1"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.write("v.ini", c.file);
    Ini ini;
    ASSERT_EQ(ini.open(path), 0) << c.label;
    // The comparison is chosen for the request, after the file is loaded, so loading must have
    // kept the names as they were spelled.
    ini.block.name_compare = c.exact;
    std::string value;
    EXPECT_EQ(ini.value(c.section, c.tag, value), c.status) << c.label;
    EXPECT_EQ(value, c.value) << c.label;
    EXPECT_EQ(ini.close(), 0) << c.label;
  }
}

struct LinesCase {
  const char* label;
  std::string file;
  std::string section;
  std::vector<std::string> lines;
};

TEST_F(IniRead, LinesTable) {
  // Blank lines and comment lines are left out, yet "\;text" comes back as an empty line: it
  // starts with a backslash, so it is not skipped, and its text is cut at the ";" afterwards. A
  // COMMENT-INDICATOR line takes effect and disappears only as the first line of the section;
  // further down it is an ordinary line.
  const LinesCase cases[] = {
      {"escapes", "[S]\n\\[x]\n\\;text\nK=a\\;b\n", "S", {"[x]", "", "K=a;b"}},
      {"comments cut, spaces kept",
       "[S]\n  X=1 ; c\n\n   \n; whole\nplain\n",
       "S",
       {"  X=1 ", "plain"}},
      {"up to the next header", "[S]\nA\n[T]\nB\n", "S", {"A"}},
      {"never before the first header", "top\n[S]\nA\n", "S", {"A"}},
      {"tag indicator lines", "TAG-INDICATOR: < >\n<S>\n[x]\nA\n<T>\n", "S", {"[x]", "A"}},
      {"comment indicator", "COMMENT-INDICATOR: #\n[S]\n;a#b\n#c\n", "S", {";a"}},
      {"section comment directive", "[S]\nCOMMENT-INDICATOR: #\n;a#b\n", "S", {";a"}},
      {"directive line not returned", "[S]\nCOMMENT-INDICATOR: #\nA\n", "S", {"A"}},
      {"directive only in the first line",
       "[S]\nA\nCOMMENT-INDICATOR: #\n",
       "S",
       {"A", "COMMENT-INDICATOR: #"}},
      {"long line cut", "[S]\n" + std::string(300, 'z') + "\n", "S", {std::string(256, 'z')}},
  };
  for (const auto& c : cases) {
    // Each row writes the same file name again, which depends on the previous row having closed
    // its handle.
    const std::string path = dir.write("l.ini", c.file);
    Ini ini;
    ASSERT_EQ(ini.open(path), 0) << c.label;
    EXPECT_EQ(ini.lines(c.section), c.lines) << c.label;
    EXPECT_EQ(ini.close(), 0) << c.label;
  }
}

TEST_F(IniRead, LineDeliveryKeepsTheRestOfTheBuffer) {
  Ini ini;
  ASSERT_EQ(ini.open(dir.write("d.ini", "[S]\nabcdef\nxy\n")), 0);
  std::string text;
  // The third argument is the room for the text. The line has 6 characters and only 4 fit, but the
  // status is still 0.
  ASSERT_EQ(ini.first_line("S", text, 4), 0);
  EXPECT_EQ(text, "abcd");
  // The delivered length is reported, not the full length of the line, so a caller cannot see from
  // it that text was cut.
  EXPECT_EQ(ini.block.text_length, 4);
  EXPECT_EQ(ini.block.file_count, 1);
  // The part that did not fit is dropped: the next call gives the next line, not "ef".
  ASSERT_EQ(ini.next_line(text, 8), 0);
  EXPECT_EQ(text, "xy");
  // Bytes behind the delivered text keep the filler they had before the call; they are not padded
  // with spaces.
  EXPECT_EQ(ini.last_buffer, "xy######");
  EXPECT_EQ(ini.next_line(text), 2);
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniRead, ValueDeliveryCutsAtTheBuffer) {
  Ini ini;
  ASSERT_EQ(ini.open(dir.write("d.ini", "[S]\nK=abcdef\n")), 0);
  std::string value;
  // A value is cut in the same way and also answers 0, and the second lookup with more room gets
  // it complete.
  ASSERT_EQ(ini.value("S", "K", value, 3), 0);
  EXPECT_EQ(value, "abc");
  ASSERT_EQ(ini.value("S", "K", value, 10), 0);
  EXPECT_EQ(ini.last_buffer, "abcdef####");
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniRead, EmptySectionHasNoFirstLine) {
  Ini ini;
  ASSERT_EQ(ini.open(dir.write("e.ini", "[E]\n; only a comment\n\n[F]\nx\n")), 0);
  std::string text;
  // A section without usable lines and a section that does not exist give the same status.
  EXPECT_EQ(ini.first_line("E", text), 1);
  EXPECT_EQ(ini.first_line("NONE", text), 1);
  // After a failed first_line there is no position to go on from, which counts as the end.
  EXPECT_EQ(ini.next_line(text), 2);
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniRead, ManySectionsAndTagsCrossStorePages) {
  // Enough records for both stores to span several 1024-byte pages.
  std::string file;
  // The section names alone take 3490 bytes (10 of 16, 90 of 17 and 100 of 18 characters), more
  // than three pages. As there are fewer than ten tags per section, s * 10 + t is different for
  // each pair; section 7 with tag 2 holds "v72".
  for (int s = 0; s < 200; ++s) {
    file += "[Section-number-" + std::to_string(s) + "]\n";
    for (int t = 0; t < 5; ++t) {
      file += "Tag-name-" + std::to_string(t) + "=v" + std::to_string(s * 10 + t) + "\n";
    }
  }
  Ini ini;
  ASSERT_EQ(ini.open(dir.write("big.ini", file)), 0);
  // The steps take a sample from the whole range, up to section 196. The request spells the names
  // in other letter cases than the file does.
  for (int s = 0; s < 200; s += 7) {
    for (int t = 0; t < 5; t += 2) {
      std::string value;
      ASSERT_EQ(
          ini.value("section-number-" + std::to_string(s), "TAG-NAME-" + std::to_string(t), value),
          0);
      EXPECT_EQ(value, "v" + std::to_string(s * 10 + t));
    }
  }
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniRead, MissingFileGivesStatusOneAndNoHandle) {
  Ini ini;
  // A leftover value that a failed open must clear, so that the caller does not go on with an old
  // handle.
  ini.block.handle = 0x1234;
  EXPECT_EQ(ini.open(dir.path("absent.ini")), 1);
  EXPECT_EQ(ini.block.handle, 0u);
}

TEST_F(IniRead, NameWithoutDirectoryIsFoundUnderCobdir) {
  // The file is opened by its bare name below, so this works only while COBDIR points to the
  // fixture's directory.
  dir.write("only-here.ini", "[S]\nX=cobdir\n");
  Ini ini;
  ASSERT_EQ(ini.open("only-here.ini"), 0);
  std::string value;
  EXPECT_EQ(ini.value("S", "X", value), 0);
  EXPECT_EQ(value, "cobdir");
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniRead, TypedReaderAsTheRoutingAndStripeLayersUseIt) {
  const std::string path = dir.write("t.ini", "[XFH-DEFAULT]\nIDXDATBUF=8192\nline two\n");
  IniReader reader;
  ASSERT_EQ(reader.open(path), IniStatus::kDone);
  // 256 characters is also the length at which long lines are cut, so any returned line fits.
  std::array<char, 256> buffer;
  buffer.fill(' ');
  LineResult line = reader.first_line("XFH-DEFAULT", buffer);
  ASSERT_EQ(line.status, IniStatus::kDone);
  EXPECT_EQ(std::string_view(buffer.data(), line.length), "IDXDATBUF=8192");
  EXPECT_EQ(line.file_number, 1);
  // The same buffer is used again, so the text of the first line has to be checked before this
  // call.
  line = reader.next_line(buffer);
  ASSERT_EQ(line.status, IniStatus::kDone);
  EXPECT_EQ(std::string_view(buffer.data(), line.length), "line two");
  EXPECT_EQ(reader.next_line(buffer).status, IniStatus::kNoMore);
  buffer.fill(' ');
  // A value lookup works after the line walk has ended and finds the lower-case names.
  const ValueResult value = reader.value("xfh-default", "idxdatbuf", buffer);
  ASSERT_EQ(value.status, IniStatus::kDone);
  EXPECT_EQ(std::string_view(buffer.data(), value.length), "8192");
  // A missing tag gives kNotFound, which is distinct from the kNoMore that ends a walk.
  EXPECT_EQ(reader.value("XFH-DEFAULT", "NONE", buffer).status, IniStatus::kNotFound);
  EXPECT_EQ(reader.close(), IniStatus::kDone);
  EXPECT_FALSE(reader.is_open());
  IniReader missing;
  EXPECT_EQ(missing.open(dir.path("nothing.cfg")), IniStatus::kNotFound);
}

}  // namespace
}  // namespace druv::config::ini::test
