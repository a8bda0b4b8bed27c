// The exported virtual-file routines of druv/files.h over vfile.h.  The
// handle of read, write and close and the offset and count of read and
// write arrive by value; the open's handle and status by reference.  The
// caller's status byte is written by the open and by every later read and
// write of the file ("9" at its start, "0" when it succeeds).
#include <span>

#include "druv/files.h"
#include "rtfile/vfile/vfile.h"

using namespace druv::rtfile;

DRUV_EXPORT int32_t CBL_OPEN_VFILE(uint16_t* handle, uint8_t* status) {
  const VfileOpen opened = open_vfile(status);
  if (handle != nullptr) *handle = opened.handle;
  if (status != nullptr) *status = opened.status;
  return 0;
}

DRUV_EXPORT int32_t CBL_READ_VFILE(uint16_t handle, uint32_t offset, uint32_t count, void* buffer) {
  if (buffer == nullptr && count != 0) return 1;
  const std::span<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer), count);
  return read_vfile(handle, offset, bytes) ? 0 : 1;
}

DRUV_EXPORT int32_t CBL_WRITE_VFILE(uint16_t handle, uint32_t offset, uint32_t count,
                                    const void* buffer) {
  if (buffer == nullptr && count != 0) return 1;
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(buffer), count);
  return write_vfile(handle, offset, bytes) ? 0 : 1;
}

DRUV_EXPORT int32_t CBL_CLOSE_VFILE(uint16_t handle) {
  close_vfile(handle);
  return 0;
}
