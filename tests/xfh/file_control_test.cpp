/*
 * Exercises the copying of a caller's 128-byte control record into call fields and back, and the
 * status and key definition types that go with it. Which fields are read depends on the open mode
 * and on whether the call asks for file information; which are written back depends on the
 * function class. The tests therefore set raw bytes, call copy_in, change the result and call
 * copy_out on the same buffer. Key blocks are built by hand in their big-endian layout and given
 * to the parser.
 */
#include "xfh/file_control.h"

#include <gtest/gtest.h>

#include <array>

#include "druv/filecontrol.h"
#include "xfh/key_definition.h"

namespace druv::xfh {
namespace {

class FileControlTest : public ::testing::Test {
 protected:
  std::array<std::uint8_t, 128> fcd{};
  FileControlView view{fcd.data()};
};

TEST_F(FileControlTest, NoRecordAddressSurvivesACall) {
  druv_put_be32(&fcd[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
  CallFields f = copy_in(view, false);
  EXPECT_EQ(f.record_address, kNoRecordAddress);
  // Cleared so that the value checked below must have been written by copy_out.
  druv_put_be32(&fcd[DRUV_FC_RECORD_ADDRESS], 0);
  copy_out(view, f, FunctionClass::kReadNext, false);
  EXPECT_EQ(druv_get_be32(&fcd[DRUV_FC_RECORD_ADDRESS]), DRUV_NO_RECORD_ADDRESS);
}

TEST_F(FileControlTest, SixtyFourBitRecordAddressIsUsedWhenFlagged) {
  fcd[DRUV_FC_CONFIG_FLAGS_5D] = DRUV_CF5D_RECORD_ADDRESS_64;
  fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
  druv_put_be64(&fcd[DRUV_FC_RECORD_ADDRESS_64], 0x0000000123456789ULL);
  // A decoy: with the flag set this field is neither read nor overwritten, and still holds 7 at
  // the end.
  druv_put_be32(&fcd[DRUV_FC_RECORD_ADDRESS], 7);
  CallFields f = copy_in(view, false);
  EXPECT_EQ(f.record_address, 0x0000000123456789ULL);
  // The overlapping index name fields are not taken from the address bytes.
  EXPECT_EQ(f.index_name, nullptr);
  // Needs more than 32 bits, so a narrowing on the way out would show.
  f.record_address = 0x0000000200000000ULL;
  copy_out(view, f, FunctionClass::kReadNext, false);
  EXPECT_EQ(druv_get_be64(&fcd[DRUV_FC_RECORD_ADDRESS_64]), 0x0000000200000000ULL);
  EXPECT_EQ(druv_get_be32(&fcd[DRUV_FC_RECORD_ADDRESS]), 7u);
}

// The same bytes are read in two ways. For an open file the retry value is the lock retry, 9, and
// the handle is taken; for file information it is the open retry, 5, and the handle is left at 0.
// The access mode loses its status conversion bit in the second case.
TEST_F(FileControlTest, OpenOnlyFieldsAreReadOnlyWhenClosedOrForFileInfo) {
  druv_put_be16(&fcd[DRUV_FC_MAX_RECORD_LENGTH], 80);
  druv_put_be16(&fcd[DRUV_FC_OPEN_RETRY], 5);
  druv_put_be16(&fcd[DRUV_FC_LOCK_RETRY], 9);
  fcd[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC | DRUV_ACCESS_CONVERT_STATUS;
  fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_IO;
  druv_put_ptr(&fcd[DRUV_FC_FILE_HANDLE], reinterpret_cast<void*>(0x1234));

  CallFields open_file = copy_in(view, false);
  EXPECT_FALSE(open_file.open_fields_read);
  EXPECT_EQ(open_file.retry, 9);
  EXPECT_EQ(open_file.file_handle, 0x1234u);

  CallFields info = copy_in(view, true);
  EXPECT_EQ(info.max_record_length, 80);
  EXPECT_EQ(info.retry, 5);
  EXPECT_EQ(info.access_mode, DRUV_ACCESS_DYNAMIC);
  EXPECT_EQ(info.file_handle, 0u);
}

TEST_F(FileControlTest, OpenWritesBackTheFileAttributesAndOtherCallsDoNot) {
  CallFields f = copy_in(view, false);
  f.max_record_length = 200;
  f.file_format = 4;
  f.open_mode = DRUV_OPEN_INPUT;
  f.file_handle = 0xCAFE;
  // After a read the changed length and format must stay out of the caller's record; the same
  // fields reach it when the class is an open.
  copy_out(view, f, FunctionClass::kReadNext, false);
  EXPECT_EQ(druv_get_be16(&fcd[DRUV_FC_MAX_RECORD_LENGTH]), 0);
  EXPECT_EQ(fcd[DRUV_FC_FILE_FORMAT], 0);
  copy_out(view, f, FunctionClass::kOpen, false);
  EXPECT_EQ(druv_get_be16(&fcd[DRUV_FC_MAX_RECORD_LENGTH]), 200);
  EXPECT_EQ(fcd[DRUV_FC_FILE_FORMAT], 4);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(druv_get_ptr(&fcd[DRUV_FC_FILE_HANDLE])), 0xCAFEu);
}

TEST(FileStatusTest, NineStatusHasABinarySecondByte) {
  FileStatus s = status::kFileLocked;
  EXPECT_EQ(s.first(), '9');
  EXPECT_EQ(s.second(), 0x41);
  EXPECT_EQ(s.value(), DRUV_STATUS_9(65));
  // The result holds the first status byte in its high half: 0x31 and 0x30 are the characters 1
  // and 0. A plain 0 stands for success, not for two zero bytes.
  EXPECT_EQ(FileStatus::from_result(0x3130), status::kEndOfFile);
  EXPECT_EQ(FileStatus::from_result(0), status::kOk);
}

// The short record status does not count as a failure, so not-found replaces it; disk full then
// comes too late to replace not-found.
TEST(FileStatusTest, KeepFirstKeepsTheFirstFailure) {
  FileStatus s = status::kOk;
  s.keep_first(status::kShortRecord).keep_first(status::kNotFound).keep_first(status::kDiskFull);
  EXPECT_EQ(s, status::kNotFound);
}

// A block with one key of the given component lengths.
std::vector<std::uint8_t> key_block(std::initializer_list<std::uint32_t> lengths) {
  // A 14-byte header, a 16-byte key entry and 10 bytes for each component; two components make 50
  // bytes.
  std::vector<std::uint8_t> b(14 + 16 + 10 * lengths.size(), 0);
  druv_put_be16(&b[0], static_cast<std::uint16_t>(b.size()));
  druv_put_be16(&b[6], 1);
  druv_put_be16(&b[14], static_cast<std::uint16_t>(lengths.size()));
  // Offset of the first component, 14 + 16.
  druv_put_be16(&b[16], 30);
  b[18] = 0x10;
  std::size_t at = 30;
  for (std::uint32_t length : lengths) {
    druv_put_be32(&b[at + 2], 4);
    druv_put_be32(&b[at + 6], length);
    at += 10;
  }
  return b;
}

TEST(KeyDefinitions, ParsesComponents) {
  auto block = key_block({10, 6});
  ParsedKeys parsed = parse_key_definitions(block);
  ASSERT_EQ(parsed.status, status::kOk);
  ASSERT_EQ(parsed.keys.size(), 1u);
  EXPECT_TRUE(parsed.keys[0].is_prime());
  EXPECT_EQ(parsed.keys[0].length(), 16u);
}

TEST(KeyDefinitions, RefusesBadKeysWith9161) {
  // A component of length 0 is refused, and so is a key of 1017 bytes, whether in one component or
  // as 1000 + 17. The 1016 bytes below are the longest accepted here.
  for (auto block : {key_block({10, 0}), key_block({1000, 17}), key_block({1017})}) {
    EXPECT_EQ(parse_key_definitions(block).status, status::kUnsupported);
  }
  EXPECT_EQ(parse_key_definitions(key_block({1000, 16})).status, status::kOk);
  auto cut = key_block({10});
  // The block says it is 40 bytes long, but its only component, at 30 to 39, is cut in the middle.
  cut.resize(35);
  EXPECT_EQ(parse_key_definitions(cut).status, status::kUnsupported);
}

}  // namespace
}  // namespace druv::xfh
