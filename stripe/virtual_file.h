// VirtualFileRecord: one per open virtual file, the logical file the layer
// keeps in memory with the run-time's virtual-file routines.  Open kind 2
// loads it from the named file at the open and writes it back there at the
// close when it was changed; any other kind but 0 has no file behind it.
//
// VirtualFileRecord (one block of the memory manager, owned by the process;
// native, i386 layout):
//   OFFSET WIDTH CONTENT
//   0      8     logical size
//   8      4     byte-stream handle of the backing file, 0 when there is none
//   12     2     virtual-file handle
//   14     1     modified flag, set by the first write
//   15     1     (unused)
//
// Offsets and sizes of virtual files are 32-bit: a transfer that would reach
// past 4 GiB answers 9/047.  Reads answer as disk files do: bytes that were
// never written read as zero, a read that starts at or beyond the logical
// size answers "10", one that runs past it 9/018 (the bytes up to the size
// are stored).  A write of 0 bytes sets the logical size to its offset; the
// backing file is given exactly that size when the file is written back.
//
// Threads: none; the layer's callers never enter it on two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stripe/byte_stream.h"

namespace druv::stripe {

struct VirtualFileRecord {
  std::uint64_t size = 0;
  FileHandle backing = 0;
  VfileHandle vfile = 0;
  std::uint8_t modified = 0;
};
static_assert(sizeof(VirtualFileRecord) == 16, "the layout above");

// Makes the record for an open or create whose backing file (0: none) is
// already open; loads the backing file when `load` is set.  On failure the
// backing file is closed again.
[[nodiscard]] RunTimeStatus open_virtual(FileHandle backing, bool load, VirtualFileRecord*& out);

// Writes the file back when it was changed, closes the backing file and
// releases everything; the first failure, or 0.
[[nodiscard]] RunTimeStatus close_virtual(VirtualFileRecord* record);

[[nodiscard]] RunTimeStatus read_virtual(VirtualFileRecord& record, std::uint64_t offset,
                                         std::span<std::byte> buffer);
[[nodiscard]] RunTimeStatus write_virtual(VirtualFileRecord& record, std::uint64_t offset,
                                          std::span<const std::byte> data);

}  // namespace druv::stripe
