// The stripe layer's routines: start-up, open and create, the dispatch of
// every handle operation by the kind of file, and delete, copy and rename
// (see stripe_layer.h).
#include "stripe/stripe_layer.h"

#include <cstdint>
#include <optional>

#include "stripe/byte_stream.h"
#include "stripe/handle_table.h"
#include "stripe/layer_state.h"
#include "stripe/retries.h"
#include "stripe/stripe_set.h"
#include "stripe/virtual_file.h"

namespace druv::stripe {

// Routes each operation on a logical file to one of three storages: an ordinary file, a striped
// set or a virtual file. An open or create picks the storage from the settings and the open kind,
// then files a 32-bit entry in the handle table: a file handle, or the address of a set or record,
// hence the size check here. Later calls look the handle up and switch on its kind. Delete, copy
// and rename have no handle and read the settings again by name. The handle table, the INI object
// and the defaults are shared by the process; initialize fills them and reset_layer clears them.
static_assert(sizeof(void*) == sizeof(std::uint32_t), "table entries hold 32-bit addresses");

// Constant-initialized, so the built-in defaults are in place before any code runs, even without
// initialize. The reference lets initialize and reset_layer overwrite the one shared object.
StripeSettings& layer_defaults() {
  static constinit StripeSettings defaults;
  return defaults;
}

namespace {

RunTimeStatus bad_name() { return RunTimeStatus::error(rtfile::bserr::kInvalidName); }

// The narrowing loses nothing because the size check above holds addresses to 32 bits. object_of
// reverses it and must be given the same type, which the file kind stored beside the entry tells.
template <typename T>
std::uint32_t entry_of(T* object) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
}
template <typename T>
T* object_of(std::uint32_t entry) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(entry));
}

// Writes the handle only when a slot was taken, so on failure the caller's handle is unchanged.
// The caller still owns the object behind the entry then and has to close it.
RunTimeStatus store_handle(FileKind kind, std::uint32_t entry, StripeHandle& handle) {
  std::uint16_t slot = 0;
  RunTimeStatus status = handle_table().take(kind, entry, slot);
  if (status.ok()) handle = StripeHandle(kind, slot);
  return status;
}

// Calls the byte stream directly, without the retry helpers used for reads, writes and closes, so
// a first failure is returned at once.
RunTimeStatus open_ordinary(const FileName& name, std::uint8_t access, std::uint8_t deny,
                            std::uint8_t& device, bool create, FileHandle& file) {
  return create ? byte_stream().create(name, access, deny, device, file)
                : byte_stream().open(name, access, deny, device, file);
}

// Each path opens its storage first and takes the table slot last, because the entry is the handle
// or address that the open yields. If no slot can be had, the storage just opened is closed again;
// the result of that close is dropped so that the caller sees why the slot failed.
RunTimeStatus open_or_create(const NameField& name, std::uint8_t access, std::uint8_t deny,
                             std::uint8_t& device, std::uint8_t kind, bool create,
                             StripeHandle& handle) {
  const SettingsReading reading = settings_of(name.name());
  if (!reading.valid) return configuration_error();
  if (reading.settings.striping) {
    StripeSet* set = nullptr;
    RunTimeStatus status = open_striped(name, reading.settings, access, deny, device, create, set);
    if (!status.ok()) return status;
    status = store_handle(FileKind::kStriped, entry_of(set), handle);
    if (!status.ok()) (void)close_striped(set);
    return status;
  }
  // Stays 0 for a virtual file without a backing file, and open_virtual is then given that 0.
  FileHandle file = 0;
  if (kind == kOpenOrdinary || kind == kOpenVirtualBacked) {
    // The name is converted only when a file is to be opened by it, so a virtual file without a
    // backing file is not refused for a name that does not convert.
    const std::optional<FileName> text = name.file_name();
    if (!text) return bad_name();
    RunTimeStatus status = open_ordinary(*text, access, deny, device, create, file);
    if (!status.ok()) return status;
  }
  if (kind == kOpenOrdinary) {
    RunTimeStatus status = store_handle(FileKind::kOrdinary, file, handle);
    if (!status.ok()) (void)close_with_retries(file);
    return status;
  }
  VirtualFileRecord* record = nullptr;
  // The second argument is true for an open and false for a create, since a file just created has
  // no contents to load.
  RunTimeStatus status = open_virtual(file, !create, record);
  if (!status.ok()) return status;
  status = store_handle(FileKind::kVirtual, entry_of(record), handle);
  if (!status.ok()) (void)close_virtual(record);
  return status;
}

// The live entry behind a handle.
struct Target {
  // The kind decides which accessor may be used: file() for ordinary, set() for striped, record()
  // for virtual. A wrong one would take a file handle for an address or one object for another, so
  // the kind is tested before any of them is called. The target does not own what it points to.
  FileKind kind;
  std::uint32_t entry;
  FileHandle file() const { return entry; }
  StripeSet& set() const { return *object_of<StripeSet>(entry); }
  VirtualFileRecord& record() const { return *object_of<VirtualFileRecord>(entry); }
};

