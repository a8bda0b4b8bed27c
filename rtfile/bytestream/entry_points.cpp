// The exported byte-stream entry points: by-reference, big-endian parameters
// to the typed routines of routines.h.  Null parameter addresses are refused
// (a bad handle for a missing handle, a bad name for a missing name) rather
// than followed.
#include <cstring>

#include "druv/files.h"
#include "platform/endian.h"
#include "rtfile/bytestream/routines.h"
#include "rtfile/names/name_convert.h"

namespace druv::rtfile {
namespace {

// The name parameter is at most 260 bytes: a name that has not ended within
// them is 260 characters or more and is refused.
constexpr std::size_t kNameParameterBytes = kNameBufferSize;

// Unpacks the callers' by-reference parameters, calls a typed routine and returns its status as a
// plain number. Exported functions that share a parameter list go through one helper, which takes
// the routine as a function pointer, so the checks and byte order are written once. The helpers
// test the addresses they need before following them and return an error status without calling
// the routine if one is missing. Offsets, lengths and lock flags are big-endian, while handles are
// copied as they are.
bool read_name(const char* item, FileName& out) {
  if (item == nullptr) return false;
  std::optional<FileName> name = name_from_item(item, kNameParameterBytes);
  if (!name) return false;
  // Reached only with a complete name, so a failure leaves out as the caller made it.
  out = *name;
  return true;
}

// Copies the bytes, so the parameter needs no alignment, and does not swap them: the handle goes
// back in the form open_entry stored it.
bool read_handle(const void* parameter, FileHandle& out) {
  if (parameter == nullptr) return false;
  std::memcpy(&out, parameter, sizeof out);
  return true;
}

std::uint32_t bad_handle() { return RunTimeStatus::error(bserr::kNoSuchHandle).value(); }
std::uint32_t bad_name() { return RunTimeStatus::error(bserr::kInvalidName).value(); }
std::uint32_t bad_parameter() { return RunTimeStatus::error(bserr::kBadParameter).value(); }

using OpenRoutine = RunTimeStatus (*)(const FileName&, std::uint8_t, std::uint8_t, std::uint8_t&,
                                      FileHandle&);

// Shared by open and create. The addresses are checked before the name, so a call with both a null
// access and a bad name is answered as a bad parameter.
std::uint32_t open_entry(OpenRoutine routine, const char* name_item, const std::uint8_t* access,
                         const std::uint8_t* deny, std::uint8_t* device, void* handle) {
  if (access == nullptr || deny == nullptr || device == nullptr || handle == nullptr) {
    return bad_parameter();
  }
  FileName name;
  if (!read_name(name_item, name)) return bad_name();
  FileHandle opened = 0;
  // The routine gets device by reference and can change the caller's byte, whereas the handle goes
  // through a local first.
  RunTimeStatus status = routine(name, *access, *deny, *device, opened);
  // On failure the caller's handle area keeps its old content.
  if (status.ok()) std::memcpy(handle, &opened, sizeof opened);
  return status.value();
}

// Serves two requests. With kReadSizeFlag, count and buffer are ignored and the answer goes back
// through the offset parameter. Otherwise up to count bytes go to buffer and the offset parameter
// is left as it was.
std::uint32_t read_entry(const void* handle_parameter, std::uint8_t* offset_parameter,
                         std::uint32_t count, std::uint8_t flags, void* buffer) {
  FileHandle handle;
  if (!read_handle(handle_parameter, handle)) return bad_handle();
  // A null buffer is accepted when nothing will be stored in it, that is for a count of 0 or a
  // size request.
  if (offset_parameter == nullptr || (buffer == nullptr && count != 0 && flags != kReadSizeFlag)) {
    return bad_parameter();
  }
  // The most significant byte comes first: seven bytes of which the last is 1, followed by a zero
  // byte, give 256.
  std::uint64_t offset = platform::load_be64(offset_parameter);
  std::span<std::byte> area;
  if (flags != kReadSizeFlag && count != 0) area = {static_cast<std::byte*>(buffer), count};
  RunTimeStatus status = read_file(handle, offset, area, flags);
  // Stored only on success, so a failed size request does not overwrite the caller's offset.
  if (flags == kReadSizeFlag && status.ok()) platform::store_be64(offset_parameter, offset);
  return status.value();
}

// Unlike read_entry it never writes to the offset parameter, whatever the flags.
std::uint32_t write_entry(const void* handle_parameter, const std::uint8_t* offset_parameter,
                          std::uint32_t count, std::uint8_t flags, const void* buffer) {
  FileHandle handle;
  if (!read_handle(handle_parameter, handle)) return bad_handle();
  if (offset_parameter == nullptr || (buffer == nullptr && count != 0)) return bad_parameter();
  std::span<const std::byte> data;
  // A count of 0 still reaches write_file, with an empty span, and its buffer address is not used.
  if (count != 0) data = {static_cast<const std::byte*>(buffer), count};
  return write_file(handle, platform::load_be64(offset_parameter), data, flags).value();
}

using LockRoutine = RunTimeStatus (*)(FileHandle, std::uint64_t, std::uint32_t, std::uint16_t);

// The widths differ: 8 bytes of offset, 4 of length and 2 of flags. Callers must supply areas of
// those sizes.
std::uint32_t lock_entry(LockRoutine routine, const void* handle_parameter,
                         const std::uint8_t* offset, const std::uint8_t* length,
                         const std::uint8_t* flags) {
  FileHandle handle;
  if (!read_handle(handle_parameter, handle)) return bad_handle();
  if (offset == nullptr || length == nullptr || flags == nullptr) return bad_parameter();
  return routine(handle, platform::load_be64(offset), platform::load_be32(length),
                 platform::load_be16(flags))
      .value();
}

using HandleRoutine = RunTimeStatus (*)(FileHandle);

std::uint32_t handle_entry(HandleRoutine routine, const void* handle_parameter) {
  FileHandle handle;
  if (!read_handle(handle_parameter, handle)) return bad_handle();
  return routine(handle).value();
}

using SemaphoreRoutine = RunTimeStatus (*)(FileHandle, std::uint8_t);

std::uint32_t semaphore_entry(SemaphoreRoutine routine, const void* handle_parameter,
                              const std::uint8_t* number) {
  FileHandle handle;
  if (!read_handle(handle_parameter, handle)) return bad_handle();
  // The number is optional: a null address stands for 0, while a null handle address is still
  // refused.
  return routine(handle, number != nullptr ? *number : 0).value();
}

using PairRoutine = RunTimeStatus (*)(const FileName&, const FileName&);

// Both names are read before the routine runs, so a bad second name is refused before anything is
// done with the first. The order of the arguments is kept, old or source name first.
std::uint32_t pair_entry(PairRoutine routine, const char* first, const char* second) {
  FileName a, b;
  if (!read_name(first, a) || !read_name(second, b)) return bad_name();
  return routine(a, b).value();
}

}  // namespace
}  // namespace druv::rtfile

