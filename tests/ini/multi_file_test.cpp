// Several files on one handle: both search orders for values, lines, tables,
// tags and section names; missing files skipped; file numbers.
#include <gtest/gtest.h>

#include "ini_test_support.h"

namespace druv::config::ini::test {
namespace {

// Loads two files that share section S through one handle and checks which file answers each
// request. Search order 0 goes through the files as loaded and order 1 goes backwards, while the
// file number reported in file_count keeps following the loading order. Walks over lines, tags and
// section names begin with a "first" call and go on with "next" calls that rely on the position
// kept for the handle. The length fields of the control block give the room on the way in and the
// delivered length on the way out, so the loops set them again before each further call.
class IniMultiFile : public IniTest {
 protected:
  void SetUp() override {
    IniTest::SetUp();
    // X is in both files with different values, A and B are in one file each, and [Empty] has no
    // lines, so each result shows which file it came from.
    first = dir.write("first.ini", "[S]\nX=first\nA=1\n[OnlyFirst]\nq\n");
    second = dir.write("second.ini", "[S]\nX=second\nB=2\n[Empty]\n[OnlySecond]\nr\n");
  }
  std::string first;
  std::string second;
};

TEST_F(IniMultiFile, ValueFollowsTheSearchOrder) {
  for (std::uint8_t order : {0, 1}) {
    Ini ini;
    ini.block.search_order = order;
    ASSERT_EQ(ini.open({first, second}), 0);
    std::string value;
    ASSERT_EQ(ini.value("S", "X", value), 0);
    EXPECT_EQ(value, order == 0 ? "first" : "second");
    // A tag only one file has is found in either order.
    ASSERT_EQ(ini.value("S", "A", value), 0);
    EXPECT_EQ(value, "1");
    ASSERT_EQ(ini.value("S", "B", value), 0);
    EXPECT_EQ(value, "2");
    EXPECT_EQ(ini.close(), 0);
  }
}

TEST_F(IniMultiFile, LinesAreTheConcatenationOfTheFiles) {
  for (std::uint8_t order : {0, 1}) {
    Ini ini;
    ini.block.search_order = order;
    ASSERT_EQ(ini.open({first, second}), 0);
    std::vector<std::pair<std::string, int>> lines;
    std::string text;
    // file_count is read inside the loop because each call reports the file of the line it just
    // delivered. With order 1 the lines of file 2 come first, still numbered 2.
    for (std::uint16_t s = ini.first_line("S", text); s == 0; s = ini.next_line(text)) {
      lines.emplace_back(text, ini.block.file_count);
    }
    // Asking again after the end gives 2 once more and does not start over.
    EXPECT_EQ(ini.next_line(text), 2);
    const std::vector<std::pair<std::string, int>> forward = {
        {"X=first", 1}, {"A=1", 1}, {"X=second", 2}, {"B=2", 2}};
    const std::vector<std::pair<std::string, int>> backward = {
        {"X=second", 2}, {"B=2", 2}, {"X=first", 1}, {"A=1", 1}};
    EXPECT_EQ(lines, order == 0 ? forward : backward);
    // The first file with lines of the section is taken.
    EXPECT_EQ(ini.lines("OnlySecond"), std::vector<std::string>{"r"});
    EXPECT_EQ(ini.close(), 0);
  }
}

TEST_F(IniMultiFile, FirstLineComesFromTheFirstFileWithLines) {
  // The section exists in this file but holds only a comment, so the search has to go on to the
  // next file instead of answering that nothing was found.
  const std::string empty = dir.write("empty.ini", "[E]\n; nothing\n[T]\n");
  const std::string full = dir.write("full.ini", "[E]\ne1\n[T]\nK=v\n");
  Ini ini;
  ASSERT_EQ(ini.open({empty, full}), 0);
  std::string text;
  ASSERT_EQ(ini.first_line("E", text), 0);
  EXPECT_EQ(text, "e1");
  EXPECT_EQ(ini.block.file_count, 2);
  std::string tag(4, ' ');
  std::string value(4, ' ');
  std::string section = "T";
  ini.set_section(section);
  // Both lengths are the sizes of the buffers above; after the call tag_length is 1, which is why
  // the comparison takes only that part.
  ini.block.tag_length = 4;
  ini.block.text_length = 4;
  ASSERT_EQ(ini.call(DRUV_INI_FIRST_TAG, section.data(), tag.data(), value.data()), 0);
  EXPECT_EQ(tag.substr(0, ini.block.tag_length), "K");
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniMultiFile, TagsAndSectionNamesContinueInTheNextFile) {
  Ini ini;
  ASSERT_EQ(ini.open({first, second}), 0);
  std::vector<std::string> tags;
  std::string section = "S";
  std::string tag(8, ' ');
  std::string value(8, ' ');
  ini.set_section(section);
  ini.block.tag_length = 8;
  ini.block.text_length = 8;
  // Only the first call names the section. The next calls pass a null pointer for it and continue
  // with the section remembered from the first, crossing from the first file into the second.
  for (std::uint16_t s = ini.call(DRUV_INI_FIRST_TAG, section.data(), tag.data(), value.data());
       s == 0; s = ini.call(DRUV_INI_NEXT_TAG, nullptr, tag.data(), value.data())) {
    tags.push_back(tag.substr(0, ini.block.tag_length) + "=" +
                   value.substr(0, ini.block.text_length));
    // The call has replaced both lengths by those of the delivered text. After "X=first"
    // tag_length is 1, so without this reset a longer tag would have only one byte of room.
    ini.block.tag_length = 8;
    ini.block.text_length = 8;
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"X=first", "A=1", "X=second", "B=2"}));

