// The tunable table: 60 fixed slot entries that name each tunable and give its
// kind, its place in the tunable block, its bounds and its default.  The slot
// number identifies a tunable inside the run-time.  The table is constant and
// may be read from any thread.
//
// Slot entry (32 bytes, i386):
//   OFFSET WIDTH CONTENT
//        0     4 name: NUL-terminated text; null for the two switch arrays,
//                "" for the empty slots
//        4     4 kind (low 4 bits) and flags
//        8     4 place: byte offset of the value in the tunable block
//       12     4 minimum
//       16     4 maximum
//       20     4 element count of an array, or the parent slot of a bit field
//       24     2 bit field: byte index in the parent's array
//       26     1 bit field: lowest bit position
//       27     1 bit field: width in bits
//       28     4 reserved (0)
//
// Kinds: 1 integer (32 bits), 2 boolean (1 byte, 0 or 1), 4 text (a pointer to
// a NUL-terminated text), 4 with flag 0x200 a character (1 byte).  Flags:
// 0x10000 bit field inside another slot's byte array, 0x2000000 array,
// 0x4000000 not readable by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace druv::config {

inline constexpr int kSlotCount = 60;

inline constexpr std::uint32_t kKindMask = 0xF;
inline constexpr std::uint32_t kKindInteger = 1;
inline constexpr std::uint32_t kKindBoolean = 2;
inline constexpr std::uint32_t kKindText = 4;
inline constexpr std::uint32_t kFlagCharacter = 0x200;
inline constexpr std::uint32_t kFlagBitField = 0x10000;
inline constexpr std::uint32_t kFlagArray = 0x2000000;
inline constexpr std::uint32_t kFlagNotByName = 0x4000000;

// Slot numbers the run-time refers to directly.
enum Slot : int {
  kSlotIsamBlockSize = 2,
  kSlotLockMode = 3,
  kSlotNoretryOnDecl = 4,
  kSlotSkipOnLock = 5,
  kSlotCaseSensitivity = 18,
  kSlotDynamicDictionaryLimit = 23,
  kSlotDynamicMemoryLimit = 24,
  kSlotSignalRegime = 28,
  kSlotUpperSwitches = 37,
  kSlotSortMemory = 39,
  kSlotCobolSwitch = 40,
  kSlotLowerSwitches = 41,
  kSlotScreenAttribute = 58,
};

struct SlotEntry {
  const char* name;
  std::uint32_t flags;
  std::uint32_t place;
  std::uint32_t minimum;
  std::uint32_t maximum;
  std::uint32_t count_or_parent;
  std::uint16_t byte_index;
  std::uint8_t bit_position;
  std::uint8_t bit_width;
  std::uint32_t reserved;

  std::uint32_t kind() const { return flags & kKindMask; }
  bool is_character() const { return kind() == kKindText && (flags & kFlagCharacter) != 0; }
  bool is_text() const { return kind() == kKindText && (flags & kFlagCharacter) == 0; }
  bool is_array() const { return (flags & kFlagArray) != 0; }
  bool is_bit_field() const { return (flags & kFlagBitField) != 0; }
  bool readable_by_name() const { return (flags & kFlagNotByName) == 0; }
};
static_assert(sizeof(SlotEntry) == 32);

// The entry of slot `number` (0-59); null for any other number.
const SlotEntry* slot_entry(int number);

// The slot whose name is exactly `name` (case-sensitive); none for an unknown
// or empty name.  Slots that cannot be read by name are found too.
std::optional<int> find_slot(std::string_view name);

// The number of a slot given its entry; none when `entry` is not in the table.
std::optional<int> slot_number(const SlotEntry* entry);

}  // namespace druv::config
