// The INI line syntax as tables: line splitting (LF, CR, 0x1A, the last line
// without LF, long lines), skipped lines, section headers and names with
// escapes, tag lines, the directives and the text returned for lines.
#include "ini/line_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace druv::config::ini {
namespace {

// Pins down the text rules of the INI syntax on strings in memory, without opening a file.
// Splitting is checked from two sides: for_each_line takes a whole buffer at once, while
// LineAssembler is fed one byte at a time and must give the same kind of lines with their offsets.
// The remaining tables call the functions that judge or transform a single line, passing either
// the comment character alone or a full Indicators value, whose order is open, close, comment.
// Each table row carries its own input and expected result, and the label or line is printed when
// a row fails.
struct SplitCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> lines;
  std::uint64_t end;
};

std::vector<std::string> split(const std::string& bytes, std::uint64_t& end) {
  std::vector<std::string> out;
  // The return value is the offset just past the last LF that ended a delivered line. For "a\nb"
  // it is 2, so the unfinished "b" is not counted, and for "abc" it is 0.
  end = for_each_line(std::span<const char>(bytes.data(), bytes.size()),
                      [&](const RawLine& line) { out.emplace_back(line.text()); });
  return out;
}

TEST(IniLineSplit, Table) {
  const std::string long_text(300, 'x');
  // Only the one CR directly before the LF is dropped, so "a\r\r\n" keeps its first CR. Text is
  // cut at 256 characters, but the offset still covers the whole line: 300 + 1 + 2 = 303. A 0x1A
  // in the middle of a line discards that line as well, which leaves the end at 2. The first 0x1A
  // literal is split in two because "\x1ab" would be read as one longer hex escape.
  const SplitCase cases[] = {
      {"lf", "a\nb\n", {"a", "b"}, 4},
      {"crlf", "a\r\nb\r\n", {"a", "b"}, 6},
      {"one cr only", "a\r\r\n", {"a\r"}, 4},
      {"cr alone is no end", "a\rb\n", {"a\rb"}, 4},
      {"last line without lf", "a\nb", {"a"}, 2},
      {"only text", "abc", {}, 0},
      {"empty lines", "\n\r\n", {"", ""}, 3},
      {"0x1a ends the file",
       "a\n\x1a"
       "b\n",
       {"a"},
       2},
      {"0x1a inside a line", "a\nb\x1a\n", {"a"}, 2},
      {"long line cut", long_text + "\n" + "z\n", {std::string(256, 'x'), "z"}, 303},
      {"cr after the cut", std::string(256, 'y') + "\r\n", {std::string(256, 'y')}, 258},
      {"257 with cr", std::string(257, 'y') + "\r\n", {std::string(256, 'y')}, 259},
  };
  for (const auto& c : cases) {
    std::uint64_t end = 0;
    EXPECT_EQ(split(c.bytes, end), c.lines) << c.label;
    EXPECT_EQ(end, c.end) << c.label;
  }
}

TEST(IniLineSplit, PositionsAndPieces) {
  // Fed in pieces of one byte, as through a tiny buffer.
  const std::string bytes = "[A]\r\nX=1\n";
  LineAssembler assembler;
  std::vector<RawLine> lines;
  std::size_t at = 0;
  assembler.begin(0);
  while (at < bytes.size()) {
    // feed answers how many bytes it took, and the loop moves on by that amount only; no progress
    // without a complete line would make it run forever.
    at += assembler.feed(std::span<const char>(bytes.data() + at, 1));
    if (assembler.complete()) {
      lines.push_back(assembler.line());
      // The next line starts where the last one ended: "[A]\r\n" fills offsets 0 to 4, so "X=1"
      // starts at 5 and ends with next = 9. The RawLine copies are checked after the assembler has
      // gone on, so they must not depend on its later state.
      assembler.begin(assembler.line().next);
    }
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text(), "[A]");
  EXPECT_EQ(lines[0].start, 0u);
  EXPECT_EQ(lines[0].next, 5u);
  EXPECT_EQ(lines[1].text(), "X=1");
  EXPECT_EQ(lines[1].start, 5u);
  EXPECT_EQ(lines[1].next, 9u);
}

struct ClassifyCase {
  const char* line;
  Indicators indicators;
  bool skipped;
  bool header;
};

