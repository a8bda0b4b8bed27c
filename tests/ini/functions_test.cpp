// Every function code of QVINI on one file: its main path and its error
// status (tables 12 to 14, tags 22 and 23, several values 24, section names
// 30 and 31, unknown codes, requests on handle 0 or on a closed handle).
#include <gtest/gtest.h>

#include <cstring>

#include "ini_test_support.h"
#include "rtbase/alloc_mem.h"

namespace druv::config::ini::test {
namespace {

// These tests write a small file of three sections, open it through the fixture and check what
// QVINI leaves in the control block and the caller's buffers. Lengths and entry counts in the
// block go in as capacities and come back as results, so a test sets them again before it repeats
// a request. A first request starts a walk that the matching next requests continue without naming
// the section again, which makes the order of calls part of each test. Status 1 stands for nothing
// found or a refused request, and 2 for the end of a walk.
constexpr const char* kFile =
    "; head comment\n"
    "[Alpha]\n"
    "One=1\n"
    "  two = 2 ; c\n"
    "plain line\n"
    "\n"
    "Three=\n"
    "[beta]\n"
    "B=x\n"
    "[Empty]\n";

class IniFunctions : public IniTest {
 protected:
  // The base class sets COBDIR and HOME before the file is opened. The assertions stop a test here
  // if there is no open handle to work on.
  void SetUp() override {
    IniTest::SetUp();
    ASSERT_EQ(ini.open(dir.write("f.ini", kFile)), 0);
    ASSERT_NE(ini.block.handle, 0u);
  }
  void TearDown() override {
    // A test that closed the handle itself leaves 0 here. The close has to come before the base
    // TearDown, which releases all handles, since closing a released handle answers 1 and would
    // fail this check.
    if (ini.block.handle != 0) {
      EXPECT_EQ(ini.close(), 0);
    }
    IniTest::TearDown();
  }

  // One table entry: its 2-byte length and its text field.
  static std::pair<std::uint16_t, std::string> entry(const std::uint8_t* table, std::size_t i,
                                                     std::size_t width) {
    // Entries lie back to back without padding: at width 8 entry 2 starts at byte 20, at width 5
    // entry 1 starts at byte 7.
    const std::uint8_t* at = table + i * (2 + width);
    std::uint16_t length;
    // Copied rather than read through a pointer, because an odd width puts lengths at odd
    // addresses.
    std::memcpy(&length, at, 2);
    // The whole field is returned, not just the counted characters, so that comparisons also cover
    // the blanks after the text.
    return {length, std::string(reinterpret_cast<const char*>(at + 2), width)};
  }

