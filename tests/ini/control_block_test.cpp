// Bad control blocks and arguments: null blocks, lengths too short for the
// status or longer than the block, unknown function codes, odd file-name
// fields; answered by statuses, never by a crash or a write beyond the
// 27 bytes of the block.
#include "ini/control_block.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ini_test_support.h"

namespace druv::config::ini::test {
namespace {

// Tests that depend on the declared length, or on bytes past the block, pass raw buffers to QVINI
// and read the status from bytes 22 and 23. The others go through the Ini helper.
class IniControlBlockTest : public IniTest {};

TEST_F(IniControlBlockTest, LayoutOfThePublicBlock) {
  // An odd size of 27 with 16-bit fields inside is possible only without padding. The raw buffers
  // below and the block_offset constants depend on this layout.
  EXPECT_EQ(sizeof(IniControlBlock), 27u);
  EXPECT_EQ(offsetof(IniControlBlock, function), block_offset::kFunction);
  EXPECT_EQ(offsetof(IniControlBlock, handle), block_offset::kHandle);
  EXPECT_EQ(offsetof(IniControlBlock, table), block_offset::kTable);
  EXPECT_EQ(offsetof(IniControlBlock, entries), block_offset::kEntries);
  EXPECT_EQ(offsetof(IniControlBlock, section_length), block_offset::kSectionLength);
  EXPECT_EQ(offsetof(IniControlBlock, tag_length), block_offset::kTagLength);
  EXPECT_EQ(offsetof(IniControlBlock, text_length), block_offset::kTextLength);
  EXPECT_EQ(offsetof(IniControlBlock, status), block_offset::kStatus);
  EXPECT_EQ(offsetof(IniControlBlock, file_count), block_offset::kFileCount);
  EXPECT_EQ(offsetof(IniControlBlock, search_order), block_offset::kSearchOrder);
  EXPECT_EQ(offsetof(IniControlBlock, name_compare), block_offset::kNameCompare);
}

TEST_F(IniControlBlockTest, NullBlockIsRefused) {
  // Without a block there is nowhere to put a status, so the return value alone reports the
  // refusal.
  EXPECT_EQ(QVINI(nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(IniControlBlockTest, BlockTooShortForAStatusIsLeftAlone) {
  // The status fills bytes 22 and 23, so 23 is the longest length that is still too short and 24
  // the first that works.
  for (std::uint16_t length : {0, 1, 2, 23}) {
    std::uint8_t bytes[27];
    std::memset(bytes, 0xAB, sizeof bytes);
    std::memcpy(bytes, &length, 2);
    EXPECT_EQ(QVINI(bytes, nullptr, nullptr, nullptr), 1) << length;
    // Bytes 0 and 1 hold the length written above, so the comparison starts at 2.
    for (std::size_t i = 2; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], 0xAB) << length;
  }
}

TEST_F(IniControlBlockTest, ShortBlockGetsItsStatusAndNothingBeyond) {
  // 24 bytes: the status fits, the file count does not (taken as 0).
  std::uint8_t bytes[32];
  std::memset(bytes, 0xCD, sizeof bytes);
  // The declared 24 bytes are cleared and the rest keeps 0xCD. If the call read the file count
  // from beyond its length it would see those bytes instead of 0.
  std::memset(bytes, 0, 24);
  const std::uint16_t length = 24, function = DRUV_INI_OPEN_READ;
  std::memcpy(bytes, &length, 2);
  std::memcpy(bytes + 2, &function, 2);
  // The name is that of a real file, so the failure comes from the missing count and not from the
  // name.
  std::string name = dir.write("s.ini", "[S]\nX=1\n");
  // A return of 0 means the status could be stored in the block; the failed open shows only in
  // that status.
  EXPECT_EQ(QVINI(bytes, nullptr, name.data(), nullptr), 0);
  std::uint16_t status;
  std::memcpy(&status, bytes + 22, 2);
  EXPECT_EQ(status, DRUV_INI_NOT_FOUND);
  for (std::size_t i = 24; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], 0xCD) << i;
}

TEST_F(IniControlBlockTest, LongLengthWritesOnlyTheBlock) {
  std::uint8_t bytes[64];
  std::memset(bytes, 0xEF, sizeof bytes);
  std::memset(bytes, 0, 27);
  // The length claims all 64 bytes, but the block ends at 27. The bytes after it must keep 0xEF
  // whatever the caller declares.
  const std::uint16_t length = 64, function = 99;
  std::memcpy(bytes, &length, 2);
  std::memcpy(bytes + 2, &function, 2);
  EXPECT_EQ(QVINI(bytes, nullptr, nullptr, nullptr), 0);
  std::uint16_t status;
  std::memcpy(&status, bytes + 22, 2);
  EXPECT_EQ(status, DRUV_INI_NOT_FOUND);  // handle 0
  for (std::size_t i = 27; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], 0xEF) << i;
}

// One block is reused throughout, so each call keeps the fields set before it. The steps try no
// name table, a file count of 0, a field length of 0 and a field of spaces only.
TEST_F(IniControlBlockTest, OpenWithoutNamesOrWithEmptyFields) {
  const std::string path = dir.write("o.ini", "[S]\nX=1\n");
  Ini ini;
  ini.block.file_count = 1;
  ini.block.text_length = 10;
  EXPECT_EQ(ini.call(DRUV_INI_OPEN_READ, nullptr, nullptr), 1);
  EXPECT_EQ(ini.call(DRUV_INI_OPEN_UPDATE, nullptr, nullptr), 1);
  ini.block.file_count = 0;
  EXPECT_EQ(ini.call(DRUV_INI_OPEN_READ, nullptr, const_cast<char*>(path.c_str())), 1);
  ini.block.file_count = 1;
  ini.block.text_length = 0;
  EXPECT_EQ(ini.call(DRUV_INI_OPEN_READ, nullptr, const_cast<char*>(path.c_str())), 1);
  std::string blanks(40, ' ');
  ini.block.text_length = 40;
  EXPECT_EQ(ini.call(DRUV_INI_OPEN_READ, nullptr, blanks.data()), 1);
  // None of the refused opens may leave a handle behind.
  EXPECT_EQ(ini.block.handle, 0u);
  // A name field followed by spaces is the name.
  std::string field = path + std::string(30, ' ');
  // The field length covers the path and its 30 trailing spaces; the file count is still 1 from
  // the steps above.
  ini.block.text_length = static_cast<std::uint16_t>(field.size());
  EXPECT_EQ(ini.call(DRUV_INI_OPEN_READ, nullptr, field.data()), 0);
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniControlBlockTest, UpdateOfAFileThatCannotBeMadeAnswersOne) {
  Ini ini;
  // The parent directory does not exist, so opening for update cannot create the file either.
  EXPECT_EQ(ini.open(dir.path("no-such-directory/x.ini"), DRUV_INI_OPEN_UPDATE), 1);
  EXPECT_EQ(ini.block.handle, 0u);
}

TEST_F(IniControlBlockTest, OverlongNamesAreNotFound) {
  Ini ini;
  ASSERT_EQ(ini.open(dir.write("n.ini", "[S]\nX=1\n")), 0);
  std::string value;
  // Each lookup pairs one name of 300 characters with one that exists in the file, so only the
  // long name can make it fail.
  EXPECT_EQ(ini.value(std::string(300, 'S'), "X", value), 1);
  EXPECT_EQ(ini.value("S", std::string(300, 'X'), value), 1);
  EXPECT_EQ(ini.set(std::string(300, 'S'), "X", "1"), 1);
  // The refused names must leave the handle usable, so closing still succeeds.
  EXPECT_EQ(ini.close(), 0);
}

}  // namespace
}  // namespace druv::config::ini::test
