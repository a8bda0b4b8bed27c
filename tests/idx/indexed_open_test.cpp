// OPEN and CLOSE of indexed files through XFH_FUNC: create, recognise,
// close with the marker cleared, and the statuses of the checks at open.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "idx/op_test_support.h"
#include "rel/rel_test_support.h"
#include "xfh/core_state.h"
#include "xfh/idx/indexed_organisation.h"

namespace druv::testing {
namespace {

// Keys of one component {offset, length, flags}, as the operations' tests
// give them.
using KeySpec = OpKeySpec;

// Holds the control block of one file together with the buffers its pointer fields refer to: both
// names, the key block and the record area. Those addresses are taken once in the constructor, so
// the object must stay where it was built; a copy would still point into the first one.
class IdxFcd {
 public:
  IdxFcd(std::string data, std::string index, std::uint8_t format, std::uint16_t max,
         std::vector<KeySpec> keys)
      : data_(std::move(data)), index_(std::move(index)), keys_(op_key_block(keys)) {
    record_.assign(max + 16u, 0);
    fcd_[DRUV_FC_ORGANIZATION] = DRUV_ORG_INDEXED;
    fcd_[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    fcd_[DRUV_FC_FILE_FORMAT] = format;
    fcd_[DRUV_FC_RECORDING_MODE] = DRUV_RECORDING_FIXED;
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(data_.size()));
    druv_put_be16(&fcd_[DRUV_FC_INDEX_NAME_LENGTH], static_cast<std::uint16_t>(index_.size()));
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], max);
    druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], max);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], data_.data());
    druv_put_ptr(&fcd_[DRUV_FC_INDEX_NAME_PTR], index_.data());
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], record_.data());
    druv_put_ptr(&fcd_[DRUV_FC_KEY_DEFINITIONS], keys_.data());
  }
  // A failed ASSERT leaves a test early with the file still open. A mode below DRUV_OPEN_CLOSED
  // counts as open here, and the body runs before the members go, so the close still finds its
  // names and record area.
  ~IdxFcd() {
    if (fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED) (void)op(DRUV_OP_CLOSE);
  }

  // The status is read back from the control block after the call, not from the return value.
  // Two-digit statuses come out as "00" or "39"; a nine status with a number comes out as "9/045".
  std::string op(std::uint8_t code) {
    std::uint8_t o[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)XFH_FUNC(o, fcd_.data());
    return status_text(fcd_.data());
  }
  std::uint8_t& byte(std::size_t offset) { return fcd_[offset]; }
  void set_be16(std::size_t offset, std::uint16_t v) { druv_put_be16(&fcd_[offset], v); }
  // Assigning keys_ may move its storage, so the pointer in the control block has to be stored
  // again each time.
  void set_keys(std::vector<KeySpec> keys) {
    keys_ = op_key_block(keys);
    druv_put_ptr(&fcd_[DRUV_FC_KEY_DEFINITIONS], keys_.data());
  }

 private:
  std::array<std::uint8_t, 128> fcd_{};
  std::string data_;
  std::string index_;
  std::vector<std::uint8_t> keys_;
  std::vector<std::uint8_t> record_;
};

// dir comes first because members are initialised in order of declaration, and both paths are
// built from it.
class IndexedOpen : public ::testing::Test {
 protected:
  RelScratchDir dir;
  std::string data = dir.file("f.dat");
  std::string index = dir.file("f.idx");
};

TEST_F(IndexedOpen, CreatesClosesAndReopensEveryFormat) {
  for (const std::uint8_t format : {1, 2, 3, 4, 8, 9, 0, 7}) {
    SCOPED_TRACE(static_cast<int>(format));
    IdxFcd f(data, index, format, 40, {{0, 8, 0}, {8, 4, 0x40}});
    ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
    ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
    const bool one_file = format >= 7;
    const std::vector<std::uint8_t> node0 = file_bytes(one_file ? data : index);
    // Formats 1 and 2 keep another value in byte 7, and a request for format 0 makes format 2, so
    // the marker is looked for from 3 upwards.
    if (format >= 3) {
      EXPECT_EQ(node0.at(7), 0) << "the close clears the update marker";
    }
    // With the caller's format zeroed, the value found after the open must have come from the file
    // and not from the request.
    f.byte(DRUV_FC_FILE_FORMAT) = 0;
    ASSERT_EQ(f.op(DRUV_OP_OPEN_INPUT), "00");
    const std::uint8_t reported = format == 0 ? 2 : format == 7 ? 8 : format;
    EXPECT_EQ(f.byte(DRUV_FC_FILE_FORMAT), reported);
    ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
    // The next round creates under the same names and should start with neither file present.
    std::remove(data.c_str());
    std::remove(index.c_str());
  }
}