TEST(IniLineClassify, Table) {
  const Indicators standard;
  const Indicators angle{'<', '>', ';'};
  const Indicators hash{'[', ']', '#'};
  // Rows with both flags false are ordinary lines. A backslash before the open character stops a
  // line from being a header, and "[A]" is plain text once the open character is '<'.
  const ClassifyCase cases[] = {
      {"", standard, true, false},       {"    ", standard, true, false},
      {"; note", standard, true, false}, {"   ;[A]", standard, true, false},
      {"[A]", standard, false, true},    {"   [S]   ", standard, false, true},
      {"\\[x]", standard, false, false}, {"X=1", standard, false, false},
      {"<A>", angle, false, true},       {"[A]", angle, false, false},
      {"# note", hash, true, false},     {"; not a comment", hash, false, false},
      {"\t[A]", standard, false, false},  // only spaces are spaces
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_skipped(c.line, c.indicators.comment), c.skipped) << c.line;
    EXPECT_EQ(is_section_header(c.line, c.indicators), c.header) << c.line;
  }
}

struct NameCase {
  const char* line;
  Indicators indicators;
  const char* name;
};

TEST(IniSectionName, Table) {
  const Indicators standard;
  // Here the close character equals the comment character, the state a TAG-INDICATOR line with a
  // single character leaves behind. A "]" is then part of the name, so "[A]B]" gives "A]B]".
  const Indicators open_only{'[', ';', ';'};
  // A name ends at the first unescaped close character, at an unescaped comment character or at
  // the end of the line, so "[A" still gives "A". Spaces inside the brackets belong to the name,
  // and a lone backslash at the very end stays.
  const NameCase cases[] = {
      {"[A]", standard, "A"},         {"  [S]  ", standard, "S"},
      {"[ a b ]", standard, " a b "}, {"[A] trailing ; text", standard, "A"},
      {"[A;b]", standard, "A"},       {"[A", standard, "A"},
      {"[a\\]b]", standard, "a]b"},   {"[a\\;b]", standard, "a;b"},
      {"[a\\\\b]", standard, "a\\b"}, {"[a\\", standard, "a\\"},
      {"[]", standard, ""},           {"[A]B]", open_only, "A]B]"},
      {"[A] ; c", open_only, "A] "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(section_name(c.line, c.indicators).text(), c.name) << c.line;
  }
  // A name that is too long is cut to the limit, not refused.
  const std::string long_header = "[" + std::string(300, 'n') + "]";
  EXPECT_EQ(section_name(long_header, standard).length, kMaxNameLength);
}

struct TagCase {
  const char* line;
  char comment;
  bool is_tag;
  const char* tag;
  const char* value;
};

TEST(IniTagLine, Table) {
  // The first "=" splits the line and a comment character before it means there is no tag. A
  // backslash does not escape here: "K=a\;b" is cut at the ";" and keeps the backslash in the
  // value. Spaces are kept on both sides of the "=", and only those before the tag are dropped.
  const TagCase cases[] = {
      {"X=1 ; note", ';', true, "X", "1 "}, {"X =1", ';', true, "X ", "1"},
      {"  X=1", ';', true, "X", "1"},       {"X=", ';', true, "X", ""},
      {"X= a b ", ';', true, "X", " a b "}, {"K=a\\;b", ';', true, "K", "a\\"},
      {"K=a=b", ';', true, "K", "a=b"},     {"=v", ';', true, "", "v"},
      {"no tag here", ';', false, "", ""},  {"a;b=c", ';', false, "", ""},
      {"a;b=c", '#', true, "a;b", "c"},     {"X=1 # c", '#', true, "X", "1 "},
      // With "=" as the comment character the "=" is commented away.
      {"K=a=b", '=', false, "", ""},
  };
  for (const auto& c : cases) {
    const auto tag = tag_line(c.line, c.comment);
    ASSERT_EQ(tag.has_value(), c.is_tag) << c.line;
    // The assertion above has made sure that a missing tag was expected, so there is nothing to
    // dereference.
    if (!tag) continue;
    EXPECT_EQ(tag->tag, c.tag) << c.line;
    EXPECT_EQ(tag->value, c.value) << c.line;
  }
}

struct TagIndicatorCase {
  const char* line;
  bool taken;
  Indicators after;
};

TEST(IniDirectives, TagIndicatorTable) {
  const Indicators standard;
  // After the keyword and one space come the open character, one character that is ignored, and
  // the close character. "<;>" therefore gives '<' and '>', while "<;" has no third character and
  // the close falls back to the comment character. "<>" is refused, as are an open character that
  // is a space, an indented keyword and a lower-case one.
  const TagIndicatorCase cases[] = {
      {"TAG-INDICATOR: < >", true, {'<', '>', ';'}},
      {"TAG-INDICATOR: <", true, {'<', ';', ';'}},
      {"TAG-INDICATOR: < ", true, {'<', ';', ';'}},
      {"TAG-INDICATOR: <;", true, {'<', ';', ';'}},
      {"TAG-INDICATOR: <;>", true, {'<', '>', ';'}},
      {"TAG-INDICATOR: < > trailing", true, {'<', '>', ';'}},
      {"TAG-INDICATOR:  >", false, standard},
      {"TAG-INDICATOR:<>", false, standard},
      {"TAG-INDICATOR: <>", false, standard},
      {"TAG-INDICATOR: ", false, standard},
      {" TAG-INDICATOR: < >", false, standard},
      {"tag-indicator: < >", false, standard},
  };
  for (const auto& c : cases) {
    // Each row starts from the defaults, so a refused line must leave them unchanged.
    Indicators indicators;
    EXPECT_EQ(apply_tag_indicator(c.line, indicators), c.taken) << c.line;
    EXPECT_EQ(indicators, c.after) << c.line;
  }
}

struct CommentIndicatorCase {
  const char* line;
  Indicators before;
  bool taken;
  Indicators after;
};

TEST(IniDirectives, CommentIndicatorTable) {
  const Indicators standard;
  const Indicators open_only{'<', ';', ';'};
  // A character already used as open or close is refused, except where close and comment are the
  // same. In that state the close follows the comment: {'<', ';', ';'} with "#" becomes {'<', '#',
  // '#'}.
  const CommentIndicatorCase cases[] = {
      {"COMMENT-INDICATOR: #", standard, true, {'[', ']', '#'}},
      {"COMMENT-INDICATOR: # more", standard, true, {'[', ']', '#'}},
      {"COMMENT-INDICATOR: [", standard, false, standard},
      {"COMMENT-INDICATOR: ]", standard, false, standard},
      {"COMMENT-INDICATOR:  ", standard, false, standard},
      {"COMMENT-INDICATOR:#", standard, false, standard},
      {"COMMENT-INDICATOR:", standard, false, standard},
      {"COMMENT-INDICATOR: #", open_only, true, {'<', '#', '#'}},
      {"COMMENT-INDICATOR: ;", open_only, true, {'<', ';', ';'}},
  };
  for (const auto& c : cases) {
    Indicators indicators = c.before;
    EXPECT_EQ(apply_comment_indicator(c.line, indicators), c.taken) << c.line;
    EXPECT_EQ(indicators, c.after) << c.line;
  }
}

struct ReturnedCase {
  const char* line;
  char comment;
  const char* text;
};

TEST(IniReturnedLine, Table) {
  // A leading backslash is removed together with the spaces before it, and the rest is then read
  // afresh, so "\;text" starts a comment and gives empty text. Later in the line a backslash
  // disappears only before the comment character: "a\b" stays, while "a\;;b" gives "a;".
  const ReturnedCase cases[] = {
      {"\\[x]", ';', "[x]"},           {"\\;text", ';', ""},           {"K=a\\;b", ';', "K=a;b"},
      {"  X=1 ; note", ';', "  X=1 "}, {"   \\  lead", ';', "  lead"}, {"a\\b", ';', "a\\b"},
      {"a\\\\;b", ';', "a\\;b"},       {"a\\;;b", ';', "a;"},          {"plain", ';', "plain"},
      {"x # y ; z", '#', "x "},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    // The '@' fill would show up in the comparison if the returned length covered bytes that were
    // never written.
    std::vector<char> out(line.size() + 1, '@');
    const std::size_t length = returned_line(line, c.comment, out);
    EXPECT_EQ(std::string(out.data(), length), c.text) << c.line;
  }
  EXPECT_EQ(trim_trailing_spaces("ab  "), "ab");
  EXPECT_EQ(trim_trailing_spaces("   "), "");
  EXPECT_EQ(trim_trailing_spaces(" a b"), " a b");
}

}  // namespace
}  // namespace druv::config::ini