  std::vector<std::string> names;
  std::string name(16, ' ');
  ini.block.section_length = 16;
  for (std::uint16_t s = ini.call(DRUV_INI_FIRST_SECTION, name.data()); s == 0;
       s = ini.call(DRUV_INI_NEXT_SECTION, name.data())) {
    names.push_back(name.substr(0, ini.block.section_length));
    ini.block.section_length = 16;
  }
  // Names come back in upper case, although the file says [OnlyFirst], and S appears twice because
  // sections of different files are not merged.
  EXPECT_EQ(names, (std::vector<std::string>{"S", "ONLYFIRST", "S", "EMPTY", "ONLYSECOND"}));
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniMultiFile, TablesMoveToTheNextFileWithFunction14) {
  for (std::uint8_t order : {0, 1}) {
    Ini ini;
    ini.block.search_order = order;
    ASSERT_EQ(ini.open({first, second}), 0);
    // Room for four entries, each a 2-byte length followed by 8 bytes of text. The comparisons
    // below therefore read the first text at offset 2, padded with spaces to the full width.
    std::vector<std::uint8_t> table(4 * 10);
    std::string section = "S";
    // All fields are set again for each call because entries is both room and result: 4 goes in
    // and 2 comes out.
    auto fill = [&](std::uint16_t function) {
      ini.set_section(section);
      ini.block.table = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(table.data()));
      ini.block.entries = 4;
      ini.block.text_length = 8;
      return ini.call(function, section.data());
    };
    ASSERT_EQ(fill(DRUV_INI_LINES_TO_TABLE), 2);
    EXPECT_EQ(ini.block.entries, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(table.data() + 2), 8),
              order == 0 ? "X=first " : "X=second");
    ASSERT_EQ(fill(DRUV_INI_NEXT_FILE_LINES_TO_TABLE), 2);
    EXPECT_EQ(ini.block.entries, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(table.data() + 2), 8),
              order == 0 ? "X=second" : "X=first ");
    // No file is left after the second, and a repeated call gives the same answer.
    EXPECT_EQ(fill(DRUV_INI_NEXT_FILE_LINES_TO_TABLE), 1);
    EXPECT_EQ(fill(DRUV_INI_NEXT_FILE_LINES_TO_TABLE), 1);
    EXPECT_EQ(ini.close(), 0);
  }
}

TEST_F(IniMultiFile, MissingFilesAreSkippedSilently) {
  Ini ini;
  ASSERT_EQ(ini.open({dir.path("absent-1.ini"), second, dir.path("absent-2.ini")}), 0);
  std::string value;
  ASSERT_EQ(ini.value("S", "X", value), 0);
  EXPECT_EQ(value, "second");
  std::string text;
  ASSERT_EQ(ini.first_line("S", text), 0);
  // The file is second in the list but the first one that loads, so it gets number 1.
  EXPECT_EQ(ini.block.file_count, 1);  // numbered in loading order
  EXPECT_EQ(ini.close(), 0);

  Ini none;
  // When no file at all loads, the open fails with 1 and leaves no handle to close.
  EXPECT_EQ(none.open({dir.path("absent-1.ini"), dir.path("absent-2.ini")}), 1);
  EXPECT_EQ(none.block.handle, 0u);
}

TEST_F(IniMultiFile, OpeningAgainGivesANewHandle) {
  Ini ini;
  ASSERT_EQ(ini.open(first), 0);
  // The second open overwrites block.handle, so this copy is the only way left to use and close
  // the first handle.
  const std::uint32_t old_handle = ini.block.handle;
  ASSERT_EQ(ini.open(second), 0);
  EXPECT_NE(ini.block.handle, old_handle);
  std::string value;
  ASSERT_EQ(ini.value("S", "X", value), 0);
  EXPECT_EQ(value, "second");
  EXPECT_EQ(ini.close(), 0);
  // The old handle still works until it is closed.
  ini.block.handle = old_handle;
  ASSERT_EQ(ini.value("S", "X", value), 0);
  EXPECT_EQ(value, "first");
  EXPECT_EQ(ini.close(), 0);
}

}  // namespace
}  // namespace druv::config::ini::test
