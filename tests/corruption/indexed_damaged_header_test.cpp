// Damaged indexed files at open: for files of the formats 1, 2, 3 (variable,
// with the free-space table), 4 (a key with duplicates) and 8, created and
// closed through the handler, every byte of the header in node 0 is flipped
// in turn, then the bytes of the key information and of the free-space
// table, and the index (or single file) is cut at many lengths.  Each
// damaged file is opened for input and for input-output and closed; every
// answer must be a documented status, and a damaged file may open only when
// the byte it changed is one the open does not depend on.  One process, so
// a crash or a sanitizer report fails the program.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "corruption/corruption_support.h"

namespace druv::corruption {
namespace {

struct IndexedKind {
  std::string name;
  std::uint8_t format;
  std::uint8_t recording_mode;
  std::uint8_t key_flags;  // of the second key
};

std::ostream& operator<<(std::ostream& out, const IndexedKind& k) { return out << k.name; }

Bytes key_block() {
  // two keys: bytes 0-7, and bytes 8-11 with the flags patched in by the test
  Bytes b(14 + 2 * 16 + 2 * 10, 0);
  druv_put_be16(&b[0], static_cast<std::uint16_t>(b.size()));
  druv_put_be16(&b[6], 2);
  for (std::uint16_t k = 0; k < 2; ++k) {
    std::uint8_t* e = &b[14 + 16 * k];
    druv_put_be16(e, 1);
    druv_put_be16(e + 2, static_cast<std::uint16_t>(46 + 10 * k));
    druv_put_be32(&b[46 + 10 * k + 2], k == 0 ? 0 : 8);
    druv_put_be32(&b[46 + 10 * k + 6], k == 0 ? 8 : 4);
  }
  return b;
}

class DamagedIndexedFile : public ::testing::TestWithParam<IndexedKind> {
 protected:
  void SetUp() override {
    keys_ = key_block();
    keys_[14 + 16 + 4] = GetParam().key_flags;
    ASSERT_EQ(open(DRUV_OP_OPEN_OUTPUT), st('0', '0'));
    ASSERT_EQ(call(DRUV_OP_CLOSE), st('0', '0'));
    target_ = GetParam().format >= 8 ? data_ : index_;
    good_ = read_file(target_);
    ASSERT_GE(good_.size(), 1536u);
  }

  std::uint16_t call(std::uint8_t code) {
    unsigned char op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)XFH_FUNC(op, fcd_.data());
    return druv_file_status(fcd_.data());
  }

