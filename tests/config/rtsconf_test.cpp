// qV_getrtsconf and the four getters, through their exported C interface.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "config/tunables.h"
#include "config_test_support.h"
#include "druv/config.h"

namespace druv::config {
namespace {

// Calls the exported C functions that hand tunables to callers as big-endian bytes. Numbers are
// read through read_number and texts straight through qV_getrtsconf, whose length argument is the
// buffer's capacity on the way in and the text's length on the way out. The expected results are 0
// for a value returned, -1 for a name that is unknown or not readable, and 79 for a kind that
// cannot be returned. Buffers are filled with a marker byte before a read so that untouched bytes
// can be told from stored ones.
class RtsConfTest : public test::FreshConfigTest {};

using Bytes4 = std::array<unsigned char, 4>;

int read_number(const char* name, Bytes4& value) {
  // The length stays zero and numbers still arrive, so a number is stored as four bytes whatever
  // capacity is passed. The value buffer must always have room for four.
  Bytes4 length{};
  value.fill(0xEE);
  return qV_getrtsconf(name, nullptr, length.data(), value.data());
}

TEST_F(RtsConfTest, LockModeReadsOneAndUpperCaseNameIsUnknown) {
  Bytes4 value;
  EXPECT_EQ(read_number("lock_mode", value), 0);
  EXPECT_EQ(value, (Bytes4{0, 0, 0, 1}));
  value.fill(0xEE);
  EXPECT_EQ(read_number("LOCK_MODE", value), -1);
  // A failed look-up must leave the caller's buffer as it was.
  EXPECT_EQ(value, (Bytes4{0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(RtsConfTest, NumbersAreStoredBigEndianWhateverTheKind) {
  // The segment size 65536 is 0x00010000, hence 00 01 00 00, and the -1 of core_on_error is four
  // 0xFF bytes. The quote character is widened to four bytes with its code in the last one.
  const std::pair<const char*, Bytes4> cases[] = {
      {"shared_memory_segment_size", {0x00, 0x01, 0x00, 0x00}},
      {"max_file_handles", {0, 0, 0, 0xFF}},
      {"core_on_error", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"dynamic_memory_limit", {0x7F, 0xFF, 0xFF, 0xFF}},
      {"long_filenames", {0, 0, 0, 1}},
      {"case_sensitivity", {0, 0, 0, 0}},
      {"filename_quote_char", {0, 0, 0, '"'}},
      {"filename_escape_char", {0, 0, 0, 0}},
      {"faultfind_recsize", {0, 0, 0, 64}},
  };
  for (const auto& [name, expected] : cases) {
    Bytes4 value;
    EXPECT_EQ(read_number(name, value), 0) << name;
    EXPECT_EQ(value, expected) << name;
  }
}

TEST_F(RtsConfTest, NameEndsAtSpaceOrNulAndIsAtMostThirtyOneCharacters) {
  Bytes4 value;
  EXPECT_EQ(read_number("lock_mode                       ", value), 0);  // space-padded item
  EXPECT_EQ(value, (Bytes4{0, 0, 0, 1}));
  // The space after lock_mode ends the name, so the letters behind it play no part.
  const char item[] = {'l', 'o', 'c', 'k', '_', 'm', 'o', 'd', 'e', ' ', 'x', 'y', 'z', '\0'};
  EXPECT_EQ(read_number(item, value), 0);
  // Only the first 31 characters of an unterminated item are read, so a
  // longer name is never matched against a shorter one by accident.
  const std::string long_name = "program_environment_mapper_and_more";
  // This name has 35 characters and the first 31 are "program_environment_mapper_and_". That
  // matches nothing, although the table does hold program_environment_mapper.
  EXPECT_EQ(read_number(long_name.c_str(), value), -1);
  // The table has slots whose name is the empty string; an empty or blank item must not match one
  // of them.
  EXPECT_EQ(read_number("", value), -1);
  EXPECT_EQ(read_number("   ", value), -1);
  EXPECT_EQ(qV_getrtsconf(nullptr, nullptr, nullptr, value.data()), -1);
}

TEST_F(RtsConfTest, SlotsNotReadableByNameAreUnknown) {
  // These names are in the table, yet the caller gets the same -1 as for an invented one.
  for (const char* name : {"sort_memory", "cobol_switch", "default_cancel_mode",
                           "nulls_in_ls_files", "errors_to_stderr", "console_size"}) {
    Bytes4 value;
    EXPECT_EQ(read_number(name, value), -1) << name;
  }
}

TEST_F(RtsConfTest, ArraysReadableByNameAreAKindThatCannotBeReturned) {
  // Only the arrays signal_regime and screen_attribute are readable by name
  // without being an integer, boolean, character or text.
  int unreadable = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const SlotEntry* e = slot_entry(slot);
    // The null test has to come first, because the next one reads the name's first character.
    if (e->name == nullptr || *e->name == '\0' || !e->readable_by_name()) continue;
    std::array<unsigned char, 64> text{};
    // The capacity is given big-endian and equals the size of the text buffer, which also has room
    // for the four bytes of a number.
    Bytes4 length{0, 0, 0, 64};
    const int result = qV_getrtsconf(e->name, nullptr, length.data(), text.data());
    if (result == 79) {
      ++unreadable;
      EXPECT_TRUE(slot == 28 || slot == 58) << slot;
    } else {
      EXPECT_EQ(result, 0) << e->name;
    }
  }
  EXPECT_EQ(unreadable, 2);
}

TEST_F(RtsConfTest, TextIsCutAtTheBufferAndPaddedWithSpaces) {
  ensure_set_up();
  mutable_tunables().debugger_command = "gdb --batch";
  struct Case {
    std::uint32_t capacity;
    std::string expected;
  };
  // The four cases cut the text, fit it exactly without a NUL, pad it with four spaces, and write
  // nothing at all.
  const Case cases[] = {{5, "gdb -"}, {11, "gdb --batch"}, {15, "gdb --batch    "}, {0, ""}};
  for (const Case& c : cases) {
    // Twenty bytes exceed the largest capacity, 15, so the byte just after the permitted area can
    // be checked in each case.
    std::array<unsigned char, 20> buffer;
    buffer.fill('#');
    Bytes4 length{0, 0, 0, static_cast<unsigned char>(c.capacity)};
    EXPECT_EQ(qV_getrtsconf("debugger_command", nullptr, length.data(), buffer.data()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), c.capacity), c.expected);
    EXPECT_EQ(buffer[c.capacity], '#') << "wrote past the buffer";
    // The full length is reported even when the text was cut: with a capacity of 5 it still says
    // 11, which lets a caller notice the loss.
    EXPECT_EQ(length, (Bytes4{0, 0, 0, 11})) << "receives the text's length";
  }
}

// The text's default is a null pointer. It reads as a successful empty text, so the buffer is
// filled with spaces and the length becomes 0.
TEST_F(RtsConfTest, UnsetTextReadsAsEmpty) {
  std::array<unsigned char, 6> buffer;
  buffer.fill('#');
  Bytes4 length{0, 0, 0, 6};
  EXPECT_EQ(qV_getrtsconf("faultfind_outfile", nullptr, length.data(), buffer.data()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 6), "      ");
  EXPECT_EQ(length, (Bytes4{0, 0, 0, 0}));
}

TEST_F(RtsConfTest, GettersStoreTwoBytesBigEndian) {
  using Bytes2 = std::array<unsigned char, 2>;
  Bytes2 out;
  // This first round reads the defaults; the second, after the block was changed, shows that the
  // getters take the current value at each call.
  EXPECT_EQ(qV_GETLOCKMODE(out.data()), 0);
  EXPECT_EQ(out, (Bytes2{0, 1}));
  EXPECT_EQ(qV_GETIXBLKSZ(out.data()), 0);
  EXPECT_EQ(out, (Bytes2{0, 0}));
  EXPECT_EQ(qV_GETRETRY(out.data()), 0);
  EXPECT_EQ(out, (Bytes2{0, 0}));
  EXPECT_EQ(qV_GETSKIPONLOCK(out.data()), 0);
  EXPECT_EQ(out, (Bytes2{0, 0}));

  ensure_set_up();
  TunableBlock& block = mutable_tunables();
  block.lock_mode = 2;
  block.isam_block_size = 0x12345;  // only the low 16 bits are stored
  // qV_GETRETRY returns this field as stored, not inverted, so a result of 1 means that no retry
  // is made.
  block.noretry_on_decl = 1;
  block.skip_on_lock = 1;
  EXPECT_EQ(qV_GETLOCKMODE(out.data()), 0);
  EXPECT_EQ(out, (Bytes2{0x00, 0x02}));
  EXPECT_EQ(qV_GETIXBLKSZ(out.data()), 0);
  EXPECT_EQ(out, (Bytes2{0x23, 0x45}));
  EXPECT_EQ(qV_GETRETRY(out.data()), 0);
  EXPECT_EQ(out, (Bytes2{0, 1}));
  EXPECT_EQ(qV_GETSKIPONLOCK(out.data()), 0);
  EXPECT_EQ(out, (Bytes2{0, 1}));
  // A null output pointer is accepted and still gives 0.
  EXPECT_EQ(qV_GETLOCKMODE(nullptr), 0);
}

}  // namespace
}  // namespace druv::config