// The result is a copy of the table entry, so it stays usable after the slot is released;
// close_file relies on this. The kind comes from the handle itself, the entry from the table.
std::optional<Target> target_of(StripeHandle handle) {
  const std::optional<std::uint32_t> entry = handle_table().find(handle);
  if (!entry) return std::nullopt;
  return Target{handle.kind(), *entry};
}

// A whole-file routine: once for an ordinary file, over the stripes of a
// striped one, nothing for a virtual file.
RunTimeStatus whole_file(StripeHandle handle, HandleRoutine routine) {
  const std::optional<Target> target = target_of(handle);
  if (!target) return no_such_handle();
  switch (target->kind) {
    case FileKind::kOrdinary:
      // The member pointer is chosen by flush_file, lock_file, unlock_file or unlock, so this one
      // switch serves all four.
      return (byte_stream().*routine)(target->file());
    case FileKind::kStriped:
      return each_stripe(target->set(), routine);
    case FileKind::kVirtual:
      break;
  }
  return RunTimeStatus::success();
}

// The three record-lock calls differ only in the member pointer they pass. An ordinary file uses
// the offset as it is, while for a striped file it is a logical offset that lock_striped has to
// place on the stripes.
RunTimeStatus record_lock(StripeHandle handle, LockRoutine routine, std::uint64_t offset,
                          std::uint32_t count) {
  const std::optional<Target> target = target_of(handle);
  if (!target) return no_such_handle();
  switch (target->kind) {
    case FileKind::kOrdinary:
      return (byte_stream().*routine)(target->file(), offset, count, 0);
    case FileKind::kStriped:
      return lock_striped(target->set(), routine, offset, count);
    case FileKind::kVirtual:
      break;
  }
  return RunTimeStatus::success();
}

using SemaphoreRoutine = RunTimeStatus (ByteStream::*)(FileHandle, std::uint8_t);

RunTimeStatus semaphore(StripeHandle handle, SemaphoreRoutine routine, std::uint8_t mode) {
  const std::optional<Target> target = target_of(handle);
  if (!target) return no_such_handle();
  switch (target->kind) {
    case FileKind::kOrdinary:
      return (byte_stream().*routine)(target->file(), mode);
    case FileKind::kStriped:
      // One physical file stands for the whole logical file, so programs sharing it meet at the
      // same semaphore however many stripes each has open.
      return (byte_stream().*routine)(target->set().handles()[0], mode);
    case FileKind::kVirtual:
      break;
  }
  return RunTimeStatus::success();
}

// The settings of the source name alone decide how the action runs; those of the target are not
// looked up. A striped source therefore has its target named by the source's settings too.
RunTimeStatus by_name(NameAction action, const NameField& source, const NameField* target) {
  const SettingsReading reading = settings_of(source.name());
  if (!reading.valid) return configuration_error();
  if (reading.settings.striping) {
    return apply_to_stripes(action, source, target, reading.settings);
  }
  const std::optional<FileName> from = source.file_name();
  if (!from) return bad_name();
  // Must come before the target is used: delete_file passes a null target, and copy and rename
  // always pass one.
  if (action == NameAction::kDelete) return byte_stream().delete_file(*from);
  const std::optional<FileName> to = target->file_name();
  if (!to) return bad_name();
  return action == NameAction::kCopy ? byte_stream().copy_file(*from, *to)
                                     : byte_stream().rename_file(*from, *to);
}

}  // namespace

RunTimeStatus initialize(std::string_view ini_name) {
  RunTimeStatus status = handle_table().create();
  if (!status.ok()) return status;
  (void)layer_ini().open(ini_name);
  // Starts from fresh built-in settings, not from the current defaults, so a value set by an
  // earlier initialize does not survive once its tag has gone from the INI file. The result of
  // opening that file is dropped, so a failed open does not by itself end the start-up.
  const SettingsReading reading = read_layer_defaults(layer_ini(), StripeSettings{});
  layer_defaults() = reading.settings;
  return reading.valid ? RunTimeStatus::success() : configuration_error();
}

void config_info(std::string_view file_name, std::string_view section) {
  layer_ini().set_alias(file_name, section);
}

RunTimeStatus open_file(const NameField& name, std::uint8_t access, std::uint8_t deny,
                        std::uint8_t& device, std::uint8_t open_kind, StripeHandle& handle) {
  return open_or_create(name, access, deny, device, open_kind, false, handle);
}

RunTimeStatus create_file(const NameField& name, std::uint8_t access, std::uint8_t deny,
                          std::uint8_t& device, std::uint8_t open_kind, StripeHandle& handle) {
  return open_or_create(name, access, deny, device, open_kind, true, handle);
}

