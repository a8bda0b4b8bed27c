// NameMapTable: the table of logical file names that the name mapping looks
// up.  Built from the environment snapshot, it holds
//   1. eight fixed names: "stdin" 5, "stdout" 6, "stderr" 7, ":CI:" 5,
//      ":CO:" 6, ":CE:" 7, "ERR:" 7, "err:" 7;
//   2. every variable whose name begins with dd_ (either case), entered under
//      the name after the prefix;
//   3. every variable whose name begins with COB, under its full name;
// skipping variables with an empty name or value.  Names are stored with
// every "." replaced by "_" and, unless case_sensitivity is on, upper-cased.
//
// The kind of a variable's entry comes from the first character of its
// value (a leading double quote directly followed by "<", ">" or "|" is
// skipped first):
//   "<" ">" "|"  2 redirection: the texts after "<" (input), ">" (output) and
//                "|" (pipe); double quotes group characters, two in a row
//                stand for one; spaces around a text are dropped
//   "&"          3 two names: the text after the first "&" up to the next,
//                and the rest
//   otherwise    1 the value as one text (it may be a ";" list)
//
// Open addressing: with N entries the table has N + N/3 + 5 slots.  The hash
// of a name is h = 3h + c over its characters ("." taken as "_"), the slot
// (h & 0x7FFF) modulo the capacity, collisions probe the next slot, wrapping
// to 0.  The first entry entered under a name is the one found.
//
// MapEntry (24 bytes, one per slot):
//   OFFSET WIDTH CONTENT
//   0      4     hash & 0x7FFF; 0x8000 marks an empty slot
//   4      4     address of the stored name (NUL-terminated)
//   8      4     kind (1, 2, 3, 5, 6, 7)
//   12     4     address of value 1 (kind 1: the value; 2: input; 3: first name)
//   16     4     address of value 2 (kind 2: output; 3: second name)
//   20     4     address of value 3 (kind 2: pipe)
// Unused value addresses point at an empty text.  Slots, names and values
// live in one block of the run-time memory manager, released with the table.
//
// Threads: a built table is read-only; the name mapping guards its life.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace druv::rtfile {

inline constexpr std::uint32_t kEmptySlot = 0x8000;

struct MapEntry {
  std::uint32_t hash;
  const char* name;
  std::int32_t kind;
  const char* values[3];
};
static_assert(sizeof(void*) != 4 || sizeof(MapEntry) == 24, "MapEntry is 24 bytes");

// The hash of a stored (already folded) name, masked to 15 bits.
[[nodiscard]] std::uint32_t name_hash(std::string_view name);

// Slots for `entries` entries.
[[nodiscard]] constexpr std::uint32_t table_capacity(std::uint32_t entries) {
  return entries + entries / 3 + 5;
}

class NameMapTable {
 public:
  // Builds the table from NAME=value strings (the value of COBDATA among
  // them is kept with the table); none when the memory manager refuses the
  // block.
  [[nodiscard]] static std::optional<NameMapTable> build(std::span<const std::string> environment,
                                                         bool case_sensitive);

  NameMapTable(NameMapTable&& other) noexcept;
  NameMapTable& operator=(NameMapTable&& other) noexcept;
  NameMapTable(const NameMapTable&) = delete;
  NameMapTable& operator=(const NameMapTable&) = delete;
  ~NameMapTable();

  // The entry for `name` (folded here unless the table is case-sensitive),
  // or null.
  [[nodiscard]] const MapEntry* find(std::string_view name) const;

  [[nodiscard]] std::uint32_t capacity() const { return capacity_; }
  [[nodiscard]] std::uint32_t entries() const { return entries_; }
  [[nodiscard]] std::span<const MapEntry> slots() const { return {slots_, capacity_}; }
  // The value of COBDATA when the table was built; empty when unset.
  [[nodiscard]] std::string_view cobdata() const { return cobdata_; }

 private:
  NameMapTable() = default;
  void release();

  void* block_ = nullptr;
  MapEntry* slots_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t entries_ = 0;
  bool case_sensitive_ = false;
  std::string_view cobdata_;
};

}  // namespace druv::rtfile
