// The modules outside the library that the routing layer reaches by name:
// the ESDS handler (ESDSSUB, ESDSFH_FUNC) and the file-sharing redirector
// (FHREDIR_FUNC, FS_GET_FHREDIR_CONFIG, FHR_STOP).  A module that is not
// there switches its feature off silently: nothing is reported, the request
// goes the default way.
//
//   ESDSSUB ()                    set-up of the ESDS handler; probed once at
//                                 the first call, and called before
//                                 ESDSFH_FUNC is bound
//   ESDSFH_FUNC (op, fcd)         handler 3
//   FHREDIR_FUNC (op, fcd)        handler 2
//   FS_GET_FHREDIR_CONFIG (name, extension, flag)
//                                 name 260 bytes and extension 260 bytes,
//                                 space padded; flag 1 byte, preset from
//                                 flags_5c: non-zero on return = the
//                                 redirector takes the file
//   FHR_STOP ()                   stops the redirector
//
// Threads: the routing layer's rules.
#pragma once

#include <cstdint>
#include <string_view>

#include "entry/router_state.h"

namespace druv::entry {

// Handler `number` (1-3), bound on first use; null when its module is
// missing (or for another number).
Handler* handler(std::uint16_t number);
bool handler_bound(std::uint16_t number);

// Calls ESDSSUB when present; false when it is missing.
bool call_esds_setup();

// True when the redirector takes `name`; a missing configuration routine
// disables the redirector for the rest of the run.
bool redirector_takes(std::string_view name, std::uint8_t flags_5c);

// FHR_STOP when present, and the redirector's handler forgotten, so that
// the next use binds it again.
void stop_redirector();

}  // namespace druv::entry
