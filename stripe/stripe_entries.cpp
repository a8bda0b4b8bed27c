// The exported stripe routines (include/druv/stripe.h): thin wrappers that
// take the by-reference, native parameters apart and call the typed layer
// (stripe_layer.h).  Every entry runs as the stripe layer's program.  Null
// parameter addresses are refused rather than followed: 9/002 for a missing
// handle, 9/004 for a missing name, 9/181 for any other.
#include <cstring>

#include "druv/stripe.h"
#include "rtbase/library_entries.h"
#include "startup/program_registry.h"
#include "stripe/stripe_layer.h"

namespace druv::stripe {
namespace {

// constinit requires constant initialization, so the descriptor is ready even if an entry is
// called while other static objects are still being built.
constinit rtcore::ProgramDescriptor kStripeProgram{"STRIPE"};

// These three give the raw 32-bit status, so a refused parameter leaves an entry in the same form
// as a failure of the typed layer.
std::uint32_t bad_handle() { return no_such_handle().value(); }
std::uint32_t bad_name() { return RunTimeStatus::error(rtfile::bserr::kInvalidName).value(); }
std::uint32_t bad_parameter() { return RunTimeStatus::error(rtfile::bserr::kBadParameter).value(); }

// Copies sizeof(T) bytes in the machine's own byte order; the caller must have ruled out null.
// Handles do not come through here, because their two halves are big-endian.
template <typename T>
T native(const void* parameter) {
  T value;
  // memcpy rather than a cast and dereference, because a caller's parameter address need not be
  // aligned for T.
  std::memcpy(&value, parameter, sizeof value);
  return value;
}

using OpenRoutine = RunTimeStatus (*)(const NameField&, std::uint8_t, std::uint8_t, std::uint8_t&,
                                      std::uint8_t, StripeHandle&);

// Open and create differ just in `routine`. The name is tested first, so a call with several null
// addresses reports 9/004 if the name is among them.
std::uint32_t open_entry(OpenRoutine routine, const char* name, const std::uint8_t* access,
                         const std::uint8_t* deny, std::uint8_t* device,
                         const std::uint8_t* open_kind, void* handle_out) {
  if (name == nullptr) return bad_name();
  if (access == nullptr || deny == nullptr || device == nullptr || open_kind == nullptr ||
      handle_out == nullptr) {
    return bad_parameter();
  }
  StripeHandle handle;
  // `device` goes in as a reference to the caller's own byte, so whatever the routine writes there
  // is seen by the caller even when the call fails.
  RunTimeStatus status =
      routine(NameField::from_parameter(name), *access, *deny, *device, *open_kind, handle);
  // The routine fills a local handle, which is copied out on success alone; after a failure the
  // caller's four bytes are as they were.
  if (status.ok()) handle.store(handle_out);
  return status.value();
}

using HandleOnly = RunTimeStatus (*)(StripeHandle);

// Just the null address is refused here. The four bytes are decoded and passed on whatever they
// hold, so a stale or made-up handle reaches the routine.
std::uint32_t handle_entry(HandleOnly routine, const void* handle) {
  if (handle == nullptr) return bad_handle();
  return routine(StripeHandle::load(handle)).value();
}

using LockRoutine = RunTimeStatus (*)(StripeHandle, std::uint64_t, std::uint32_t);

// A missing handle is reported before a missing offset or count. The offset is read as 8 bytes and
// the count as 4, so callers must supply fields of those widths.
std::uint32_t lock_entry(LockRoutine routine, const void* handle, const void* offset,
                         const void* count) {
  if (handle == nullptr) return bad_handle();
  if (offset == nullptr || count == nullptr) return bad_parameter();
  return routine(StripeHandle::load(handle), native<std::uint64_t>(offset),
                 native<std::uint32_t>(count))
      .value();
}

using SemaphoreRoutine = RunTimeStatus (*)(StripeHandle, std::uint8_t);

std::uint32_t semaphore_entry(SemaphoreRoutine routine, const void* handle, const void* mode) {
  if (handle == nullptr) return bad_handle();
  if (mode == nullptr) return bad_parameter();
  // The mode is a single byte, so it can be read in place without an alignment concern; its value
  // is not checked here.
  return routine(StripeHandle::load(handle), *static_cast<const std::uint8_t*>(mode)).value();
}

using TwoNames = RunTimeStatus (*)(const NameField&, const NameField&);

// Both names are tested before either is converted, and one missing name gives the same 9/004 as
// two.
std::uint32_t two_names_entry(TwoNames routine, const char* source, const char* target) {
  if (source == nullptr || target == nullptr) return bad_name();
  return routine(NameField::from_parameter(source), NameField::from_parameter(target)).value();
}

}  // namespace
}  // namespace druv::stripe

