// The routing layer's process-wide state: its flags, the handler table, the
// route table and the settings read at its first call.
//
// Handler table: 1 the core handler XFH_FUNC (set at initialisation), 2 the
// file-sharing redirector's FHREDIR_FUNC and 3 the ESDS handler's
// ESDSFH_FUNC (both outside the library, bound by name on first use; a
// handler whose module is missing stays unbound and its files take the
// core handler).  A handler takes the operation code and FileControl and
// answers a 32-bit result.
//
// Threads: the routing layer is not entered on two threads at once.
#pragma once

#include <cstdint>

#include "entry/route_table.h"
#include "entry/router_settings.h"

namespace druv::entry {

using Handler = std::int32_t(std::uint8_t* operation, std::uint8_t* file_control);

inline constexpr std::uint16_t kCoreHandler = 1;
inline constexpr std::uint16_t kRedirectorHandler = 2;
inline constexpr std::uint16_t kEsdsHandler = 3;

enum class Presence : std::uint8_t { kUnknown, kPresent, kAbsent };

struct RouterState {
  bool initialised = false;
  bool shut_down = false;
  bool allow_break = false;
  bool double_byte = false;
  bool redirector_enabled = true;  // false once its configuration routine was missing
  bool esds_present = false;
  Presence mainframe = Presence::kUnknown;
  Handler* handlers[4] = {};  // [1..3]
  RouteTable table;
  RouterSettings settings;
};

RouterState& router();

}  // namespace druv::entry
