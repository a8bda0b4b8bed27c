/*
 * Checks the decoding of two-byte operation codes into a function class, a lock choice and a start
 * relation. The first byte selects the family. Standard codes are classified by their second byte;
 * legacy codes are first translated to a standard code, with extra conditions on position and
 * previous reads, and take their lock choice from the mode passed as second argument.
 */
#include "xfh/operation_code.h"

#include <gtest/gtest.h>

#include "druv/filecontrol.h"

namespace druv::xfh {
namespace {

using F = FunctionClass;
using L = LockChoice;

// One standard code and what it must decode to. The relation is nonzero only for some start codes
// and tells them apart within one class.
struct FaCase {
  std::uint8_t code;
  FunctionClass function;
  LockChoice lock;
  std::uint8_t relation;
};

class FaTable : public ::testing::TestWithParam<FaCase> {};

TEST_P(FaTable, MapsSecondByteToClassAndLockVariant) {
  const FaCase& c = GetParam();
  DecodedOperation d = decode_operation({DRUV_OP_FAMILY_STANDARD, c.code}, 0);
  EXPECT_EQ(d.function, c.function);
  EXPECT_EQ(d.lock, c.lock);
  EXPECT_EQ(d.relation, c.relation);
}

// Several codes share a class and differ only in locking: 0xF5, 0x8D and 0xD9 all read the next
// record, with the automatic, no-lock and lock choice. Codes 0x06 and 0x07 lie among the opens but
// are unsupported.
INSTANTIATE_TEST_SUITE_P(Codes, FaTable,
                         ::testing::Values(FaCase{0x00, F::kOpen, L::kAutomatic, 0},
                                           FaCase{0x08, F::kOpen, L::kAutomatic, 0},
                                           FaCase{0x06, F::kUnsupported, L::kAutomatic, 0},
                                           FaCase{0x07, F::kUnsupported, L::kAutomatic, 0},
                                           FaCase{0xF5, F::kReadNext, L::kAutomatic, 0},
                                           FaCase{0x8D, F::kReadNext, L::kNoLock, 0},
                                           FaCase{0xD9, F::kReadNext, L::kLock, 0},
                                           FaCase{0xDF, F::kReadPrevious, L::kLock, 0},
                                           FaCase{0x8F, F::kReadByAddress, L::kNoLock, 0},
                                           FaCase{0xCE, F::kPositionalLast, L::kLock, 0},
                                           FaCase{0xD0, F::kPositionalFirst, L::kLock, 0},
                                           FaCase{0x93, F::kPositionalLast, L::kNoLock, 0},
                                           FaCase{0xE8, F::kStart, L::kAutomatic, 0},
                                           FaCase{0xEB, F::kStart, L::kAutomatic, 3},
                                           FaCase{0xFF, F::kStart, L::kAutomatic, 5},
                                           FaCase{0xED, F::kWriteAfterAdvancing, L::kAutomatic, 0},
                                           FaCase{0xEC, F::kWriteBeforeAdvancing, L::kAutomatic, 0},
                                           FaCase{0xFA, F::kWriteCarriageControl, L::kAutomatic, 0},
                                           FaCase{0x88, F::kCloseOther, L::kAutomatic, 0},
                                           FaCase{0x86, F::kCloseReel, L::kAutomatic, 0}));

// One legacy code with its standard counterpart. Position and previous read hold what the standard
// code cannot express, so the code alone is not a full translation.
struct LegacyCase {
  std::uint8_t code;
  std::uint8_t fa_code;
  FunctionClass function;
  std::uint8_t relation;
  LegacyPosition position;
  bool requires_previous_read;
};

class LegacyTable : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyTable, TranslatesToStandardCode) {
  const LegacyCase& c = GetParam();
  // Mode 2 makes the lock choice no-lock for every row, opens and writes included, so the table
  // needs no lock column.
  DecodedOperation d = decode_operation({DRUV_OP_FAMILY_LEGACY, c.code}, 2);
  EXPECT_EQ(d.fa_code, c.fa_code);
  EXPECT_EQ(d.function, c.function);
  EXPECT_EQ(d.relation, c.relation);
  EXPECT_EQ(d.legacy_position, c.position);
  EXPECT_EQ(d.requires_previous_read, c.requires_previous_read);
  EXPECT_EQ(d.lock, LockChoice::kNoLock);
}

// Codes 0x42 and 0x47 both become 0xF6: the first asks for the last record by position, the second
// searches with relation 3. Write 0x50 and delete 0x70 need a previous read, rewrite 0x61 does
// not.
INSTANTIATE_TEST_SUITE_P(
    Codes, LegacyTable,
    ::testing::Values(LegacyCase{0x0A, 0x02, F::kOpen, 0, LegacyPosition::kNone, false},
                      LegacyCase{0x0C, 0x08, F::kOpen, 0, LegacyPosition::kNone, false},
                      LegacyCase{0x20, 0x80, F::kClose, 0, LegacyPosition::kNone, false},
                      LegacyCase{0x42, 0xF6, F::kReadRandom, 0, LegacyPosition::kLast, false},
                      LegacyCase{0x47, 0xF6, F::kReadRandom, 3, LegacyPosition::kNone, false},
                      LegacyCase{0x34, 0xE8, F::kStart, 0, LegacyPosition::kFirst, false},
                      LegacyCase{0x3A, 0xFF, F::kStart, 5, LegacyPosition::kNone, false},
                      LegacyCase{0x50, 0xF3, F::kWrite, 0, LegacyPosition::kNone, true},
                      LegacyCase{0x61, 0xF4, F::kRewrite, 0, LegacyPosition::kNone, false},
                      LegacyCase{0x70, 0xF7, F::kDelete, 0, LegacyPosition::kNone, true}));

// An unknown legacy code is not refused here; it gets a class of its own, unlike an unknown
// standard code.
TEST(Decode, UnlistedLegacyCodesAreForIndexedFilesOnly) {
  EXPECT_EQ(decode_operation({DRUV_OP_FAMILY_LEGACY, 0x99}, 1).function, F::kLegacyIndexed);
}

// The same code 0x43 locks under mode 1 and keeps its lock under mode 3, so a legacy code cannot
// be decoded without the mode.
TEST(Decode, LegacyLockComesFromLegacyLockMode) {
  EXPECT_EQ(decode_operation({DRUV_OP_FAMILY_LEGACY, 0x43}, 1).lock, L::kLock);
  EXPECT_EQ(decode_operation({DRUV_OP_FAMILY_LEGACY, 0x43}, 3).lock, L::kKeepLock);
  EXPECT_TRUE(decode_operation({DRUV_OP_FAMILY_LEGACY, 0x40}, 1).requires_next_in_sequence);
}

// An unknown family is unsupported whatever its second byte. Whether an operation belongs to a
// transaction depends on both bytes: 0x02 0x02 does and 0x02 0x01 does not.
TEST(Decode, FamiliesOutsideTheTable) {
  EXPECT_EQ(decode_operation({DRUV_OP_FAMILY_SPECIAL, 0x06}, 0).function, F::kSpecial);
  EXPECT_EQ(decode_operation({0x03, 0x00}, 0).function, F::kUnsupported);
  EXPECT_TRUE(is_transaction_operation({0xFA, DRUV_OP_COMMIT}));
  EXPECT_TRUE(is_transaction_operation({0x02, 0x02}));
  EXPECT_FALSE(is_transaction_operation({0x02, 0x01}));
}

}  // namespace
}  // namespace druv::xfh