using namespace druv::stripe;

DRUV_EXPORT uint32_t BSIO(void) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return 0;
}

// A null name or length is not refused here: either one leaves `characters` at 0, and initialize
// receives an empty name.
DRUV_EXPORT uint32_t STRIPE_INITIALIZE(const char* ini_name, const void* length) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  std::size_t characters = 0;
  if (ini_name != nullptr && length != nullptr) {
    characters = native<std::uint16_t>(length);
    // The length field can say up to 65535; the cap keeps the scan below within the longest name a
    // parameter may have.
    if (characters > kNameParameterLength) characters = kNameParameterLength;
    // A NUL ends the name early (nothing after it is read).
    for (std::size_t i = 0; i < characters; ++i) {
      // Lowering `characters` to i also ends the loop, as the next i is past it: length 10 with a
      // NUL at index 4 leaves 4 characters.
      if (ini_name[i] == '\0') characters = i;
    }
  }
  // The "" stands in for a null address, so the view has a valid pointer even when its length is
  // 0.
  return initialize(std::string_view(ini_name != nullptr ? ini_name : "", characters)).value();
}

DRUV_EXPORT uint32_t STRIPE_CONFIG_INFO(const char* file_name, const char* section) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  if (file_name == nullptr || section == nullptr) return bad_name();
  const NameField file = NameField::from_parameter(file_name);
  const NameField name = NameField::from_parameter(section);
  // The caller gets 0 once both names are present; no outcome of this call is reported back.
  config_info(file.name(), name.name());
  return 0;
}

DRUV_EXPORT uint32_t STRIPE_OPEN_FILE(const char* name, const uint8_t* access, const uint8_t* deny,
                                      uint8_t* device, const uint8_t* open_kind, void* handle) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return open_entry(&open_file, name, access, deny, device, open_kind, handle);
}

DRUV_EXPORT uint32_t STRIPE_CREATE_FILE(const char* name, const uint8_t* access,
                                        const uint8_t* deny, uint8_t* device,
                                        const uint8_t* open_kind, void* handle) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return open_entry(&create_file, name, access, deny, device, open_kind, handle);
}

// The handle is taken by const address and decoded into a copy, so the caller's four bytes still
// hold the old handle after the close.
DRUV_EXPORT uint32_t STRIPE_CLOSE_FILE(const void* handle) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return handle_entry(&close_file, handle);
}

DRUV_EXPORT uint32_t STRIPE_READ_FILE(const void* handle, const void* offset, const void* count,
                                      void* buffer) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  if (handle == nullptr) return bad_handle();
  if (offset == nullptr || count == nullptr) return bad_parameter();
  const auto bytes = native<std::uint32_t>(count);
  // A null buffer is accepted with a count of 0, since no byte would be moved; the count must
  // therefore be read before the buffer is judged.
  if (buffer == nullptr && bytes != 0) return bad_parameter();
  std::span<std::byte> area;
  if (bytes != 0) area = {static_cast<std::byte*>(buffer), bytes};
  return read_file(StripeHandle::load(handle), native<std::uint64_t>(offset), area).value();
}

DRUV_EXPORT uint32_t STRIPE_WRITE_FILE(const void* handle, const void* offset, const void* count,
                                       const void* buffer) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  if (handle == nullptr) return bad_handle();
  if (offset == nullptr || count == nullptr) return bad_parameter();
  const auto bytes = native<std::uint32_t>(count);
  // A count of 0 must get through without a buffer: for a striped file, write_striped takes empty
  // data as the order to set the logical end at the offset.
  if (buffer == nullptr && bytes != 0) return bad_parameter();
  std::span<const std::byte> data;
  if (bytes != 0) data = {static_cast<const std::byte*>(buffer), bytes};
  return write_file(StripeHandle::load(handle), native<std::uint64_t>(offset), data).value();
}

DRUV_EXPORT uint32_t STRIPE_SEEK_END(const void* handle, void* offset) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  if (handle == nullptr) return bad_handle();
  if (offset == nullptr) return bad_parameter();
  std::uint64_t size = 0;
  RunTimeStatus status = seek_end(StripeHandle::load(handle), size);
  // Copied bytewise because the caller's 8-byte field may be unaligned, and on success alone, so a
  // failed call leaves the field untouched.
  if (status.ok()) std::memcpy(offset, &size, sizeof size);
  return status.value();
}

DRUV_EXPORT uint32_t STRIPE_FLUSH_FILE(const void* handle) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return handle_entry(&flush_file, handle);
}

