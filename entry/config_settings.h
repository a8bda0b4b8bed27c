// The handler configuration as typed values: the per-file settings that an
// OPEN applies to FileControl (FileSettings) and the settings of the whole
// run that only section XFH-DEFAULT and the environment give
// (GlobalSettings).
//
// Every on/off setting is a byte with three states: kOn (1), kOff (0) and
// kNotGiven (0xFF, the FileControl bit is left as the program set it).
// Numbers keep a "given" flag where leaving the field alone is the default.
// The values are what the tags and environment variables say; which
// FileControl bit each one sets is config_apply.h's business, and how a tag
// line becomes a value is config_tags.h's.
//
// Threads: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "entry/router_settings.h"

namespace druv::entry {

inline constexpr std::uint8_t kOff = 0;
inline constexpr std::uint8_t kOn = 1;
// kNotGiven (0xFF) comes from router_settings.h.

// RETRYLOCK and RETRYOPEN.
enum class RetryMode : std::uint8_t { kNotGiven, kOn, kOff, kNoStatus };

struct RetrySetting {
  RetryMode mode = RetryMode::kNotGiven;
  std::uint16_t count = 0;  // the last number given (0 when none)
};

// LSRECDELIM and RELRECDELIM.
enum class RecordDelimiter : std::uint8_t { kNotGiven, kCrLf, kLf };

// NFSFILELOCK.
enum class NfsFileLock : std::uint8_t { kOff, kHp, kOther };

// A number that is either given or leaves its field alone.
struct OptionalNumber {
  bool given = false;
  std::uint32_t value = 0;
};

struct FileSettings {
  // Common to every organisation.
  std::uint8_t trace = kNotGiven;              // flags_59 0x02
  std::uint8_t skip_lock = kNotGiven;          // lock_flags_18 0x10
  RetrySetting retry_lock;                     // lock_flags_18 0x08, lock_retry
  RetrySetting retry_open;                     // lock_flags_18 0x20, open_retry
  std::uint8_t retry_time = kNotGiven;         // other_flags_17 0x02
  std::uint8_t ignore_lock = kNotGiven;        // lock_flags_19 0x40
  OptionalNumber data_compress;                // compression
  OptionalNumber index_count;                  // index_cache_count (4-64)
  std::uint8_t run_unit_lock_detect = kNotGiven;  // config_flags_5b 0x10 when off
  std::uint8_t open_input_shared = kOff;       // open_flags_16 0x80
  std::uint8_t lock_type = 0;                  // 1: config_flags_5b 0x80; 2: 0x80 | 0x20
  NfsFileLock nfs_file_lock = NfsFileLock::kOff;  // HP 0x04, other 0x08 of config_flags_5b
  std::uint8_t read_sema = kNotGiven;          // open_flags_16 0x20 when off
  std::uint8_t write_thru = kNotGiven;         // config_flags_5d 0x80
  std::uint8_t start_unlock = kNotGiven;       // other_flags_17 0x01
  std::uint8_t file_max_size = 0;              // 4: other_flags_17 0x08 (0 not given)
  std::string data_file;                       // DATAFILE (empty: none)
  std::string index_file;                      // INDEXFILE (empty: none)
  std::uint8_t idx_name_type = 0;              // 0, 1, 2

  // Sequential files (line and record sequential).
  std::uint8_t suppress_adv = kNotGiven;       // open_flags_16 0x01
  std::uint8_t convert_db_space = kNotGiven;   // flags_23 0x01
  OptionalNumber seq_data_buffer;              // data_buffer_code
  std::uint8_t mainframe_print = kNotGiven;    // on: file_format 11
  std::uint8_t expand_positioning = kNotGiven; // open_flags_16 0x10
  bool lf_only_marker = false;                 // status_flags_21 0x01 (run-time switch)

  // Line sequential files.
  std::uint8_t insert_null = kNotGiven;        // status_flags_21 0x02
  std::uint8_t strip_space = kNotGiven;        // status_flags_21 0x20 when off
  std::uint8_t space_fill = kNotGiven;         // status_flags_21 0x40 when off
  std::uint8_t insert_tab = kNotGiven;         // status_flags_21 0x04
  std::uint8_t expand_tab = kNotGiven;         // status_flags_21 0x10 when off
  RecordDelimiter ls_rec_delim = RecordDelimiter::kNotGiven;  // status_flags_21 0x08

  // Relative files.
  RecordDelimiter rel_rec_delim = RecordDelimiter::kNotGiven;  // status_flags_21 0x08
  OptionalNumber rel_data_buffer;              // data_buffer_code

  // Indexed files.
  OptionalNumber key_compress;                 // byte 5 of every key entry
  std::uint8_t idx_format = 3;                 // file_format when it is 0
  OptionalNumber idx_data_buffer;              // data_buffer_code
  std::uint8_t key_check = kNotGiven;          // flags_5f 0x04 when off
  std::uint8_t node_size_code = 2;             // node_size_code when it is 0 (1, 2, 4)
  std::uint8_t file_pointer_size = 0;          // 8: other_flags_17 0x04 set, 6: cleared
  std::uint8_t fast_read = kNotGiven;          // open_flags_16 0x02 when off
};

// Settings of the whole run: environment variables and the tags accepted
// only in XFH-DEFAULT.
struct GlobalSettings {
  bool osvs_rewrite = false;    // OSVSREWRITE: byte 0 of the XFH_INITIALISE block
  bool commit_flush = false;    // COMMITFLUSH: byte 1 of the XFH_INITIALISE block
  bool name_options = true;     // NAMEOPTIONS: bracketed options after file names
  bool fhredir = false;         // FHREDIR: every open asks the redirector
  bool convert_status = false;  // CONVERTSTATUS or COBFSTATCONV given
  std::string status_program = "rmstat";  // the status-conversion program
  bool trace_all = false;       // XFHTRACE non-blank
  std::string trace_file_name;  // TRACEFILENAME (empty: none)
};

// The run-time switches that supply defaults of the configuration.  Skip
// locked records and ignore locks are forced on at every open when set; the
// others are the defaults of their tags.
struct SwitchDefaults {
  bool skip_lock = false;
  bool ignore_lock = false;
  bool insert_null = false;
  bool insert_tab = false;
  bool convert_db_space = false;
  bool retry_no_status = false;  // RETRYLOCK=NOSTATUS
  bool lf_only_marker = false;   // status_flags_21 0x01 of sequential files
};

}  // namespace druv::entry