  std::uint16_t open(std::uint8_t code) {
    fcd_.fill(0);
    fcd_[DRUV_FC_ORGANIZATION] = DRUV_ORG_INDEXED;
    fcd_[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
    fcd_[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd_[DRUV_FC_FILE_FORMAT] = GetParam().format;
    fcd_[DRUV_FC_RECORDING_MODE] = GetParam().recording_mode;
    druv_put_be16(&fcd_[DRUV_FC_MAX_RECORD_LENGTH], 40);
    druv_put_be16(&fcd_[DRUV_FC_MIN_RECORD_LENGTH], GetParam().recording_mode ? 12 : 40);
    druv_put_be32(&fcd_[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
    druv_put_be16(&fcd_[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(data_.size()));
    druv_put_be16(&fcd_[DRUV_FC_INDEX_NAME_LENGTH], static_cast<std::uint16_t>(index_.size()));
    druv_put_ptr(&fcd_[DRUV_FC_NAME_PTR], data_.data());
    druv_put_ptr(&fcd_[DRUV_FC_INDEX_NAME_PTR], index_.data());
    druv_put_ptr(&fcd_[DRUV_FC_RECORD_AREA], area_.data());
    druv_put_ptr(&fcd_[DRUV_FC_KEY_DEFINITIONS], keys_.data());
    return call(code);
  }

  // Opens the damaged file both ways; every status documented, and the
  // file closed again when it opened.  The status of the input open.
  std::uint16_t try_open(const Bytes& damaged, const std::string& what) {
    std::uint16_t input = 0;
    for (const std::uint8_t mode : {DRUV_OP_OPEN_INPUT, DRUV_OP_OPEN_IO}) {
      write_file(target_, damaged);
      const std::uint16_t s = open(mode);
      if (mode == DRUV_OP_OPEN_INPUT) input = s;
      EXPECT_TRUE(documented(s)) << what << ": " << status_text(s);
      if (fcd_[DRUV_FC_OPEN_MODE] < DRUV_OPEN_CLOSED) {
        const std::uint16_t c = call(DRUV_OP_CLOSE);
        EXPECT_TRUE(documented(c)) << what << " close: " << status_text(c);
      }
    }
    return input;
  }

  ScratchDir dir_;
  std::string data_ = dir_.file("d.dat");
  std::string index_ = dir_.file("d.idx");
  std::string target_;
  Bytes keys_;
  Bytes good_;
  std::array<std::uint8_t, 128> fcd_{};
  Bytes area_ = Bytes(40, 0);
};

TEST_P(DamagedIndexedFile, EveryHeaderByteFlippedAnswersAStatus) {
  std::size_t refused = 0;
  for (std::size_t i = 0; i < 208; ++i) {
    Bytes d = good_;
    d[i] ^= 0xFF;
    if (try_open(d, "header byte " + std::to_string(i)) != st('0', '0')) ++refused;
  }
  // the stamps, the user area and the counters may change freely; the rest
  // of the header is checked (formats 1 and 2 have 79 header bytes)
  EXPECT_GT(refused, GetParam().format <= 2 ? 20u : 40u);
}

TEST_P(DamagedIndexedFile, KeyInformationAndTablesDamagedAnswerAStatus) {
  const std::size_t node = 512;
  for (std::size_t i = node; i < node + 64; ++i) {
    Bytes d = good_;
    d[i] ^= 0xA5;
    (void)try_open(d, "key information byte " + std::to_string(i - node));
  }
  for (std::size_t i = 1536; i < good_.size() && i < 1536 + 32; ++i) {
    Bytes d = good_;
    d[i] = 0xFF;
    (void)try_open(d, "byte " + std::to_string(i));
  }
  for (std::size_t cut : {0u, 1u, 100u, 207u, 208u, 511u, 512u, 600u, 1023u, 1024u, 1535u}) {
    if (cut >= good_.size()) continue;
    (void)try_open(Bytes(good_.begin(), good_.begin() + static_cast<std::ptrdiff_t>(cut)),
             "cut at " + std::to_string(cut));
  }
}

TEST_P(DamagedIndexedFile, AMarkLeftByAWriterAnswers9041) {
  Bytes d = good_;
  if (GetParam().format <= 2) {
    d[0x0C] = 1;
  } else {
    d[7] = 1;
  }
  write_file(target_, d);
  EXPECT_EQ(open(DRUV_OP_OPEN_INPUT), st('9', 41));
  EXPECT_EQ(fcd_[DRUV_FC_OPEN_MODE], DRUV_OPEN_CLOSED);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedIndexedFile,
    ::testing::Values(IndexedKind{"Format1", 1, DRUV_RECORDING_FIXED, 0},
                      IndexedKind{"Format2", 2, DRUV_RECORDING_FIXED, 0x40},
                      IndexedKind{"Format3Variable", 3, DRUV_RECORDING_VARIABLE, 0},
                      IndexedKind{"Format4Duplicates", 4, DRUV_RECORDING_FIXED, 0x40},
                      IndexedKind{"Format8Variable", 8, DRUV_RECORDING_VARIABLE, 0x40}),
    [](const ::testing::TestParamInfo<IndexedKind>& info) { return info.param.name; });

}  // namespace
}  // namespace druv::corruption
