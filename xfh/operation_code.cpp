// Operation code tables: the FA family's second byte to function class, and
// the legacy 01 family's translation into FA codes.
#include "xfh/operation_code.h"

#include <array>

namespace druv::xfh {
namespace {

// These are added to the class number, which stays below 0x40 in the table, so one byte holds
// both: read next (5) is 0x85 without lock and 0x45 with lock.
constexpr std::uint8_t kNoLockVariant = 0x80;
constexpr std::uint8_t kLockVariant = 0x40;

constexpr std::uint8_t cls(FunctionClass c) { return static_cast<std::uint8_t>(c); }

// Runs at compile time. Codes not set here keep 0, which is kUnsupported.
constexpr std::array<std::uint8_t, 256> build_fa_table() {
  std::array<std::uint8_t, 256> t{};
  using F = FunctionClass;
  for (std::uint8_t b : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08}) t[b] = cls(F::kOpen);
  t[0x0E] = cls(F::kUnlockAll);
  t[0x0F] = cls(F::kReleaseCurrentLock);
  for (std::uint8_t b : {0x80, 0x81, 0x82}) t[b] = cls(F::kClose);
  for (std::uint8_t b : {0x83, 0x88}) t[b] = cls(F::kCloseOther);
  for (std::uint8_t b : {0x84, 0x85, 0x86}) t[b] = cls(F::kCloseReel);

  // The codes that share one read class. lock_a and lock_b get the same table value, so after
  // decoding only fa_code tells them apart.
  struct Read {
    FunctionClass function;
    std::uint8_t plain, no_lock, lock_a, lock_b;
  };
  constexpr Read reads[] = {
      {F::kReadNext, 0xF5, 0x8D, 0xD8, 0xD9},
      {F::kReadPrevious, 0xF9, 0x8C, 0xDE, 0xDF},
      {F::kReadRandom, 0xF6, 0x8E, 0xDA, 0xDB},
      {F::kReadByAddress, 0xC9, 0x8F, 0xD6, 0xD7},
      {F::kPositionalNext, 0xCA, 0x90, 0xD4, 0xD5},
      {F::kPositionalPrevious, 0xCB, 0x91, 0xD2, 0xD3},
      {F::kPositionalFirst, 0xCC, 0x92, 0xD0, 0xD1},
      {F::kPositionalLast, 0xCD, 0x93, 0xCE, 0xCF},
  };
  for (const Read& r : reads) {
    t[r.plain] = cls(r.function);
    t[r.no_lock] = cls(r.function) + kNoLockVariant;
    t[r.lock_a] = t[r.lock_b] = cls(r.function) + kLockVariant;
  }

