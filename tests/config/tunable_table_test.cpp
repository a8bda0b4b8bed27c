// The tunable table: slot look-ups, kinds and flags, places and defaults.
#include "config/tunable_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/tunable_block.h"
#include "config/tunables.h"

namespace druv::config {
namespace {

// Pins down the table that describes the tunables: how a slot is found by number, entry or name,
// and which flags, bounds and place it has. The later tests follow an entry's place into a default
// TunableBlock, so a table and a block layout that drift apart show up as wrong defaults. Slot
// numbers are written out as literals, which means that inserting or moving an entry breaks these
// tests. Blocks are local copies, so the tests share no state and may run in any order.
TEST(TunableTable, EntryBySlotNumberCoversZeroToFiftyNineOnly) {
  for (int slot = 0; slot < kSlotCount; ++slot) EXPECT_NE(slot_entry(slot), nullptr) << slot;
  for (int bad : {-1, 60, 61, 1000, -2147483647}) EXPECT_EQ(slot_entry(bad), nullptr) << bad;
}

TEST(TunableTable, SlotNumberOfEntryRoundTrips) {
  for (int slot = 0; slot < kSlotCount; ++slot) EXPECT_EQ(slot_number(slot_entry(slot)), slot);
  // An entry that is not part of the table must give no number, even though it has the right type.
  SlotEntry stranger{};
  EXPECT_FALSE(slot_number(&stranger));
  EXPECT_FALSE(slot_number(nullptr));
}

TEST(TunableTable, FindSlotByNameIsExactAndCaseSensitive) {
  EXPECT_EQ(find_slot("lock_mode"), 3);
  EXPECT_EQ(find_slot("printer_redirection"), 59);
  // find_slot knows nothing of readability; a caller that serves names from outside has to check
  // readable_by_name as well.
  EXPECT_EQ(find_slot("sort_memory"), 39);  // found, though not readable by name
  EXPECT_EQ(find_slot("errors_to_stderr"), 52);
  EXPECT_FALSE(find_slot("LOCK_MODE"));
  EXPECT_FALSE(find_slot("lock_mod"));
  // No trimming takes place here. Ending a name at a space is done on the qV_getrtsconf side.
  EXPECT_FALSE(find_slot("lock_mode "));
  // Some slots carry an empty name, and the search must not return one of them.
  EXPECT_FALSE(find_slot(""));
}

TEST(TunableTable, OnlyTheTwoSwitchArraysHaveNoName) {
  int unnamed = 0;
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (slot_entry(slot)->name == nullptr) {
      ++unnamed;
      // Code that walks the table has to expect two forms of namelessness: a null pointer in these
      // two slots and an empty string in the six listed below.
      EXPECT_TRUE(slot == 37 || slot == 41) << slot;
    }
  EXPECT_EQ(unnamed, 2);
  for (int empty : {21, 22, 25, 27, 38, 57}) {
    EXPECT_STREQ(slot_entry(empty)->name, "") << empty;
    EXPECT_FALSE(slot_entry(empty)->readable_by_name()) << empty;
  }
}

struct KindCase {
  int slot;
  const char* name;
  std::uint32_t flags;
  std::uint32_t minimum;
  std::uint32_t maximum;
  // For an array this is the number of elements, such as 23 for signal_regime. For a bit field it
  // is the slot of the array it lies in, so 37 in slots 43 and 49 is not a count.
  std::uint32_t count;
};

TEST(TunableTable, KindsFlagsAndBoundsAsTabled) {
  // Bounds do not describe the defaults: isam_block_size starts at 0 although its minimum is 512,
  // and core_on_error starts at -1 with a range of 0 to 255. The maximum 4294967295 needs the
  // unsigned type.
  const KindCase cases[] = {
      {0, "same_proc_excl_detection", 2, 0, 1, 0},
      {2, "isam_block_size", 1, 512, 4096, 0},
      {3, "lock_mode", 1, 0, 4, 0},
      {9, "max_file_handles", 1, 20, 65535, 0},
      {14, "program_search_order", 1, 1, 4, 0},
      {19, "shared_memory_segment_size", 1, 8192, 4294967295u, 0},
      {24, "dynamic_memory_limit", 1, 0, 2147483647u, 0},
      {28, "signal_regime", 0x2000001, 0, 2, 23},
      {29, "core_on_error", 1, 0, 255, 0},
      {31, "debugger_command", 4, 0, 0, 0},
      {32, "filename_quote_char", 0x204, 0, 255, 0},
      {36, "current_year", 1, 1900, 2147483647u, 0},
      {37, nullptr, 0x6000204, 0, 255, 25},
      {39, "sort_memory", 0x4000001, 0, 2147483647u, 0},
      {40, "cobol_switch", 0x6000002, 0, 1, 64},
      {41, nullptr, 0x6000204, 0, 255, 25},
      {42, "default_cancel_mode", 0x4000001, 0, 1, 0},
      {43, "nulls_in_ls_files", 0x4010002, 0, 1, 37},
      {49, "console_size", 0x4010001, 0, 3, 37},
      {53, "faultfind_level", 1, 0, 1024, 0},
      {54, "faultfind_outfile", 4, 0, 0, 0},
      {58, "screen_attribute", 0x2000001, 0, 128, 6},
  };
  for (const KindCase& c : cases) {
    const SlotEntry* e = slot_entry(c.slot);
    SCOPED_TRACE(c.slot);
    if (c.name == nullptr)
      EXPECT_EQ(e->name, nullptr);
    else
      EXPECT_STREQ(e->name, c.name);
    EXPECT_EQ(e->flags, c.flags);
    EXPECT_EQ(e->minimum, c.minimum);
    EXPECT_EQ(e->maximum, c.maximum);
    EXPECT_EQ(e->count_or_parent, c.count);
    EXPECT_EQ(e->reserved, 0u);
  }
}

struct BitCase {
  int slot;
  char letter;
  int bit;
  int width;
};

TEST(TunableTable, BitFieldsNameTheirSwitchByteAndBits) {
  // Several slots can share one letter's byte: S holds slot 44 at bit 0 and slot 51 at bit 5. Slot
  // 49 is the one here with two bits, 4 and 5 of C.
  const BitCase cases[] = {{43, 'N', 0, 1}, {44, 'S', 0, 1}, {45, 'E', 0, 1}, {46, 'O', 0, 1},
                           {47, 'F', 0, 1}, {48, 'D', 0, 1}, {49, 'C', 4, 2}, {50, 'A', 1, 1},
                           {51, 'S', 5, 1}, {52, 'I', 2, 1}};
  for (const BitCase& c : cases) {
    const SlotEntry* e = slot_entry(c.slot);
    SCOPED_TRACE(c.slot);
    EXPECT_TRUE(e->is_bit_field());
    EXPECT_FALSE(e->readable_by_name());
    EXPECT_EQ(e->count_or_parent, 37u);
    // The index counts from A, so the byte for N is 13.
    EXPECT_EQ(e->byte_index, c.letter - 'A');
    EXPECT_EQ(e->bit_position, c.bit);
    EXPECT_EQ(e->bit_width, c.width);
  }
}

// Reads an integer, boolean or character slot out of a block through its place.
std::uint32_t value_at_place(const SlotEntry& e, const TunableBlock& block) {
  // The place is an offset in bytes from the start of the block.
  const auto* place = reinterpret_cast<const unsigned char*>(&block) + e.place;
  // Integers take four bytes and the other kinds read here a single one. Reading four for a
  // boolean or character would pull in its neighbours. Copying with memcpy makes no demand on
  // alignment.
  if (e.kind() == kKindInteger) {
    std::uint32_t v;
    std::memcpy(&v, place, 4);
    return v;
  }
  return *place;
}

TEST(TunableTable, PlacesLeadToTheDefaults) {
  const TunableBlock block = default_tunable_block();
  // Values are compared as unsigned, so a default of -1 is listed as 0xFFFFFFFF.
  const std::pair<const char*, std::uint32_t> defaults[] = {
      {"same_proc_excl_detection", 0},
      {"isam_open_key_check", 1},
      {"isam_block_size", 0},
      {"lock_mode", 1},
      {"noretry_on_decl", 0},
      {"skip_on_lock", 0},
      {"long_filenames", 1},
      {"cobol_locking", 1},
      {"optimized_seeks", 1},
      {"max_file_handles", 255},
      {"command_line_linkage", 0},
      {"arguments_are_initial", 0},
      {"command_line_accept", 0},
      {"cobconfig_error_report", 1},
      {"program_search_order", 4},
      {"entry_point_mapper", 0},
      {"environment_mapper", 0},
      {"program_environment_mapper", 0},
      {"case_sensitivity", 0},
      {"shared_memory_segment_size", 65536},
      {"bll_cell_address_check", 1},
      {"dynamic_dictionary_limit", 0},
      {"dynamic_memory_limit", 2147483647u},
      {"pc_mono_palette", 0},
      {"core_on_error", 0xFFFFFFFFu},
      {"debug_on_error", 0xFFFFFFFFu},
      {"filename_quote_char", '"'},
      {"filename_escape_char", 0},
      {"current_day", 0},
      {"current_month", 0},
      {"current_year", 0},
      {"sort_memory", 0},
      {"default_cancel_mode", 1},
      {"faultfind_level", 0},
      {"faultfind_recsize", 64},
      {"keisen_white", 0},
      {"printer_redirection", 0},
  };
  for (const auto& [name, expected] : defaults) {
    // The look-up result is dereferenced directly, so a name added to the list above must exist in
    // the table.
    const SlotEntry* e = slot_entry(*find_slot(name));
    EXPECT_EQ(value_at_place(*e, block), expected) << name;
  }
  // Texts and arrays are checked through their fields, since value_at_place reads a single number.
  EXPECT_EQ(block.debugger_command, nullptr);
  EXPECT_EQ(block.faultfind_outfile, nullptr);
  for (int v : block.signal_regime) EXPECT_EQ(v, 0);
  for (int v : block.screen_attribute) EXPECT_EQ(v, 8);
  for (int v : block.cobol_switch) EXPECT_EQ(v, 0);
  for (int v : block.lower_switches) EXPECT_EQ(v, 1);
}

TEST(TunableTable, UpperSwitchDefaultsAndTheBitFieldsOverThem) {
  const TunableBlock block = default_tunable_block();
  for (int i = 0; i < kSwitchLetterCount; ++i) {
    const char letter = static_cast<char>('A' + i);
    const int expected = letter == 'I' ? 4 : (std::strchr("FKMNO", letter) ? 1 : 0);
    EXPECT_EQ(block.upper_switches[i], expected) << letter;
  }
  // These follow from the bytes above: slots 43, 46 and 47 read bit 0 of N, O and F, each 1, and
  // slot 52 reads bit 2 of I, where 4 >> 2 gives 1.
  const std::pair<int, std::uint32_t> bits[] = {{43, 1}, {44, 0}, {45, 0}, {46, 1}, {47, 1},
                                                {48, 0}, {49, 0}, {50, 0}, {51, 0}, {52, 1}};
  for (const auto& [slot, expected] : bits)
    EXPECT_EQ(bit_field_value(*slot_entry(slot), block), expected) << slot;
  TunableBlock changed = block;
  // 0x30 sets bits 4 and 5, and the two-bit field that starts at bit 4 reads them as 3.
  changed.upper_switches['C' - 'A'] = 0x30;
  EXPECT_EQ(bit_field_value(*slot_entry(49), changed), 3u);
}

}  // namespace
}  // namespace druv::config