TEST_F(IndexedOpen, KeysInAnotherOrderOpenAndOthersDoNot) {
  IdxFcd f(data, index, 3, 40, {{0, 8, 0}, {8, 4, 0x40}});
  ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  f.set_keys({{8, 4, 0x40}, {0, 8, 0}});
  EXPECT_EQ(f.op(DRUV_OP_OPEN_IO), "00");
  xfh::OpenContext* open = xfh::core().current_open;
  ASSERT_NE(open, nullptr);
  // The argument is the caller's key number and the result the file's: the caller now lists the
  // key at offset 8 first, which the file holds as key 1. A number past the last key gives 0xFFFF.
  EXPECT_EQ(xfh::idx::file_key_number(*open, 0), 1);
  EXPECT_EQ(xfh::idx::file_key_number(*open, 1), 0);
  EXPECT_EQ(xfh::idx::file_key_number(*open, 2), 0xFFFF);
  EXPECT_EQ(f.op(DRUV_OP_CLOSE), "00");
  f.set_keys({{0, 8, 0}, {8, 5, 0x40}});
  EXPECT_EQ(f.op(DRUV_OP_OPEN_INPUT), "39");
}

// The steps build on each other: each one starts from the files and control block the step before
// it left behind.
TEST_F(IndexedOpen, StatusesOfTheChecksAtOpen) {
  IdxFcd f(data, index, 3, 40, {{0, 8, 0}});
  ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  f.set_be16(DRUV_FC_COLLATION_ID, 5);
  EXPECT_EQ(f.op(DRUV_OP_OPEN_INPUT), "9/045");
  f.set_be16(DRUV_FC_COLLATION_ID, 0);
  // a writer that stopped while holding the file left the marker set
  std::vector<std::uint8_t> node0 = file_bytes(index);
  node0[7] = 1;
  put_file_bytes(index, node0);
  EXPECT_EQ(f.op(DRUV_OP_OPEN_INPUT), "9/041");
  // This copy still has the marker set. When it is put back without its data file the answer is
  // 9/043 and not 9/041, so the missing half is noticed before the marker counts.
  const std::vector<std::uint8_t> kept = file_bytes(index);
  std::remove(index.c_str());
  EXPECT_EQ(f.op(DRUV_OP_OPEN_INPUT), "9/043");
  // the data file missing beside its index: the index is never replaced
  std::remove(data.c_str());
  put_file_bytes(index, kept);
  EXPECT_EQ(f.op(DRUV_OP_OPEN_INPUT), "9/043");
  EXPECT_EQ(f.op(DRUV_OP_OPEN_IO), "9/043");
  EXPECT_EQ(file_bytes(index), kept);
  EXPECT_FALSE(std::filesystem::exists(data));
  std::remove(index.c_str());
  EXPECT_EQ(f.op(DRUV_OP_OPEN_INPUT), "35");
  // I-O of a missing file creates it
  EXPECT_EQ(f.op(DRUV_OP_OPEN_IO), "05");
  EXPECT_EQ(f.byte(DRUV_FC_OPEN_MODE), DRUV_OPEN_IO);
  EXPECT_EQ(f.op(DRUV_OP_CLOSE), "00");
  f.set_keys({{0, 1017, 0}});
  // The record is made long enough to hold a key of 1017 bytes, so that the key's own length is
  // what gets refused.
  druv_put_be16(&f.byte(DRUV_FC_MAX_RECORD_LENGTH), 2000);
  EXPECT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "9/161");
}

}  // namespace
}  // namespace druv::testing