  t[0xF3] = cls(F::kWrite);
  t[0xF4] = cls(F::kRewrite);
  t[0xF7] = cls(F::kDelete);
  t[0xF8] = cls(F::kDeleteFile);
  for (std::uint8_t b : {0xE8, 0xE9, 0xEA, 0xEB, 0xFE, 0xFF}) t[b] = cls(F::kStart);
  for (std::uint8_t b : {0xE1, 0xE3, 0xE5, 0xEC}) t[b] = cls(F::kWriteBeforeAdvancing);
  for (std::uint8_t b : {0xE2, 0xE4, 0xE6, 0xED}) t[b] = cls(F::kWriteAfterAdvancing);
  t[0xF2] = t[0xFA] = cls(F::kWriteCarriageControl);
  t[0xF1] = cls(F::kGetRecordAddress);
  for (std::uint8_t b : {0xFB, 0xFC, 0xFD}) t[b] = cls(F::kTapeLabel);
  return t;
}

constexpr std::array<std::uint8_t, 256> kFaTable = build_fa_table();

// START relations by FA code: E8 current key, E9 equal, EA greater, EB not
// less, FE less, FF not greater.
std::uint8_t start_relation(std::uint8_t fa_code) {
  switch (fa_code) {
    case 0xE9:
      return 1;
    case 0xEA:
      return 2;
    case 0xEB:
      return 3;
    case 0xFE:
      return 4;
    case 0xFF:
      return 5;
    // 0xE8 lands here as well: relation 0, equal on the current key.
    default:
      return 0;
  }
}

// The inverse of start_relation, indexed by relation: entry 3 is 0xEB, which start_relation turns
// back into 3.
constexpr std::uint8_t kStartCodeForRelation[6] = {0xE8, 0xE9, 0xEA, 0xEB, 0xFE, 0xFF};

void apply_fa_table(DecodedOperation& d) {
  std::uint8_t value = kFaTable[d.fa_code];
  // The no-lock test must come first, since a value such as 0x85 is also above 0x40. A plain value
  // leaves d.lock as it was, kAutomatic in a fresh DecodedOperation.
  if (value >= kNoLockVariant) {
    value -= kNoLockVariant;
    d.lock = LockChoice::kNoLock;
  } else if (value >= kLockVariant) {
    value -= kLockVariant;
    d.lock = LockChoice::kLock;
  }
  d.function = static_cast<FunctionClass>(value);
  // Other classes keep the relation they came with, which legacy random reads depend on.
  if (d.function == FunctionClass::kStart) d.relation = start_relation(d.fa_code);
}

LockChoice legacy_lock(std::uint8_t legacy_lock_mode) {
  switch (legacy_lock_mode) {
    case 1:
      return LockChoice::kLock;
    case 2:
      return LockChoice::kNoLock;
    case 3:
      return LockChoice::kKeepLock;
    default:
      return LockChoice::kAutomatic;
  }
}

// Translates a legacy code; false when it has no FA equivalent.
bool translate_legacy(std::uint8_t code, DecodedOperation& d) {
  if (code <= 0x03) {
    d.fa_code = code;
  } else if (code == 0x04 || code == 0x0C) {
    d.fa_code = 0x08;
  } else if (code >= 0x08 && code <= 0x0B) {
    // 08 to 0B act as the opens 00 to 03; 0x0A becomes FA 02.
    d.fa_code = code - 0x08;
  } else if (code == 0x20) {
    d.fa_code = 0x80;
  } else if (code == 0x40 || code == 0x43) {
    d.fa_code = 0xF5;
    // 40 and 43 both become read next, but only 40 insists that the record be the next in
    // sequence.
    d.requires_next_in_sequence = code == 0x40;
  } else if (code == 0x41 || code == 0x42) {
    d.fa_code = 0xF6;
    // Both become a random read; legacy_position is what still tells first from last.
    d.legacy_position = code == 0x41 ? LegacyPosition::kFirst : LegacyPosition::kLast;
  } else if (code == 0x44) {
    d.fa_code = 0xF9;
  } else if (code >= 0x45 && code <= 0x49) {
    d.fa_code = 0xF6;
    // 45 to 49 give relations 1 to 5: 0x47 - 0x44 = 3, not less.
    d.relation = code - 0x44;
  } else if (code == 0x34 || code == 0x35) {
    // E8 carries relation 0, so the position alone separates 34 from 35.
    d.fa_code = 0xE8;
    d.legacy_position = code == 0x34 ? LegacyPosition::kFirst : LegacyPosition::kLast;
  } else if (code >= 0x36 && code <= 0x3A) {
    // 0x36 takes index 1 (E9, equal) and 0x3A index 5 (FF, not greater); index 0 is not reached
    // from here.
    d.fa_code = kStartCodeForRelation[code - 0x35];
  } else if (code == 0x50 || code == 0x51) {
    d.fa_code = 0xF3;
  } else if (code >= 0x60 && code <= 0x62) {
    d.fa_code = 0xF4;
  } else if (code >= 0x70 && code <= 0x72) {
    d.fa_code = 0xF7;
  } else {
    // d is still unchanged here, so fa_code stays 0 for the untranslated code.
    return false;
  }
  // Other codes in these groups, such as 51 or 61, translate to the same FA code without this
  // condition.
  d.requires_previous_read = code == 0x50 || code == 0x60 || code == 0x70;
  return true;
}

}  // namespace

// Callers must test this before decoding: decode_operation has no class for these codes and would
// return kUnsupported.
bool is_transaction_operation(OperationCode op) {
  return (op.family == 0x02 && op.code == 0x02) ||
         (op.family == 0xFA && (op.code == 0xDC || op.code == 0xDD));
}

DecodedOperation decode_operation(OperationCode op, std::uint8_t legacy_lock_mode) {
  DecodedOperation d;
  d.original = op;
  switch (op.family) {
    case 0xFA:
      d.fa_code = op.code;
      apply_fa_table(d);
      break;
    case 0x00:
      d.function = FunctionClass::kSpecial;
      break;
    case 0x01:
      if (translate_legacy(op.code, d)) {
        const std::uint8_t relation = d.relation;
        apply_fa_table(d);
        // START has its relation from the FA code by now; a legacy random read keeps the one from
        // its translation, so 01 47 ends as FA F6 with relation 3.
        if (d.function != FunctionClass::kStart) d.relation = relation;
      } else {
        d.function = FunctionClass::kLegacyIndexed;
      }
      // Legacy codes take their lock choice from the mode byte, not from the table, and this
      // covers untranslated codes too.
      d.lock = legacy_lock(legacy_lock_mode);
      break;
    // Other families keep the defaults, function kUnsupported and automatic lock.
    default:
      break;
  }
  return d;
}

}  // namespace druv::xfh
