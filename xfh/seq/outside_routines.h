// The modules outside the library that sequential files call by name when
// they are present; each is switched off when it is absent.
//
//   CODESET (function, area, length)
//       function  1 byte: 0 translate ASCII to EBCDIC (before a write),
//                 1 translate EBCDIC to ASCII (after a read)
//       area      the record bytes, translated in place
//       length    4 bytes big-endian
//       Used when flags_5f has bits 0x80 and 0x02.  Absent: records are
//       written and read untranslated.
//   XFHLABEL (operation code, FileControl)
//       the tape label operations FA FB, FA FC, FA FD; its result (0 or a
//       status in the low 16 bits) is the operation's status.  Absent:
//       9/161.
//   QVIO_FH_WRITE (handle, status)
//       after each write to a file opened through QVIO_FH_OPEN or
//       QVIO_FH_CREATE: the open's handle by reference and the write's
//       status by value (first character in the high byte of the low 16
//       bits).  Absent: nothing is called.
//
// Threads: the core handler's rules.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "xfh/physical_files.h"

namespace druv::xfh::seq {

inline constexpr std::uint8_t kToEbcdic = 0;
inline constexpr std::uint8_t kToAscii = 1;

// Translates `area` in place; false when CODESET is absent.
bool codeset_translate(std::uint8_t function, std::span<std::uint8_t> area);

// XFHLABEL's result, or nothing when it is absent.
[[nodiscard]] std::optional<std::uint32_t> tape_label(std::uint8_t* operation,
                                                      std::uint8_t* file_control);

void qvio_write(StripeHandle handle, std::uint16_t status);

}  // namespace druv::xfh::seq