  Ini ini;
};

TEST_F(IniFunctions, LinesIntoACallersTable) {
  constexpr std::size_t kWidth = 8;
  // Room for exactly three entries of 10 bytes. The fill is not a blank, so padding the reader
  // failed to write would show up.
  std::vector<std::uint8_t> table(3 * (2 + kWidth), 0xEE);
  std::string section = "ALPHA";
  ini.set_section(section);
  ini.block.table = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(table.data()));
  ini.block.entries = 3;
  ini.block.text_length = kWidth;
  // ALPHA has four lines to return, as the blank one is passed over, so three entries leave
  // "Three=" for the next request.
  ASSERT_EQ(ini.call(DRUV_INI_LINES_TO_TABLE, section.data()), 0);  // more remain
  EXPECT_EQ(ini.block.entries, 3u);
  EXPECT_EQ(entry(table.data(), 0, kWidth),
            std::make_pair(std::uint16_t{5}, std::string("One=1   ")));
  // The line without its comment has 10 characters. The entry holds the first 8, and its length is
  // that of the cut text, not of the full line.
  EXPECT_EQ(entry(table.data(), 1, kWidth),
            std::make_pair(std::uint16_t{8}, std::string("  two = ")));
  EXPECT_EQ(entry(table.data(), 2, kWidth),
            std::make_pair(std::uint16_t{8}, std::string("plain li")));
  ini.block.entries = 3;
  // Status 2 can come together with data: the last line is delivered and entries says 1. A caller
  // must therefore go by entries, not by the status alone.
  ASSERT_EQ(ini.call(DRUV_INI_MORE_LINES_TO_TABLE), 2);  // section complete
  EXPECT_EQ(ini.block.entries, 1u);
  EXPECT_EQ(entry(table.data(), 0, kWidth),
            std::make_pair(std::uint16_t{6}, std::string("Three=  ")));
  ini.block.entries = 3;
  EXPECT_EQ(ini.call(DRUV_INI_MORE_LINES_TO_TABLE), 2);
  EXPECT_EQ(ini.block.entries, 0u);
  // No such section; no further file.
  std::string none = "NONE";
  ini.set_section(none);
  EXPECT_EQ(ini.call(DRUV_INI_LINES_TO_TABLE, none.data()), 1);
  EXPECT_EQ(ini.block.entries, 0u);
  // Puts the length back to 5 for "ALPHA" after the 4 of "NONE". The handle was opened with one
  // file, so there is no next file to take lines from.
  ini.set_section(section);
  EXPECT_EQ(ini.call(DRUV_INI_NEXT_FILE_LINES_TO_TABLE, section.data()), 1);
  // 13 without a table.
  ini.block.table = 0;
  EXPECT_EQ(ini.call(DRUV_INI_MORE_LINES_TO_TABLE), 2);
}

TEST_F(IniFunctions, LinesIntoATableTheReaderAllocates) {
  std::string section = "beta";
  ini.set_section(section);
  ini.block.table = 0;
  ini.block.entries = 4;
  ini.block.text_length = 5;
  // The one line of the section fits into the four entries, so the first request already answers
  // 2.
  ASSERT_EQ(ini.call(DRUV_INI_LINES_TO_TABLE, section.data()), 2);
  ASSERT_NE(ini.block.table, 0u);
  EXPECT_EQ(ini.block.entries, 1u);
  auto* table = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(ini.block.table));
  EXPECT_EQ(entry(table, 0, 5), std::make_pair(std::uint16_t{3}, std::string("B=x  ")));
  // The table belongs to the caller, who gives it back through the run-time's free_mem.
  EXPECT_EQ(rtcore::free_mem(table), 0u);
}

TEST_F(IniFunctions, TagsOfASection) {
  std::string section = "alpha";
  std::string tag(10, '#');
  std::string value(10, '#');
  ini.set_section(section);
  ini.block.tag_length = 10;
  ini.block.text_length = 10;
  ASSERT_EQ(ini.call(DRUV_INI_FIRST_TAG, section.data(), tag.data(), value.data()), 0);
  EXPECT_EQ(tag.substr(0, ini.block.tag_length), "ONE");
  EXPECT_EQ(value.substr(0, ini.block.text_length), "1");
  std::vector<std::pair<std::string, std::string>> rest;
  for (;;) {
    ini.block.tag_length = 10;
    ini.block.text_length = 10;
    const std::uint16_t status = ini.call(DRUV_INI_NEXT_TAG, nullptr, tag.data(), value.data());
    // Leaves the loop on any status but 0, so an unexpected error fails the check instead of
    // looping on.
    if (status != 0) {
      EXPECT_EQ(status, 2);
      break;
    }
    rest.emplace_back(tag.substr(0, ini.block.tag_length), value.substr(0, ini.block.text_length));
  }
  // "plain line" has no "=" and yields no tag. Blanks before a tag are dropped but the one before
  // "=" stays, and the value keeps its blanks up to the comment: "  two = 2 ; c" gives "TWO " and
  // " 2 ".
  const std::vector<std::pair<std::string, std::string>> expected = {{"TWO ", " 2 "},
                                                                     {"THREE", ""}};
  EXPECT_EQ(rest, expected);
  // As written with byte 26 set.
  ini.block.name_compare = 1;
  section = "Alpha";
  ini.set_section(section);
  ini.block.tag_length = 10;
  ASSERT_EQ(ini.call(DRUV_INI_FIRST_TAG, section.data(), tag.data(), value.data()), 0);
  EXPECT_EQ(tag.substr(0, ini.block.tag_length), "One");
  // A section without tags.
  section = "Empty";
  ini.set_section(section);
  // The section exists, yet the answer is the same 1 as for a missing one.
  EXPECT_EQ(ini.call(DRUV_INI_FIRST_TAG, section.data(), tag.data(), value.data()), 1);
}

