// The QVIO_FH_ routines: an outside module that line sequential files may be
// opened through when the core handler was initialised for it (byte 2 of the
// XFH_INITIALISE block).  Called by name; when a routine is missing the
// stripe layer is used as if the option were off.
//
//   QVIO_FH_OPEN / QVIO_FH_CREATE (name, handle, access, deny)
//       name    260 bytes, space padded
//       handle  4 bytes, out
//       access  1 byte, the completed access byte of the open
//       deny    1 byte
//   QVIO_FH_CLOSE (handle, status)
//       handle  4 bytes, by reference; status 4 bytes by value (the close's
//       status so far, first character in the high byte of the low 16 bits)
// Each returns 0 or a status in the low 16 bits.
//
// Threads: the core handler's rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "xfh/physical_files.h"

namespace druv::xfh {

// The routine's result, or nothing when the routine is missing.
[[nodiscard]] std::optional<std::uint32_t> qvio_open(std::string_view name, bool create,
                                                     std::uint8_t access, std::uint8_t deny,
                                                     StripeHandle& handle);
[[nodiscard]] std::uint32_t qvio_close(StripeHandle handle, std::uint16_t status);

}  // namespace druv::xfh
