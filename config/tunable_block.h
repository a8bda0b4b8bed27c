// The tunable block: every run-time setting in one record, described slot by
// slot by the tunable table (config/tunable_table.h), which gives each
// tunable's place as a byte offset into this record.  The block is written
// during start-up and by a switch restore, and read without locks.
//
// Layout (i386, native byte order):
//   OFFSET WIDTH CONTENT
//        0     4 isam_block_size             (slot 2, integer)
//        4     4 lock_mode                   (slot 3, integer)
//        8     4 max_file_handles            (slot 9, integer)
//       12     4 program_search_order        (slot 14, integer)
//       16     4 shared_memory_segment_size  (slot 19, unsigned integer)
//       20     4 dynamic_dictionary_limit    (slot 23, integer)
//       24     4 dynamic_memory_limit        (slot 24, integer)
//       28     4 pc_mono_palette             (slot 26, integer)
//       32    92 signal_regime[23]           (slot 28, integer array)
//      124     4 core_on_error               (slot 29, integer)
//      128     4 debug_on_error              (slot 30, integer)
//      132     4 debugger_command            (slot 31, text pointer or null)
//      136     4 current_day                 (slot 34, integer)
//      140     4 current_month               (slot 35, integer)
//      144     4 current_year                (slot 36, integer)
//      148     4 sort_memory                 (slot 39, integer)
//      152     4 default_cancel_mode         (slot 42, integer)
//      156     4 faultfind_level             (slot 53, integer)
//      160     4 faultfind_outfile           (slot 54, text pointer or null)
//      164     4 faultfind_recsize           (slot 55, integer)
//      168    24 screen_attribute[6]         (slot 58, integer array)
//      192     1 same_proc_excl_detection    (slot 0, boolean)
//      193     1 isam_open_key_check         (slot 1, boolean)
//      194     1 noretry_on_decl             (slot 4, boolean)
//      195     1 skip_on_lock                (slot 5, boolean)
//      196     1 long_filenames              (slot 6, boolean)
//      197     1 cobol_locking               (slot 7, boolean)
//      198     1 optimized_seeks             (slot 8, boolean)
//      199     1 command_line_linkage        (slot 10, boolean)
//      200     1 arguments_are_initial       (slot 11, boolean)
//      201     1 command_line_accept         (slot 12, boolean)
//      202     1 cobconfig_error_report      (slot 13, boolean)
//      203     1 entry_point_mapper          (slot 15, boolean)
//      204     1 environment_mapper          (slot 16, boolean)
//      205     1 program_environment_mapper  (slot 17, boolean)
//      206     1 case_sensitivity            (slot 18, boolean)
//      207     1 bll_cell_address_check      (slot 20, boolean)
//      208     1 filename_quote_char         (slot 32, character)
//      209     1 filename_escape_char        (slot 33, character)
//      210     1 keisen_white                (slot 56, boolean)
//      211     1 printer_redirection         (slot 59, boolean)
//      212    64 cobol_switch[64]            (slot 40, boolean array)
//      276    25 upper_switches[25]          (slot 37, flag bytes of switches A..Y)
//      301    25 lower_switches[25]          (slot 41, bytes of switches a..y)
//      326     2 (padding)
//      328       size
#pragma once

#include <cstddef>
#include <cstdint>

namespace druv::config {

inline constexpr int kSignalRegimeCount = 23;
inline constexpr int kScreenAttributeCount = 6;
inline constexpr int kNumberedSwitchCount = 64;
inline constexpr int kSwitchLetterCount = 25;  // A..Y, a..y

struct TunableBlock {
  std::int32_t isam_block_size;
  std::int32_t lock_mode;
  std::int32_t max_file_handles;
  std::int32_t program_search_order;
  std::uint32_t shared_memory_segment_size;
  std::int32_t dynamic_dictionary_limit;
  std::int32_t dynamic_memory_limit;
  std::int32_t pc_mono_palette;
  std::int32_t signal_regime[kSignalRegimeCount];
  std::int32_t core_on_error;
  std::int32_t debug_on_error;
  const char* debugger_command;
  std::int32_t current_day;
  std::int32_t current_month;
  std::int32_t current_year;
  std::int32_t sort_memory;
  std::int32_t default_cancel_mode;
  std::int32_t faultfind_level;
  const char* faultfind_outfile;
  std::int32_t faultfind_recsize;
  std::int32_t screen_attribute[kScreenAttributeCount];
  std::uint8_t same_proc_excl_detection;
  std::uint8_t isam_open_key_check;
  std::uint8_t noretry_on_decl;
  std::uint8_t skip_on_lock;
  std::uint8_t long_filenames;
  std::uint8_t cobol_locking;
  std::uint8_t optimized_seeks;
  std::uint8_t command_line_linkage;
  std::uint8_t arguments_are_initial;
  std::uint8_t command_line_accept;
  std::uint8_t cobconfig_error_report;
  std::uint8_t entry_point_mapper;
  std::uint8_t environment_mapper;
  std::uint8_t program_environment_mapper;
  std::uint8_t case_sensitivity;
  std::uint8_t bll_cell_address_check;
  std::uint8_t filename_quote_char;
  std::uint8_t filename_escape_char;
  std::uint8_t keisen_white;
  std::uint8_t printer_redirection;
  std::uint8_t cobol_switch[kNumberedSwitchCount];
  std::uint8_t upper_switches[kSwitchLetterCount];
  std::uint8_t lower_switches[kSwitchLetterCount];
};

static_assert(sizeof(void*) == 4, "the tunable block is laid out for i386");
static_assert(offsetof(TunableBlock, signal_regime) == 32);
static_assert(offsetof(TunableBlock, core_on_error) == 124);
static_assert(offsetof(TunableBlock, screen_attribute) == 168);
static_assert(offsetof(TunableBlock, same_proc_excl_detection) == 192);
static_assert(offsetof(TunableBlock, printer_redirection) == 211);
static_assert(offsetof(TunableBlock, cobol_switch) == 212);
static_assert(offsetof(TunableBlock, upper_switches) == 276);
static_assert(offsetof(TunableBlock, lower_switches) == 301);
static_assert(sizeof(TunableBlock) == 328);

// The block with every tunable at its static default.
TunableBlock default_tunable_block();

}  // namespace druv::config
