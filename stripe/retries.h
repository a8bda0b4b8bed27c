// The layer's calls of CBL_READ_FILE, CBL_WRITE_FILE and CBL_CLOSE_FILE: a
// failed call is repeated at once, up to 5 more times (6 attempts in all,
// no pause), and the last attempt's result counts.
//
// A close releases the byte-stream handle even when it fails, so a repeat
// after a failed close finds no such handle (0x3902); the repeats stop there
// and the failure of the close itself is returned, not the "no such handle"
// of the repeat.
//
// Threads: as the ByteStream in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stripe/byte_stream.h"

namespace druv::stripe {

inline constexpr int kTransferAttempts = 6;

[[nodiscard]] RunTimeStatus read_with_retries(FileHandle handle, std::uint64_t offset,
                                              std::span<std::byte> buffer);
// The size request (CBL_READ_FILE with flags 128).
[[nodiscard]] RunTimeStatus size_with_retries(FileHandle handle, std::uint64_t& size);
[[nodiscard]] RunTimeStatus write_with_retries(FileHandle handle, std::uint64_t offset,
                                               std::span<const std::byte> data);
[[nodiscard]] RunTimeStatus close_with_retries(FileHandle handle);

}  // namespace druv::stripe