DRUV_EXPORT uint32_t STRIPE_LOCKFILE(const void* handle) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return handle_entry(&lock_file, handle);
}

DRUV_EXPORT uint32_t STRIPE_UNLFILE(const void* handle) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return handle_entry(&unlock_file, handle);
}

// Takes no offset or count, unlike STRIPE_FREE_RECORD_LOCK, which names one range.
DRUV_EXPORT uint32_t STRIPE_UNLOCK(const void* handle) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return handle_entry(&unlock, handle);
}

DRUV_EXPORT uint32_t STRIPE_TEST_RECORD_LOCK(const void* handle, const void* offset,
                                             const void* count) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return lock_entry(&test_record_lock, handle, offset, count);
}

DRUV_EXPORT uint32_t STRIPE_GET_RECORD_LOCK(const void* handle, const void* offset,
                                            const void* count) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return lock_entry(&get_record_lock, handle, offset, count);
}

DRUV_EXPORT uint32_t STRIPE_FREE_RECORD_LOCK(const void* handle, const void* offset,
                                             const void* count) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return lock_entry(&free_record_lock, handle, offset, count);
}

DRUV_EXPORT uint32_t STRIPE_SETSEMA(const void* handle, const void* mode) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return semaphore_entry(&set_semaphore, handle, mode);
}

DRUV_EXPORT uint32_t STRIPE_RELSEMA(const void* handle, const void* mode) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return semaphore_entry(&release_semaphore, handle, mode);
}

DRUV_EXPORT uint32_t STRIPE_DELETE_FILE(const char* name) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  if (name == nullptr) return bad_name();
  // Works by name and needs no handle.
  return delete_file(NameField::from_parameter(name)).value();
}

DRUV_EXPORT uint32_t STRIPE_COPY_FILE(const char* source, const char* target) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  // The order matters: the first name is the source, the second the target, here and in the
  // rename.
  return two_names_entry(&copy_file, source, target);
}

DRUV_EXPORT uint32_t STRIPE_RENAME_FILE(const char* source, const char* target) {
  DRUV_PROGRAM_SCOPE(kStripeProgram);
  return two_names_entry(&rename_file, source, target);
}

namespace druv::stripe {
namespace {

using rtcore::code_entry;

// Pairs each exported routine with its name under a leading underscore. A new routine needs its
// own line here, placed before kEndOfEntries, which must stay last.
const rtcore::LibraryEntry kStripeEntries[] = {
    code_entry("_BSIO", &BSIO),
    code_entry("_STRIPE_INITIALIZE", &STRIPE_INITIALIZE),
    code_entry("_STRIPE_CONFIG_INFO", &STRIPE_CONFIG_INFO),
    code_entry("_STRIPE_OPEN_FILE", &STRIPE_OPEN_FILE),
    code_entry("_STRIPE_CREATE_FILE", &STRIPE_CREATE_FILE),
    code_entry("_STRIPE_CLOSE_FILE", &STRIPE_CLOSE_FILE),
    code_entry("_STRIPE_READ_FILE", &STRIPE_READ_FILE),
    code_entry("_STRIPE_WRITE_FILE", &STRIPE_WRITE_FILE),
    code_entry("_STRIPE_SEEK_END", &STRIPE_SEEK_END),
    code_entry("_STRIPE_FLUSH_FILE", &STRIPE_FLUSH_FILE),
    code_entry("_STRIPE_LOCKFILE", &STRIPE_LOCKFILE),
    code_entry("_STRIPE_UNLFILE", &STRIPE_UNLFILE),
    code_entry("_STRIPE_UNLOCK", &STRIPE_UNLOCK),
    code_entry("_STRIPE_TEST_RECORD_LOCK", &STRIPE_TEST_RECORD_LOCK),
    code_entry("_STRIPE_GET_RECORD_LOCK", &STRIPE_GET_RECORD_LOCK),
    code_entry("_STRIPE_FREE_RECORD_LOCK", &STRIPE_FREE_RECORD_LOCK),
    code_entry("_STRIPE_SETSEMA", &STRIPE_SETSEMA),
    code_entry("_STRIPE_RELSEMA", &STRIPE_RELSEMA),
    code_entry("_STRIPE_DELETE_FILE", &STRIPE_DELETE_FILE),
    code_entry("_STRIPE_COPY_FILE", &STRIPE_COPY_FILE),
    code_entry("_STRIPE_RENAME_FILE", &STRIPE_RENAME_FILE),
    rtcore::kEndOfEntries,
};
// Defined after the array it is given, so within this unit the entries are initialized first; both
// have static storage.
rtcore::LibraryEntryTable stripe_entry_table{kStripeEntries};

}  // namespace
}  // namespace druv::stripe
