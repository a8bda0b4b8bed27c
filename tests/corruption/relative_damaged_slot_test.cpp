// A relative file with one damaged slot among good ones: sequential reads
// report the damaged record with a status and go on past it to the records
// after it, forwards and backwards, instead of meeting it again.
#include <gtest/gtest.h>

#include "corruption/corruption_support.h"

namespace druv::corruption {
namespace {

Shape variable_shape(std::uint8_t compression) {
  Shape s;
  s.organization = DRUV_ORG_RELATIVE;
  s.recording_mode = DRUV_RECORDING_VARIABLE;
  s.access_mode = DRUV_ACCESS_DYNAMIC;
  s.max_length = 20;
  s.min_length = 1;
  s.compression = compression;
  return s;
}

struct Case {
  const char* what;
  std::uint8_t compression;
  std::size_t offset;  // from the start of slot 2
  std::uint8_t value;
};

TEST(RelativeDamagedSlot, SequentialReadsGoOnPastIt) {
  ScratchDir dir;
  const std::string path = dir.file("slots.dat");
  // Slots of 24 bytes (2-byte record header, 20 bytes of data, trailer)
  // from offset 128.
  const Case cases[] = {
      {"stored length above the data area", 0, 1, 0xFF},
      {"record header of another type", 0, 0, 0x70},
      {"compressed record that does not expand", 1, 2, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Fcd w(path, variable_shape(c.compression));
      ASSERT_EQ(w.fa(DRUV_OP_OPEN_OUTPUT), st('0', '0'));
      for (std::uint32_t key : {1u, 2u, 3u}) {
        w.set_key(key);
        ASSERT_EQ(w.write(std::string(12, static_cast<char>('A' + key))), st('0', '0'));
      }
      ASSERT_EQ(w.fa(DRUV_OP_CLOSE), st('0', '0'));
    }
    Bytes b = read_file(path);
    const std::size_t slot = (b.size() - 128) / 3;
    b[128 + slot + c.offset] = c.value;
    write_file(path, b);

    Fcd f(path, variable_shape(c.compression));
    ASSERT_EQ(f.fa(DRUV_OP_OPEN_INPUT), st('0', '0'));
    EXPECT_EQ(f.fa(DRUV_OP_READ_NEXT), st('0', '0'));
    const std::uint16_t damaged = f.fa(DRUV_OP_READ_NEXT);
    EXPECT_EQ(damaged >> 8, '9');
    EXPECT_EQ(f.fa(DRUV_OP_READ_NEXT), st('0', '0'));
    EXPECT_EQ(f.fa(DRUV_OP_READ_NEXT), st('1', '0'));
    // Backwards from the last record: the same damaged record, then the first.
    f.set_key(3);
    ASSERT_EQ(f.fa(DRUV_OP_START_EQUAL), st('0', '0'));
    EXPECT_EQ(f.fa(DRUV_OP_READ_PREVIOUS), st('0', '0'));
    EXPECT_EQ(f.fa(DRUV_OP_READ_PREVIOUS), damaged);
    EXPECT_EQ(f.fa(DRUV_OP_READ_PREVIOUS), st('0', '0'));
    EXPECT_EQ(f.fa(DRUV_OP_READ_PREVIOUS), st('1', '0'));
    // Read by its number the record stays damaged.
    f.set_key(2);
    EXPECT_EQ(f.fa(DRUV_OP_READ_RANDOM), damaged);
    EXPECT_EQ(f.fa(DRUV_OP_CLOSE), st('0', '0'));
  }
}

}  // namespace
}  // namespace druv::corruption
