// The settings the routing layer reads once at its first call, from the
// environment and the run-time tunables.  They are the defaults of the
// handler configuration; applying them to a FileControl at OPEN is the
// configuration's business (handler_config.h).
//
//   XFHTRACE       any non-blank value: trace every file
//   XFHNODE        node size 512, 1024 or 4096 (codes 1, 2, 4); when 0 or
//                  absent, qV_GETIXBLKSZ
//   qV_GETSKIPONLOCK  non-zero: skip locked records
//   qV_GETLOCKMODE    above 1: lock type 1
//   qV_GETRETRY       non-zero: a retry is configured
//   XFHKEYCHECK    ON or OFF (key checking)
//   COBFSTATCONV   name of a status-conversion program
//   IDXDATBUF      data buffer size of indexed files, in bytes
//   COBDATA        data directory search list
//
// Threads: read at the routing layer's first call.
#pragma once

#include <cstdint>
#include <string>

namespace druv::entry {

inline constexpr std::uint8_t kNotGiven = 0xFF;

struct RouterSettings {
  bool trace_all = false;
  std::uint8_t node_size_code = 0;  // 0 when no valid size was found
  bool skip_on_lock = false;
  std::uint8_t lock_type = 0;
  bool retry_configured = false;
  std::uint8_t key_check = kNotGiven;  // 1 on, 0 off
  std::string status_program;          // empty when not given
  bool idx_data_buffer_given = false;
  std::uint32_t idx_data_buffer = 0;
  std::string cobdata;
};

[[nodiscard]] RouterSettings read_router_settings();

// The number at the start of `text` up to the first space; 0 when it does
// not parse (or is out of range).
[[nodiscard]] std::uint32_t leading_number(std::string_view text);

// Node size code of a node size in bytes: 4096 -> 4, 1024 -> 2, 512 -> 1, else 0.
[[nodiscard]] std::uint8_t node_size_code(std::uint32_t size);

}  // namespace druv::entry