TEST_F(IniFunctions, SeveralValuesIntoATable) {
  constexpr std::size_t kNameWidth = 6;
  constexpr std::size_t kWidth = 4;
  std::string names;
  for (const char* name : {"ONE", "two ", "none", "Three"}) {
    // The length is taken before the field is padded to 6, so it counts the name alone. For "two "
    // that is 4, including the blank that belongs to the tag.
    const std::uint16_t length = static_cast<std::uint16_t>(std::strlen(name));
    names.append(reinterpret_cast<const char*>(&length), 2);
    std::string field = name;
    field.resize(kNameWidth, ' ');
    names += field;
  }
  std::string section = "ALPHA";
  ini.set_section(section);
  ini.block.entries = 4;
  ini.block.tag_length = kNameWidth;
  ini.block.text_length = kWidth;
  ini.block.table = 0;
  ASSERT_EQ(ini.call(DRUV_INI_VALUES, section.data(), names.data()), 0);
  auto* table = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(ini.block.table));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(entry(table, 0, kWidth), std::make_pair(std::uint16_t{1}, std::string("1   ")));
  EXPECT_EQ(entry(table, 1, kWidth), std::make_pair(std::uint16_t{3}, std::string(" 2  ")));
  // A missing tag does not change the overall status 0. Its length of 0 is the same as that of the
  // empty value in the next entry, so the length cannot tell them apart.
  EXPECT_EQ(entry(table, 2, kWidth).first, 0);
  EXPECT_EQ(entry(table, 3, kWidth).first, 0);  // empty value
  EXPECT_EQ(rtcore::free_mem(table), 0u);
}

TEST_F(IniFunctions, SectionNames) {
  std::vector<std::string> names;
  std::string buffer(16, '#');
  ini.block.section_length = 16;
  ASSERT_EQ(ini.call(DRUV_INI_FIRST_SECTION, buffer.data()), 0);
  names.push_back(buffer.substr(0, ini.block.section_length));
  for (;;) {
    // Narrower than the names still to come, to show that a long name is cut without an error:
    // "BETA" comes back as "BET" with status 0.
    ini.block.section_length = 3;
    const std::uint16_t status = ini.call(DRUV_INI_NEXT_SECTION, buffer.data());
    if (status != 0) {
      EXPECT_EQ(status, 2);
      break;
    }
    names.push_back(buffer.substr(0, ini.block.section_length));
  }
  const std::vector<std::string> expected = {"ALPHA", "BET", "EMP"};
  EXPECT_EQ(names, expected);
  ini.block.name_compare = 1;
  ini.block.section_length = 16;
  ASSERT_EQ(ini.call(DRUV_INI_FIRST_SECTION, buffer.data()), 0);
  EXPECT_EQ(buffer.substr(0, ini.block.section_length), "Alpha");
}

TEST_F(IniFunctions, UnknownFunctionsDoNothing) {
  const IniControlBlock before = ini.block;
  for (std::uint16_t code : {4, 9, 17, 26, 32, 99, 0xFFFF}) {
    // A value the reader has to overwrite: the 0 expected next must come from this call, not from
    // an earlier one.
    ini.block.status = 77;
    EXPECT_EQ(ini.call(code), 0) << code;
    EXPECT_EQ(ini.block.handle, before.handle);
  }
}

TEST_F(IniFunctions, EnumerationsDoNotDisturbEachOther) {
  std::string text;
  ASSERT_EQ(ini.first_line("ALPHA", text), 0);
  std::string value;
  ASSERT_EQ(ini.value("BETA", "B", value), 0);
  std::string names(16, ' ');
  ini.block.section_length = 16;
  ASSERT_EQ(ini.call(DRUV_INI_FIRST_SECTION, names.data()), 0);
  // The line walk goes on at the second line of ALPHA, although a value of another section and a
  // section name were asked for in between.
  ASSERT_EQ(ini.next_line(text), 0);
  EXPECT_EQ(text, "  two = 2 ");
}