RunTimeStatus close_file(StripeHandle handle) {
  const std::optional<Target> target = target_of(handle);
  if (!target) return no_such_handle();
  // The slot is given up before the close, so it is free whatever the close returns, and a second
  // close of the same handle finds nothing live in it. The target copied above still leads to the
  // file.
  handle_table().release(handle.slot());
  switch (target->kind) {
    case FileKind::kOrdinary:
      return close_with_retries(target->file());
    case FileKind::kStriped:
      return close_striped(&target->set());
    case FileKind::kVirtual:
      return close_virtual(&target->record());
  }
  return RunTimeStatus::success();
}

RunTimeStatus read_file(StripeHandle handle, std::uint64_t offset, std::span<std::byte> buffer) {
  const std::optional<Target> target = target_of(handle);
  if (!target) return no_such_handle();
  switch (target->kind) {
    case FileKind::kOrdinary:
      return read_with_retries(target->file(), offset, buffer);
    case FileKind::kStriped:
      return read_striped(target->set(), offset, buffer);
    case FileKind::kVirtual:
      return read_virtual(target->record(), offset, buffer);
  }
  // Reached only if the kind is none of the three values, as each case returns. In whole_file, by
  // contrast, the virtual case breaks out to a success.
  return no_such_handle();
}

RunTimeStatus write_file(StripeHandle handle, std::uint64_t offset,
                         std::span<const std::byte> data) {
  const std::optional<Target> target = target_of(handle);
  if (!target) return no_such_handle();
  switch (target->kind) {
    case FileKind::kOrdinary:
      return write_with_retries(target->file(), offset, data);
    case FileKind::kStriped:
      return write_striped(target->set(), offset, data);
    case FileKind::kVirtual:
      return write_virtual(target->record(), offset, data);
  }
  return no_such_handle();
}

RunTimeStatus seek_end(StripeHandle handle, std::uint64_t& size) {
  const std::optional<Target> target = target_of(handle);
  if (!target) return no_such_handle();
  switch (target->kind) {
    case FileKind::kOrdinary:
      return size_with_retries(target->file(), size);
    case FileKind::kStriped:
      return size_striped(target->set(), size);
    case FileKind::kVirtual:
      // The record carries its own size, so no file is asked and this case cannot fail.
      size = target->record().size;
      return RunTimeStatus::success();
  }
  return no_such_handle();
}

RunTimeStatus flush_file(StripeHandle handle) { return whole_file(handle, &ByteStream::flush); }
RunTimeStatus lock_file(StripeHandle handle) { return whole_file(handle, &ByteStream::lock_file); }
RunTimeStatus unlock_file(StripeHandle handle) {
  return whole_file(handle, &ByteStream::unlock_file);
}
// Uses unlock_all, which releases record locks, where unlock_file above undoes the whole-file
// lock.
RunTimeStatus unlock(StripeHandle handle) { return whole_file(handle, &ByteStream::unlock_all); }

RunTimeStatus test_record_lock(StripeHandle handle, std::uint64_t offset, std::uint32_t count) {
  return record_lock(handle, &ByteStream::test_lock, offset, count);
}
RunTimeStatus get_record_lock(StripeHandle handle, std::uint64_t offset, std::uint32_t count) {
  return record_lock(handle, &ByteStream::get_lock, offset, count);
}
RunTimeStatus free_record_lock(StripeHandle handle, std::uint64_t offset, std::uint32_t count) {
  return record_lock(handle, &ByteStream::free_lock, offset, count);
}

RunTimeStatus set_semaphore(StripeHandle handle, std::uint8_t mode) {
  return semaphore(handle, &ByteStream::set_semaphore, mode);
}
RunTimeStatus release_semaphore(StripeHandle handle, std::uint8_t mode) {
  return semaphore(handle, &ByteStream::free_semaphore, mode);
}

RunTimeStatus delete_file(const NameField& name) {
  return by_name(NameAction::kDelete, name, nullptr);
}
RunTimeStatus copy_file(const NameField& source, const NameField& target) {
  return by_name(NameAction::kCopy, source, &target);
}
RunTimeStatus rename_file(const NameField& source, const NameField& target) {
  return by_name(NameAction::kRename, source, &target);
}

// Returns a copy, so a caller keeps the values of this moment even if initialize or reset_layer
// runs later.
StripeSettings current_defaults() { return layer_defaults(); }

std::uint32_t stripe_count(StripeHandle handle) {
  const std::optional<Target> target = target_of(handle);
  // The kind is tested before set() is called, as the entry of another kind is not the address of
  // a stripe set.
  return target && target->kind == FileKind::kStriped ? target->set().stripe_count : 0;
}

std::uint32_t handle_slots() { return handle_table().capacity(); }

// The alias is cleared in a step of its own beside closing the INI, and the defaults are assigned
// in place, so references from layer_defaults stay valid.
void reset_layer() {
  handle_table().destroy();
  layer_ini().close();
  layer_ini().clear_alias();
  layer_defaults() = StripeSettings{};
}

}  // namespace druv::stripe
