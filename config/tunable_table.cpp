// The 60 slot entries of the tunable table, the static defaults of the
// tunable block and the block itself.
#include "config/tunable_table.h"

#include <cstddef>

#include "config/tunable_block.h"
#include "config/tunables.h"

namespace druv::config {
namespace {

// Pairs a constant table that describes each tunable with the one live block that holds the
// values. A reader turns a name into a slot number with find_slot(), gets the entry from
// slot_entry(), and adds the entry's byte offset to the block's address. Writers such as the
// switch parser skip the table and change the block's fields directly through mutable_tunables().
// The ranges are only recorded here; nothing in this code enforces them on a write.
constexpr std::uint32_t kInt = kKindInteger;
constexpr std::uint32_t kBool = kKindBoolean;
constexpr std::uint32_t kText = kKindText;
// With the character flag, read_by_name() stores the single byte as a number; plain kText marks a
// field that holds a pointer to the text.
constexpr std::uint32_t kChar = kKindText | kFlagCharacter;
// find_slot() still finds a named entry carrying this flag; read_by_name() makes the check
// afterwards.
constexpr std::uint32_t kHidden = kFlagNotByName;
constexpr std::uint32_t kMax31 = 2147483647u;

// Taking the offset from the struct keeps the table right when a field moves. The kind beside it
// must still match the field's width: scalar_value() reads four bytes for an integer, so marking
// isam_open_key_check at 193 as kInt would mix in its neighbours at 194 to 196.
#define PLACE(field) static_cast<std::uint32_t>(offsetof(TunableBlock, field))

constexpr SlotEntry scalar(const char* name, std::uint32_t flags, std::uint32_t place,
                           std::uint32_t minimum, std::uint32_t maximum) {
  // The five trailing zeros are the array and bit-field members, which a scalar does not use.
  return SlotEntry{name, flags, place, minimum, maximum, 0, 0, 0, 0, 0};
}
constexpr SlotEntry boolean(const char* name, std::uint32_t place) {
  return scalar(name, kBool, place, 0, 1);
}
constexpr SlotEntry array(const char* name, std::uint32_t flags, std::uint32_t place,
                          std::uint32_t minimum, std::uint32_t maximum, std::uint32_t count) {
  // `count` is the number of elements, and `place` is the offset of the first one. read_by_name()
  // answers kUnreadableKind for an array instead of picking an element.
  return SlotEntry{name, flags | kFlagArray, place, minimum, maximum, count, 0, 0, 0, 0};
}
// Holds an unused number, so that the entries after it keep their slots.
constexpr SlotEntry empty() { return scalar("", kHidden, 0, 0, 0); }

// A bit field over the upper-case switch array (slot 37): `width` bits from
// `bit` of the byte of switch `letter`.
constexpr SlotEntry switch_bits(const char* name, std::uint32_t kind, char letter, std::uint8_t bit,
                                std::uint8_t width) {
  // For console_size, letter C gives index 2, so the place is 276 + 2 = 278. Bit 4 and width 2
  // cover bits 4 and 5 of that byte, with a maximum of (1 << 2) - 1 = 3. Bit numbers equal switch
  // levels, so "+C4" in full mode sets the lower of the two.
  const auto index = static_cast<std::uint16_t>(letter - 'A');
  return SlotEntry{name,
                   kind | kFlagBitField | kHidden,
                   PLACE(upper_switches) + index,
                   0,
                   (1u << width) - 1,
                   kSlotUpperSwitches,
                   index,
                   bit,
                   width,
                   0};
}

// An entry's position is its slot number, so inserting or removing a row renumbers all that
// follow. kSlotUpperSwitches must go on naming the row of upper_switches, number 37, because the
// bit fields refer to it.
constexpr SlotEntry kTable[kSlotCount] = {
    boolean("same_proc_excl_detection", PLACE(same_proc_excl_detection)),  // 0
    boolean("isam_open_key_check", PLACE(isam_open_key_check)),
    scalar("isam_block_size", kInt, PLACE(isam_block_size), 512, 4096),
    scalar("lock_mode", kInt, PLACE(lock_mode), 0, 4),
    boolean("noretry_on_decl", PLACE(noretry_on_decl)),
    boolean("skip_on_lock", PLACE(skip_on_lock)),  // 5
    boolean("long_filenames", PLACE(long_filenames)),
    boolean("cobol_locking", PLACE(cobol_locking)),
    boolean("optimized_seeks", PLACE(optimized_seeks)),
    scalar("max_file_handles", kInt, PLACE(max_file_handles), 20, 65535),
    boolean("command_line_linkage", PLACE(command_line_linkage)),  // 10
    boolean("arguments_are_initial", PLACE(arguments_are_initial)),
    boolean("command_line_accept", PLACE(command_line_accept)),
    boolean("cobconfig_error_report", PLACE(cobconfig_error_report)),
    scalar("program_search_order", kInt, PLACE(program_search_order), 1, 4),
    boolean("entry_point_mapper", PLACE(entry_point_mapper)),  // 15
    boolean("environment_mapper", PLACE(environment_mapper)),
    boolean("program_environment_mapper", PLACE(program_environment_mapper)),
    boolean("case_sensitivity", PLACE(case_sensitivity)),
    scalar("shared_memory_segment_size", kInt, PLACE(shared_memory_segment_size), 8192,
           4294967295u),
    boolean("bll_cell_address_check", PLACE(bll_cell_address_check)),  // 20
    empty(),
    empty(),
    scalar("dynamic_dictionary_limit", kInt, PLACE(dynamic_dictionary_limit), 0, kMax31),
    scalar("dynamic_memory_limit", kInt, PLACE(dynamic_memory_limit), 0, kMax31),
    empty(),  // 25
    scalar("pc_mono_palette", kInt, PLACE(pc_mono_palette), 0, 1),
    empty(),
    array("signal_regime", kInt, PLACE(signal_regime), 0, 2, kSignalRegimeCount),
    scalar("core_on_error", kInt, PLACE(core_on_error), 0, 255),
    scalar("debug_on_error", kInt, PLACE(debug_on_error), 0, 255),  // 30
    scalar("debugger_command", kText, PLACE(debugger_command), 0, 0),
    scalar("filename_quote_char", kChar, PLACE(filename_quote_char), 0, 255),
    scalar("filename_escape_char", kChar, PLACE(filename_escape_char), 0, 255),
    scalar("current_day", kInt, PLACE(current_day), 1, 31),
    scalar("current_month", kInt, PLACE(current_month), 1, 12),  // 35
    scalar("current_year", kInt, PLACE(current_year), 1900, kMax31),
    array(nullptr, kChar | kHidden, PLACE(upper_switches), 0, 255, kSwitchLetterCount),
    empty(),
    scalar("sort_memory", kInt | kHidden, PLACE(sort_memory), 0, kMax31),
    array("cobol_switch", kBool | kHidden, PLACE(cobol_switch), 0, 1, kNumberedSwitchCount),  // 40
    array(nullptr, kChar | kHidden, PLACE(lower_switches), 0, 255, kSwitchLetterCount),
    scalar("default_cancel_mode", kInt | kHidden, PLACE(default_cancel_mode), 0, 1),
    switch_bits("nulls_in_ls_files", kBool, 'N', 0, 1),
    switch_bits("stable_sort", kBool, 'S', 0, 1),
    switch_bits("execute_error_int", kBool, 'E', 0, 1),  // 45
    switch_bits("suppress_divide_by_zero", kBool, 'O', 0, 1),
    switch_bits("validate_numeric_fields", kBool, 'F', 0, 1),
    switch_bits("ansi_debug_switch", kBool, 'D', 0, 1),
    switch_bits("console_size", kInt, 'C', 4, 2),
    switch_bits("ansi_space_strip", kBool, 'A', 1, 1),  // 50
    switch_bits("console_redirection", kBool, 'S', 5, 1),
    switch_bits("errors_to_stderr", kBool, 'I', 2, 1),
    scalar("faultfind_level", kInt, PLACE(faultfind_level), 0, 1024),
    scalar("faultfind_outfile", kText, PLACE(faultfind_outfile), 0, 0),
    scalar("faultfind_recsize", kInt, PLACE(faultfind_recsize), 0, 1024),  // 55
    boolean("keisen_white", PLACE(keisen_white)),
    empty(),
    array("screen_attribute", kInt, PLACE(screen_attribute), 0, 128, kScreenAttributeCount),
    boolean("printer_redirection", PLACE(printer_redirection)),
};

#undef PLACE

constexpr TunableBlock make_defaults() {
  // Fields not assigned below stay zero. That includes case_sensitivity, so lower-case switch
  // letters are at first read as upper-case ones, and signal_regime, which tunables_initialise()
  // later fills with 2.
  TunableBlock block{};
  block.isam_block_size = 0;
  block.lock_mode = 1;
  block.max_file_handles = 255;
  block.program_search_order = 4;
  block.shared_memory_segment_size = 65536;
  block.dynamic_dictionary_limit = 0;
  // The largest value read_number() can return, so a switch such as "l1000" in full mode can only
  // lower it.
  block.dynamic_memory_limit = 2147483647;
  block.core_on_error = -1;
  block.debug_on_error = -1;
  block.debugger_command = nullptr;
  block.faultfind_outfile = nullptr;
  block.faultfind_recsize = 64;
  for (std::int32_t& attribute : block.screen_attribute) attribute = 8;
  block.isam_open_key_check = 1;
  block.long_filenames = 1;
  block.cobol_locking = 1;
  block.optimized_seeks = 1;
  block.cobconfig_error_report = 1;
  block.bll_cell_address_check = 1;
  block.default_cancel_mode = 1;
  block.filename_quote_char = '"';
  block.filename_escape_char = 0;
  // Sets level 0 of each letter. Through the bit fields this turns on nulls_in_ls_files (N),
  // suppress_divide_by_zero (O) and validate_numeric_fields (F).
  for (char letter : {'K', 'M', 'N', 'O', 'F'}) block.upper_switches[letter - 'A'] = 1;
  block.upper_switches['I' - 'A'] = 4;
  for (std::uint8_t& lower : block.lower_switches) lower = 1;
  return block;
}

constexpr TunableBlock kDefaultTunables = make_defaults();

// The block itself: constant-initialised, so that it holds its defaults
// before any constructor runs.
constinit TunableBlock g_block = kDefaultTunables;

}  // namespace

// Returns a copy, so a caller can change it, for example with apply_switch_string(), without
// touching the live block.
TunableBlock default_tunable_block() { return kDefaultTunables; }

// Hands out the live block without taking a lock; the switch code holds its own mutex around its
// writes.
TunableBlock& mutable_tunables() { return g_block; }

// Overwrites the whole block, so signal_regime goes back to 0 until tunables_initialise() runs
// again. The text pointers become null, and nothing they pointed to is freed.
void reset_tunables_to_defaults() { g_block = kDefaultTunables; }

const SlotEntry* slot_entry(int number) {
  // Valid numbers are 0 to kSlotCount - 1. read_by_name() dereferences the result unchecked
  // because its number comes from find_slot().
  if (number < 0 || number >= kSlotCount) return nullptr;
  return &kTable[number];
}

std::optional<int> find_slot(std::string_view name) {
  // A COBOL item that starts with a space or NUL arrives here as an empty name and matches no
  // slot.
  if (name.empty()) return std::nullopt;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const char* slot_name = kTable[slot].name;
    // Slots 37 and 41 have a null name, which must be ruled out before the comparison reads it as
    // a string. The match is exact, including case, and the lowest matching slot wins.
    if (slot_name != nullptr && name == slot_name) return slot;
  }
  return std::nullopt;
}

std::optional<int> slot_number(const SlotEntry* entry) {
  // Compares addresses, not contents: a copy of an entry, or a null pointer, gives no number.
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (entry == &kTable[slot]) return slot;
  return std::nullopt;
}

}  // namespace druv::config
