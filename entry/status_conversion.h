// Where status conversion attaches to the routing layer: after a handler
// call whose file_status is not "00" (the fixed conversion table and the
// status-conversion program).  Conversion is not part of the library yet:
// statuses reach the caller as the handler set them, and the return code is
// the handler's.
//
// Threads: the routing layer's rules.
#pragma once

#include <cstdint>

#include "xfh/file_control.h"

namespace druv::entry {

[[nodiscard]] std::int32_t convert_status(const xfh::FileControlView& fcd,
                                          std::int32_t return_code);

}  // namespace druv::entry