TEST_F(IniFunctions, NextRequestsWithoutAFirstAnswerTwo) {
  std::string buffer(16, ' ');
  ini.block.text_length = 16;
  EXPECT_EQ(ini.call(DRUV_INI_NEXT_LINE, nullptr, buffer.data()), 2);
  ini.block.tag_length = 16;
  EXPECT_EQ(ini.call(DRUV_INI_NEXT_TAG, nullptr, buffer.data(), buffer.data()), 2);
  ini.block.section_length = 16;
  EXPECT_EQ(ini.call(DRUV_INI_NEXT_SECTION, buffer.data()), 2);
  EXPECT_EQ(ini.call(DRUV_INI_MORE_LINES_TO_TABLE), 2);
}

// Every function but 1 and 2 on handle 0, or on a handle already closed,
// does nothing and answers 1.
TEST_F(IniFunctions, RequestsWithoutAHandle) {
  // Saved before the close, which sets the field to 0, so that the loop can present the old handle
  // again.
  const std::uint32_t handle = ini.block.handle;
  ASSERT_EQ(ini.close(), 0);
  EXPECT_EQ(ini.block.handle, 0u);
  std::string buffer(32, ' ');
  for (std::uint16_t code : {3, 10, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23, 24, 25, 30, 31, 40}) {
    ini.block.handle = 0;
    ini.block.section_length = 1;
    ini.block.tag_length = 1;
    ini.block.text_length = 1;
    EXPECT_EQ(ini.call(code, buffer.data(), buffer.data(), buffer.data()), 1) << code;
    ini.block.handle = handle;
    EXPECT_EQ(ini.call(code, buffer.data(), buffer.data(), buffer.data()), 1) << code;
    ini.block.handle = 0xDEADBEEF;
    EXPECT_EQ(ini.call(code, buffer.data(), buffer.data(), buffer.data()), 1) << code;
  }
  // Without this the fixture would try to close the made-up handle and fail on the status 1.
  ini.block.handle = 0;
}

TEST_F(IniFunctions, NullArgumentsAnswerOne) {
  ini.block.section_length = 5;
  ini.block.tag_length = 3;
  ini.block.text_length = 10;
  std::string buffer(16, ' ');
  EXPECT_EQ(ini.call(DRUV_INI_FIRST_LINE, nullptr, buffer.data()), 1);
  EXPECT_EQ(ini.call(DRUV_INI_FIRST_LINE, buffer.data(), nullptr), 1);
  EXPECT_EQ(ini.call(DRUV_INI_VALUE, nullptr, buffer.data(), buffer.data()), 1);
  EXPECT_EQ(ini.call(DRUV_INI_VALUE, buffer.data(), nullptr, buffer.data()), 1);
  EXPECT_EQ(ini.call(DRUV_INI_VALUE, buffer.data(), buffer.data(), nullptr), 1);
  EXPECT_EQ(ini.call(DRUV_INI_FIRST_TAG, buffer.data(), nullptr, buffer.data()), 1);
  EXPECT_EQ(ini.call(DRUV_INI_FIRST_SECTION, nullptr), 1);
  EXPECT_EQ(ini.call(DRUV_INI_LINES_TO_TABLE, nullptr), 1);
  // Asks for two entries, so that a null list cannot pass for an empty one.
  ini.block.entries = 2;
  EXPECT_EQ(ini.call(DRUV_INI_VALUES, buffer.data(), nullptr), 1);
  EXPECT_EQ(ini.call(DRUV_INI_SET_VALUES, buffer.data(), nullptr, nullptr), 1);
  EXPECT_EQ(ini.call(DRUV_INI_REPLACE_LINES, buffer.data(), nullptr), 1);
  EXPECT_EQ(ini.call(DRUV_INI_SET_VALUE, buffer.data(), buffer.data(), nullptr), 1);
  // The handle is still good.
  std::string value;
  EXPECT_EQ(ini.value("BETA", "B", value), 0);
}

}  // namespace
}  // namespace druv::config::ini::test
