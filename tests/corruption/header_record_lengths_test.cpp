// The file header keeps the maximum and minimum record lengths in four
// bytes (offsets 0x36 and 0x3A); FileControl carries two.  A header whose
// lengths do not fit is refused at OPEN with "39" - also when the caller
// accepts the file's attributes - and by the file information 00 06, so
// that no file ever works with a longer record than the one FileControl
// reports.  Record areas here are exactly as long as the caller declares,
// so that a transfer past them is caught by the sanitizer build.
#include <gtest/gtest.h>

#include "corruption/corruption_support.h"

namespace druv::corruption {
namespace {

constexpr std::size_t kHeaderMaxLength = 0x36;
constexpr std::size_t kHeaderMinLength = 0x3A;

struct HeaderKind {
  std::string name;
  std::uint8_t organization;
  std::uint8_t compression;
};

std::ostream& operator<<(std::ostream& out, const HeaderKind& k) { return out << k.name; }

Shape shape_of(const HeaderKind& k, std::uint16_t max_length) {
  Shape s;
  s.organization = k.organization;
  s.recording_mode = DRUV_RECORDING_VARIABLE;
  s.compression = k.compression;
  s.access_mode = DRUV_ACCESS_SEQUENTIAL;
  s.max_length = max_length;
  s.min_length = 1;
  return s;
}

class HeaderRecordLengths : public ::testing::TestWithParam<HeaderKind> {
 protected:
  // A file of three 80-byte records whose header then says `value` at
  // `field`.
  void write_file_claiming(std::size_t field, std::uint32_t value) {
    {
      Fcd w(path_, shape_of(GetParam(), 80));
      ASSERT_EQ(w.fa(DRUV_OP_OPEN_OUTPUT), st('0', '0'));
      for (char c : {'a', 'b', 'c'}) ASSERT_EQ(w.write(std::string(80, c)), st('0', '0'));
      ASSERT_EQ(w.fa(DRUV_OP_CLOSE), st('0', '0'));
    }
    Bytes bytes = read_file(path_);
    ASSERT_GT(bytes.size(), 128u);
    druv_put_be32(&bytes[field], value);
    write_file(path_, bytes);
  }

  // OPEN with the caller accepting the file's attributes, its record area
  // `declared` bytes long.
  std::uint16_t open_accepting(std::uint8_t code, std::uint16_t declared, bool& stays_open) {
    Fcd f(path_, shape_of(GetParam(), declared));
    f.at(DRUV_FC_LOCK_FLAGS_19) |= DRUV_LF19_ACCEPT_ATTRIBUTES;
    const std::uint16_t opened = f.fa(code);
    stays_open = f.is_open();
    if (f.is_open()) {
      // Whatever was reported must be what the area takes.
      (void)f.fa(DRUV_OP_READ_NEXT);
      (void)f.write(std::string(declared, 'z'));
    }
    return opened;
  }

  ScratchDir dir_;
  std::string path_ = dir_.file("lengths.dat");
};

TEST_P(HeaderRecordLengths, OpenRefusesLengthsFileControlCannotCarry) {
  // 0x10001 would be reported as 1, 0x10050 as 80: lengths cut to two
  // bytes while the file keeps the full ones.
  const struct {
    std::size_t field;
    std::uint32_t value;
    std::uint16_t declared;
  } cases[] = {{kHeaderMaxLength, 0x10001, 1},   {kHeaderMaxLength, 0x10050, 80},
               {kHeaderMaxLength, 0x10064, 100}, {kHeaderMaxLength, 0xFFFFFFFF, 80},
               {kHeaderMinLength, 0x10001, 80},  {kHeaderMinLength, 0xFFFFFFFF, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field) + " = " + std::to_string(c.value));
    write_file_claiming(c.field, c.value);
    for (std::uint8_t code : {DRUV_OP_OPEN_INPUT, DRUV_OP_OPEN_IO, DRUV_OP_OPEN_EXTEND}) {
      bool stays_open = true;
      EXPECT_EQ(status_text(open_accepting(code, c.declared, stays_open)), "39") << int{code};
      EXPECT_FALSE(stays_open);
    }
    Fcd plain(path_, shape_of(GetParam(), 80));
    EXPECT_EQ(status_text(plain.fa(DRUV_OP_OPEN_INPUT)), "39");
    EXPECT_FALSE(plain.is_open());
  }
}

TEST_P(HeaderRecordLengths, FileInformationRefusesLengthsFileControlCannotCarry) {
  write_file_claiming(kHeaderMaxLength, 0x10050);
  Shape probe = shape_of(GetParam(), 80);
  probe.organization = DRUV_ORG_FROM_HEADER;
  Fcd info(path_, probe);
  EXPECT_EQ(status_text(info.special(DRUV_SP_FILE_INFO)), "39");
  EXPECT_EQ(druv_get_be16(&info.at(DRUV_FC_MAX_RECORD_LENGTH)), 80u);
}

TEST_P(HeaderRecordLengths, LongestLengthFileControlCarriesIsAccepted) {
  write_file_claiming(kHeaderMaxLength, 0xFFFF);
  Fcd f(path_, shape_of(GetParam(), 0xFFFF));
  f.at(DRUV_FC_LOCK_FLAGS_19) |= DRUV_LF19_ACCEPT_ATTRIBUTES;
  ASSERT_EQ(status_text(f.fa(DRUV_OP_OPEN_INPUT)), "00");
  EXPECT_EQ(druv_get_be16(&f.at(DRUV_FC_MAX_RECORD_LENGTH)), 0xFFFFu);
  EXPECT_EQ(status_text(f.fa(DRUV_OP_CLOSE)), "00");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HeaderRecordLengths,
    ::testing::Values(HeaderKind{"SeqVariable", DRUV_ORG_RECORD_SEQUENTIAL, 0},
                      HeaderKind{"SeqCompressed1", DRUV_ORG_RECORD_SEQUENTIAL, 1},
                      HeaderKind{"SeqCompressed3", DRUV_ORG_RECORD_SEQUENTIAL, 3},
                      HeaderKind{"RelVariable", DRUV_ORG_RELATIVE, 0},
                      HeaderKind{"RelCompressed", DRUV_ORG_RELATIVE, 1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace druv::corruption
