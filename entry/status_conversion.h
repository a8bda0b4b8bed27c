// Status conversion on the way back from a handler: every status other than
// "00" that the routing layer answers passes through convert_status.
//
// 1. Unless status_flags_21 bit 0x80 (new status forms) is set, the status
//    is looked up in the fixed table below and replaced by its older form.
//    Statuses the table does not hold ("10", "2x", 9/065, ...) pass as they
//    are.
// 2. The status-conversion program is called when flags_5f bit 0x01 is set
//    (or, with conversion switched on and that bit clear, config_flags_5d bit
//    0x02) and access_mode bit 7 is set.  Conversion is switched on by
//    naming a program (COBFSTATCONV, or CONVERTSTATUS in the configuration
//    file: global_settings() of handler_config.h); without a name the
//    program is "rmstat".
// 3. The program is called by name with the FileControl record; it may
//    change file_status, and its return code becomes the routing layer's.
//    A program that cannot be found switches conversion by program off for
//    the rest of the run and changes nothing.
//
// Threads: the routing layer's rules.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "xfh/file_control.h"

namespace druv::entry {

struct StatusConversionEntry {
  xfh::FileStatus from;
  xfh::FileStatus to;
};

// The table, in ascending order of the source status (as a big-endian
// two-byte value).
[[nodiscard]] std::span<const StatusConversionEntry> status_conversion_table();

// The older form of `status`, when the table holds one.
[[nodiscard]] std::optional<xfh::FileStatus> converted_by_table(xfh::FileStatus status);

struct ConversionSettings {
  bool switched_on = false;
  std::string_view program;
};

// Converts the status of `fcd` with the run's settings; the return code of
// the request.
[[nodiscard]] std::int32_t convert_status(const xfh::FileControlView& fcd,
                                          std::int32_t return_code);
[[nodiscard]] std::int32_t convert_status(const xfh::FileControlView& fcd, std::int32_t return_code,
                                          const ConversionSettings& settings);

}  // namespace druv::entry