using namespace druv::rtfile;
using druv::platform::load_be32;

DRUV_EXPORT uint32_t CBL_OPEN_FILE(const char* name, const uint8_t* access, const uint8_t* deny,
                                   uint8_t* device, void* handle) {
  return open_entry(&open_file, name, access, deny, device, handle);
}

DRUV_EXPORT uint32_t CBL_CREATE_FILE(const char* name, const uint8_t* access, const uint8_t* deny,
                                     uint8_t* device, void* handle) {
  return open_entry(&create_file, name, access, deny, device, handle);
}

DRUV_EXPORT uint32_t CBL_READ_FILE(const void* handle, uint8_t* offset, const uint8_t* count,
                                   const uint8_t* flags, void* buffer) {
  // count and flags are followed here, so they are checked before read_entry sees the handle. A
  // call with both count and handle null is therefore answered as a bad parameter, not a bad
  // handle.
  if (count == nullptr || flags == nullptr) return bad_parameter();
  return read_entry(handle, offset, load_be32(count), *flags, buffer);
}

DRUV_EXPORT uint32_t CBL_WRITE_FILE(const void* handle, const uint8_t* offset, const uint8_t* count,
                                    const uint8_t* flags, const void* buffer) {
  if (count == nullptr || flags == nullptr) return bad_parameter();
  return write_entry(handle, offset, load_be32(count), *flags, buffer);
}

