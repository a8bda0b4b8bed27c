// Decoding of two-byte operation codes into function classes.
//
// The FA family maps the second byte through a 256-entry table; a table value
// of 0x80 or more is the variant without lock, 0x40 or more the variant with
// lock, anything else follows the file's automatic-lock setting.  The 00
// family is class 128.  Legacy 01 codes are translated to an FA code (with
// the variant details the legacy code implies) before the table is applied;
// untranslated 01 codes are class 129, which only indexed files accept.
#pragma once

#include <cstdint>

namespace druv::xfh {

enum class FunctionClass : std::uint8_t {
  kUnsupported = 0,
  kOpen = 1,
  kWrite = 3,
  kRewrite = 4,
  kReadNext = 5,
  kReadRandom = 6,
  kDelete = 7,
  kDeleteFile = 8,
  kReadPrevious = 9,
  kStart = 10,
  kClose = 11,
  kCloseOther = 12,
  kUnlockAll = 13,
  kCloseReel = 14,
  kWriteBeforeAdvancing = 15,
  kReleaseCurrentLock = 16,
  kReadByAddress = 17,
  kPositionalNext = 18,
  kPositionalPrevious = 19,
  kPositionalFirst = 20,
  kPositionalLast = 21,
  kGetRecordAddress = 22,
  kWriteCarriageControl = 23,
  kTapeLabel = 24,
  kWriteAfterAdvancing = 25,
  kSpecial = 128,
  kLegacyIndexed = 129,
  kTransaction = 255,  // a step of commit or rollback (never decoded)
};

enum class LockChoice : std::uint8_t {
  kAutomatic,  // lock according to lock_flags_18 bit 0x02
  kNoLock,
  kLock,
  kKeepLock,  // legacy lock mode 3
};

// Where a legacy random read or START positions before it acts.
enum class LegacyPosition : std::uint8_t { kNone, kFirst, kLast };

struct OperationCode {
  std::uint8_t family = 0;
  std::uint8_t code = 0;
};

struct DecodedOperation {
  OperationCode original;
  // The FA code the operation acts as (the translation of a legacy code).
  std::uint8_t fa_code = 0;
  FunctionClass function = FunctionClass::kUnsupported;
  LockChoice lock = LockChoice::kAutomatic;
  // Key relation of START and legacy random reads: 0 equal on the current
  // key, 1 equal, 2 greater, 3 not less, 4 less, 5 not greater.
  std::uint8_t relation = 0;
  LegacyPosition legacy_position = LegacyPosition::kNone;
  // Legacy operations that require a preceding successful read (01 50,
  // 01 60, 01 70) or that the record read be the next in sequence (01 40).
  bool requires_previous_read = false;
  bool requires_next_in_sequence = false;
};

// Handled before the table: commit, rollback and the 02 02 reservation.
bool is_transaction_operation(OperationCode op);

// `legacy_lock_mode` is the FileControl byte at 15 (1 lock, 2 no lock,
// 3 keep lock); it only matters for legacy codes.
DecodedOperation decode_operation(OperationCode op, std::uint8_t legacy_lock_mode);

}  // namespace druv::xfh
