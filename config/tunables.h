// Typed read access to the run-time tunables.  tunables() makes sure the
// run-time's configuration is set up (registry import, environment snapshot,
// switches in library mode, signal_regime) and returns the block; the
// accessors below read single tunables from it.  Reads take no lock: the
// block changes only during start-up and by a switch restore.
#pragma once

#include <cstdint>

#include "config/switches.h"
#include "config/tunable_block.h"
#include "config/tunable_table.h"

namespace druv::config {

const TunableBlock& tunables();

// Write access for the start-up and for switch restores (and tests).  Not for
// ordinary readers.
TunableBlock& mutable_tunables();

// Puts every tunable back to its static default.
void reset_tunables_to_defaults();

inline std::int32_t isam_block_size() { return tunables().isam_block_size; }
inline std::int32_t lock_mode() { return tunables().lock_mode; }
inline bool noretry_on_decl() { return tunables().noretry_on_decl != 0; }
inline bool skip_on_lock() { return tunables().skip_on_lock != 0; }
inline bool long_filenames() { return tunables().long_filenames != 0; }
inline bool cobol_locking() { return tunables().cobol_locking != 0; }
inline bool optimized_seeks() { return tunables().optimized_seeks != 0; }
inline std::int32_t max_file_handles() { return tunables().max_file_handles; }
inline std::int32_t program_search_order() { return tunables().program_search_order; }
inline bool entry_point_mapper() { return tunables().entry_point_mapper != 0; }
inline bool environment_mapper() { return tunables().environment_mapper != 0; }
inline bool program_environment_mapper() { return tunables().program_environment_mapper != 0; }
inline bool case_sensitivity() { return tunables().case_sensitivity != 0; }
inline std::uint32_t shared_memory_segment_size() { return tunables().shared_memory_segment_size; }
inline std::int32_t dynamic_memory_limit() { return tunables().dynamic_memory_limit; }
inline std::int32_t dynamic_dictionary_limit() { return tunables().dynamic_dictionary_limit; }
inline std::int32_t sort_memory() { return tunables().sort_memory; }
inline std::int32_t signal_regime(int index) { return tunables().signal_regime[index]; }
inline std::int32_t core_on_error() { return tunables().core_on_error; }
inline std::int32_t debug_on_error() { return tunables().debug_on_error; }
inline char filename_quote_char() { return static_cast<char>(tunables().filename_quote_char); }
inline char filename_escape_char() { return static_cast<char>(tunables().filename_escape_char); }
inline std::int32_t default_cancel_mode() { return tunables().default_cancel_mode; }
inline std::int32_t faultfind_level() { return tunables().faultfind_level; }

// Maximum length of a file name: 256 with long_filenames, else 13.
inline int max_filename_length() { return long_filenames() ? 256 : 13; }

// The flag byte of upper-case switch `letter` ('A'..'Y', slot 37) or the byte
// of lower-case switch `letter` ('a'..'y', slot 41); 0 for any other letter.
std::uint8_t switch_byte(char letter);
// Bit (1 << level) of an upper-case switch's byte.
inline bool switch_level(char letter, int level) {
  return level >= 0 && level < 8 && (switch_byte(letter) >> level & 1) != 0;
}
// Numbered switch n (0-63) of cobol_switch; false for other numbers.
bool numbered_switch(int n);

// The bit-field tunables over the switch array.
inline bool nulls_in_ls_files() { return switch_level('N', 0); }
inline bool stable_sort() { return switch_level('S', 0); }
inline bool execute_error_int() { return switch_level('E', 0); }
inline bool suppress_divide_by_zero() { return switch_level('O', 0); }
inline bool validate_numeric_fields() { return switch_level('F', 0); }
inline bool ansi_debug_switch() { return switch_level('D', 0); }
inline int console_size() { return (switch_byte('C') >> 4) & 3; }
inline bool ansi_space_strip() { return switch_level('A', 1); }
inline bool console_redirection() { return switch_level('S', 5); }
inline bool errors_to_stderr() { return switch_level('I', 2); }

// The value of a bit-field slot (flag 0x10000) read from `block`.
std::uint32_t bit_field_value(const SlotEntry& entry, const TunableBlock& block);

}  // namespace druv::config
