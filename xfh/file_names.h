// The file names a request hands to the core handler (name_ptr and
// name_length, index_name_ptr and index_name_length), copied into the
// handler's 260-byte name buffers.  A name ends at its first space or NUL,
// as the stripe layer reads it; the copy holds exactly that text, so that
// two opens of the same file compare equal whatever padding their callers
// used.
//
// Threads: none.
#pragma once

#include <cstdint>
#include <optional>

#include "xfh/contexts.h"

namespace druv::xfh {

// The length of the copied name (0 for no name), or nothing when the name
// cannot be taken: a null pointer with a non-zero length, or a length above
// the buffer's 260 bytes (9/004 for the caller).
[[nodiscard]] std::optional<std::uint16_t> copy_file_name(const std::uint8_t* name,
                                                          std::uint16_t length,
                                                          char (&buffer)[kNameBufferSize]);

// Names that stand for devices (">", "<" or the byte 0xDD first).
[[nodiscard]] bool is_device_name(std::string_view name);

}  // namespace druv::xfh
