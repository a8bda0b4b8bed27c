// The standard files: the name 0xFF followed by a space loads two files
// chosen by the operating-system type, under COBDIR (and HOME for the Unix
// types), in temporary directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ini/open_close.h"
#include "ini_test_support.h"
#include "startup/os_info.h"

namespace druv::config::ini::test {
namespace {

// Opens the pair of standard files with COBDIR and HOME pointing to two separate temporary
// directories, so each test controls which of the files exist. The operating-system type is passed
// straight to run_request_for_os, which lets one machine go through the rules of several types;
// one test instead goes through Ini and takes the type the system reports. The helpers share a
// ControlBlock: open fills in its handle, value reuses it for each lookup, and close ends it. The
// two files behave like any list of two, so search order 1 prefers the second.
class IniStandardFiles : public IniTest {
 protected:
  void SetUp() override {
    IniTest::SetUp();
    vars.set("COBDIR", cobdir.path());
    vars.set("HOME", home.path());
  }

  // Function 1 or 2 with the standard-file name, for an operating-system type.
  std::uint16_t open(ControlBlock& block, std::uint16_t function, std::uint8_t os_type) {
    // A fresh block, so no handle, status or length from an earlier request is carried over.
    block = ControlBlock{};
    block.set_function(static_cast<IniFunction>(function));
    block.set_file_count(1);
    // Only the 0xFF and the space count as the name; the closing zero byte of the array does not.
    block.set_text_length(2);
    run_request_for_os(block, nullptr, names, nullptr, os_type);
    return static_cast<std::uint16_t>(block.status());
  }
  // The strings are taken by value because the request needs pointers to writable characters.
  std::string value(ControlBlock& block, std::uint8_t order, std::string section, std::string tag) {
    std::string buffer(32, ' ');
    block.set_function(IniFunction::kValue);
    block.set_search_order(order);
    block.set_section_length(static_cast<std::uint16_t>(section.size()));
    block.set_tag_length(static_cast<std::uint16_t>(tag.size()));
    block.set_text_length(32);
    run_request(block, section.data(), tag.data(), buffer.data());
    // A failure comes back as text such as "<1>", so a failed comparison shows the status.
    if (block.status() != IniStatus::kDone) return "<" + std::to_string(int(block.status())) + ">";
    return buffer.substr(0, block.text_length());
  }
  std::uint16_t close(ControlBlock& block) {
    block.set_function(IniFunction::kClose);
    run_request(block, nullptr, nullptr, nullptr);
    return static_cast<std::uint16_t>(block.status());
  }