// Differs from CBL_READ_FILE in taking count and flags by value, in native order. The offset is
// still the address of 8 big-endian bytes. The two names differ only in case, so they must be
// linked case-sensitively.
DRUV_EXPORT uint32_t cbl_read_file(const void* handle, uint8_t* offset, uint32_t count,
                                   uint32_t flags, void* buffer) {
  // Only the low 8 bits of flags count: 0x140 is treated as 0x40.
  return read_entry(handle, offset, count, static_cast<uint8_t>(flags), buffer);
}

// The by-value form of CBL_WRITE_FILE, with the offset still passed by address and big-endian.
DRUV_EXPORT uint32_t cbl_write_file(const void* handle, const uint8_t* offset, uint32_t count,
                                    uint32_t flags, const void* buffer) {
  return write_entry(handle, offset, count, static_cast<uint8_t>(flags), buffer);
}

DRUV_EXPORT uint32_t CBL_CLOSE_FILE(const void* handle) {
  return handle_entry(&close_file, handle);
}

DRUV_EXPORT uint32_t CBL_FLUSH_FILE(const void* handle) {
  return handle_entry(&flush_file, handle);
}

// Has its own body because no helper takes a single name.
DRUV_EXPORT uint32_t CBL_DELETE_FILE(const char* name) {
  FileName text;
  if (!read_name(name, text)) return bad_name();
  return delete_file(text).value();
}

DRUV_EXPORT uint32_t CBL_RENAME_FILE(const char* old_name, const char* new_name) {
  return pair_entry(&rename_file, old_name, new_name);
}

DRUV_EXPORT uint32_t CBL_COPY_FILE(const char* source, const char* target) {
  return pair_entry(&copy_file, source, target);
}

DRUV_EXPORT uint32_t CBL_GET_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length,
                                  const uint8_t* flags) {
  return lock_entry(&get_lock, handle, offset, length, flags);
}

DRUV_EXPORT uint32_t CBL_TEST_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length,
                                   const uint8_t* flags) {
  return lock_entry(&test_lock, handle, offset, length, flags);
}

DRUV_EXPORT uint32_t CBL_FREE_LOCK(const void* handle, const uint8_t* offset, const uint8_t* length,
                                   const uint8_t* flags) {
  return lock_entry(&free_lock, handle, offset, length, flags);
}

// Takes only the handle, as unlock_all needs no range; CBL_FREE_LOCK is the call that names one.
DRUV_EXPORT uint32_t CBL_UNLOCK(const void* handle) { return handle_entry(&unlock_all, handle); }

DRUV_EXPORT uint32_t CBL_SET_SEMAPHORE(const void* handle, const uint8_t* number) {
  return semaphore_entry(&set_semaphore, handle, number);
}

DRUV_EXPORT uint32_t CBL_FREE_SEMAPHORE(const void* handle, const uint8_t* number) {
  return semaphore_entry(&free_semaphore, handle, number);
}

// Returns 0 without looking at its parameter, as CBL_UNLFILE does, so here a null address is no
// error.
DRUV_EXPORT uint32_t CBL_LCKFILE(const void*) { return 0; }

DRUV_EXPORT uint32_t CBL_UNLFILE(const void*) { return 0; }