  char names[3] = {'\xFF', ' ', '\0'};
  TempDir cobdir;
  TempDir home;
};

TEST_F(IniStandardFiles, NamesByOperatingSystemType) {
  EXPECT_EQ(standard_file_names(0x80)[0], "$COBDIR/qvcobolrc");
  EXPECT_EQ(standard_file_names(0x81)[1], "$HOME/.qvcobolrc");
  EXPECT_EQ(standard_file_names(0x83)[0], "$COBDIR/qv.ini");
  EXPECT_EQ(standard_file_names(0x83)[1], "$COBDIR/qvuser.ini");
}

TEST_F(IniStandardFiles, UnixTypesUseCobdirThenHome) {
  cobdir.write("qvcobolrc", "[S]\nX=system\nA=a\n");
  home.write(".qvcobolrc", "[S]\nX=user\n");
  ControlBlock block;
  ASSERT_EQ(open(block, DRUV_INI_OPEN_READ, kUnixOsType), 0);
  // Both files have X, so the order decides. A is only in the COBDIR file and is found with order
  // 1 as well, after the HOME file has been searched.
  EXPECT_EQ(value(block, 0, "S", "X"), "system");
  EXPECT_EQ(value(block, 1, "S", "X"), "user");
  EXPECT_EQ(value(block, 1, "S", "A"), "a");
  EXPECT_EQ(close(block), 0);
}

TEST_F(IniStandardFiles, OtherTypesUseTwoFilesUnderCobdir) {
  cobdir.write("qv.ini", "[S]\nX=system\n");
  cobdir.write("qvuser.ini", "[S]\nX=user\n");
  // A decoy: if this type read HOME at all, one of the lookups could answer "home".
  home.write(".qvcobolrc", "[S]\nX=home\n");
  ControlBlock block;
  ASSERT_EQ(open(block, DRUV_INI_OPEN_READ, 0x83), 0);
  EXPECT_EQ(value(block, 0, "S", "X"), "system");
  EXPECT_EQ(value(block, 1, "S", "X"), "user");
  EXPECT_EQ(close(block), 0);
}

TEST_F(IniStandardFiles, QviniChoosesByTheReportedType) {
  // The first byte of the system information is the type. The files are then written under the
  // names that fit it, so the test holds on each kind of system.
  const std::uint8_t type = rtcore::os_information()[0];
  const auto files = standard_file_names(type);
  const bool unix_type = type == kUnixOsType || type == kUnixOsTypeOther;
  cobdir.write(unix_type ? "qvcobolrc" : "qv.ini", "[S]\nX=first\n");
  (unix_type ? home : cobdir).write(unix_type ? ".qvcobolrc" : "qvuser.ini", "[S]\nX=second\n");
  Ini ini;
  ini.block.file_count = 1;
  ini.block.text_length = 2;
  ASSERT_EQ(ini.call(DRUV_INI_OPEN_READ, nullptr, names), 0) << files[0];
  // Order 1 answers from the second file, which shows that both were loaded.
  ini.block.search_order = 1;
  std::string value;
  ASSERT_EQ(ini.value("S", "X", value), 0);
  EXPECT_EQ(value, "second");
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniStandardFiles, OnlyOnePresentIsEnough) {
  home.write(".qvcobolrc", "[S]\nX=user\n");
  ControlBlock block;
  ASSERT_EQ(open(block, DRUV_INI_OPEN_READ, kUnixOsType), 0);
  EXPECT_EQ(value(block, 0, "S", "X"), "user");
  EXPECT_EQ(close(block), 0);
  ControlBlock none;
  // The HOME file written above is still there, but type 0x83 looks only under COBDIR, where
  // nothing was written.
  EXPECT_EQ(open(none, DRUV_INI_OPEN_READ, 0x83), 1);
  EXPECT_EQ(none.handle(), 0u);
}

TEST_F(IniStandardFiles, UpdateChangesTheSecondFile) {
  const std::string system = "[S]\nX=system\n";
  cobdir.write("qvcobolrc", system);
  home.write(".qvcobolrc", "[S]\nX=user\n");
  ControlBlock block;
  ASSERT_EQ(open(block, DRUV_INI_OPEN_UPDATE, kUnixOsType), 0);
  std::vector<std::string> while_open;
  // The work file exists from the open on, not just from the close. Its name replaces everything
  // from the last dot, and in ".qvcobolrc" that is the first character, so only ".$$$" is left.
  // The entries are sorted because a directory is listed in no fixed order.
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    while_open.push_back(entry.path().filename().string());
  }
  std::sort(while_open.begin(), while_open.end());
  EXPECT_EQ(while_open, (std::vector<std::string>{".$$$", ".qvcobolrc"}));
  std::string section = "S", tag = "X", given = "changed   ";
  block.set_function(IniFunction::kSetValue);
  block.set_section_length(1);
  block.set_tag_length(1);
  block.set_text_length(static_cast<std::uint16_t>(given.size()));
  run_request(block, section.data(), tag.data(), given.data());
  ASSERT_EQ(block.status(), IniStatus::kDone);
  ASSERT_EQ(close(block), 0);
  EXPECT_EQ(cobdir.read("qvcobolrc"), system);
  // Trailing spaces of the new value are removed. The changed line ends in CR LF, while the
  // untouched header keeps its plain LF.
  EXPECT_EQ(home.read(".qvcobolrc"), "[S]\nX=changed\r\n");
  EXPECT_EQ(std::filesystem::directory_iterator(home.path())->path().filename(), ".qvcobolrc");
}

TEST_F(IniStandardFiles, MarkerNeedsOneNameOfTwoCharacters) {
  cobdir.write("qv.ini", "[S]\nX=system\n");
  ControlBlock block;
  block.set_function(IniFunction::kOpenRead);
  block.set_file_count(1);
  // With a length of 1 the name is just 0xFF, which is not the marker, so qv.ini is not loaded
  // although it exists.
  block.set_text_length(1);  // the space is beyond the field
  run_request_for_os(block, nullptr, names, nullptr, 0x83);
  EXPECT_EQ(block.status(), IniStatus::kNotFound);
}

}  // namespace
}  // namespace druv::config::ini::test
