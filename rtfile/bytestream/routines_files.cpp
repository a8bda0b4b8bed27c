// Open, create, read, write, close and flush through handles.
#include <algorithm>
#include <cstring>

#include "platform/devices.h"
#include "platform/os_error.h"
#include "platform/sync.h"
#include "rtfile/bytestream/device_fs.h"
#include "rtfile/bytestream/file_systems.h"
#include "rtfile/bytestream/handles.h"
#include "rtfile/bytestream/name_steps.h"
#include "rtfile/bytestream/routines.h"

namespace druv::rtfile {
namespace {

// Runs file input and output through handles: open and create turn a name into an object and a
// handle record, and the other routines look that record up and work through the object's table of
// operations. The handle lock is taken before a record is looked up or made and is kept until
// return, so no other thread can close the handle in the middle of a call. Console transfers take
// the console lock as well, after the handle lock. Failed operations leave their error in the
// object's last_error, which is converted to a status here.
RunTimeStatus mapped(std::uint32_t os_error) {
  return RunTimeStatus::error(
      static_cast<std::uint32_t>(platform::runtime_error_for_os_error(os_error)));
}

RunTimeStatus no_handle() { return RunTimeStatus::error(bserr::kNoSuchHandle); }

// Never destroyed: console handles may be used until the library goes down.
platform::Mutex& console_lock() {
  // Initialising a function-local static is thread-safe, so threads that arrive here together
  // still share one mutex.
  static platform::Mutex* lock = new platform::Mutex(platform::Mutex::Kind::kRecursive);
  return *lock;
}

// ---- open and create ----------------------------------------------------

std::uint32_t deny_flags(std::uint8_t deny) {
  // Only the low two bits count: deny 7 is treated as 3 and adds no flag, while deny 0 is the
  // strictest and denies both.
  switch (deny & 3) {
    case 0:
      return open_flag::kDenyBoth;
    case 1:
      return open_flag::kDenyWrite;
    case 2:
      return open_flag::kDenyRead;
    default:
      return 0;
  }
}

std::uint32_t open_flags(std::uint8_t access, std::uint8_t deny, bool create) {
  std::uint32_t flags = (access & open_flag::kAccessMask) | deny_flags(deny);
  if (create) flags |= open_flag::kCreate;
  if ((access & access_bit::kLargeFile) != 0) flags |= open_flag::kLargeFile;
  if ((access & access_bit::kPassed0x20) != 0) flags |= open_flag::kPassed20;
  return flags;
}

// Step 2 of open: the name to open by the device byte.  False when a "$"
// search found the file under no element.
bool choose_name(const FileName& given, std::uint8_t access, bool create, std::uint8_t& device,
                 FileName& out) {
  switch (device) {
    case device_byte::kFile:
    case device_byte::kFileAlso: {
      if (!create && (access & access_bit::kExactName) != 0) {
        out = given;
        return true;
      }
      bool found_nothing = false;
      out = locate_for_open(given, create, found_nothing);
      return !found_nothing;
    }
    case device_byte::kAsGiven:
      // The byte is rewritten before the open is tried, so the caller sees 2 even when the open
      // then fails; on success describe_handle may replace it.
      device = device_byte::kConsoleInput;
      out = given;
      return true;
    case device_byte::kConsoleInput:
      out = FileName(":CI:");
      break;
    case device_byte::kConsoleOutput:
      out = FileName(":CO:");
      break;
    case device_byte::kConsoleError:
      out = FileName(":CE:");
      break;
    default:
      out = given;
      return true;
  }
  // Reached only by the three console cases. For 3 and 4 the direction now survives only in the
  // name, until describe_handle sets the byte again from the kind of the opened object.
  device = device_byte::kConsoleInput;
  return true;
}

std::uint8_t console_device_byte(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::kConsoleInput:
      return device_byte::kConsoleInput;
    case ObjectKind::kConsoleOutput:
      return device_byte::kConsoleOutput;
    case ObjectKind::kConsoleError:
      return device_byte::kConsoleError;
    default:
      return device_byte::kAsGiven;
  }
}

// Step 6 of open: the handle kind and the device byte from the object.
void describe_handle(HandleRecord& record, const FileName& name, std::uint32_t flags,
                     std::uint8_t& device) {
  ObjectFacts facts;
  FileObject* object = record.object;
  // An object that cannot answer the query counts as a disk file, unless the comparison with the
  // device operations below recognises it.
  if (!object->ops->query(object, facts)) facts.kind = ObjectKind::kDisk;
  if (is_console(facts.kind)) {
    record.kind = kHandleKindConsole;
    device = console_device_byte(facts.kind);
  } else if (facts.kind == ObjectKind::kCharacterDevice) {
    record.kind = kHandleKindDevice;
    device = platform::is_null_device_name(name.view()) ? device_byte::kNullDevice
                                                        : device_byte::kAsGiven;
  } else if (object->ops == &device_file_ops()) {
    record.kind = kHandleKindDevice;
    // The three device values are consecutive, so masked access 1, 2 or 3 gives 6, 7 or 8; for
    // access 2 the sum is 6 - 1 + 2 = 7.
    device =
        static_cast<std::uint8_t>(device_byte::kDeviceRead - 1 + (flags & open_flag::kAccessMask));
  } else {
    // The device byte stays as choose_name left it: 0 or 10 is kept, but a disk file opened with
    // device byte 1 comes back with 2.
    record.kind = kHandleKindDisk;
  }
  record.open_flags = flags;
  record.device = device;
}

RunTimeStatus open_or_create(const FileName& given, std::uint8_t access, std::uint8_t deny,
                             std::uint8_t& device, FileHandle& handle, bool create) {
  FileName name;
  if (!choose_name(given, access, create, device, name)) {
    return RunTimeStatus::error(bserr::kFileNotFound);
  }
  // Taken after the name search, which therefore runs without blocking other handles. From here on
  // the check, the open and the new record are one step to other threads.
  HandleLockGuard guard;
  if (!has_full_form(name)) return RunTimeStatus::error(bserr::kNoDirectory);
  std::uint32_t flags = open_flags(access, deny, create);
  OpenResult opened = open_through_file_systems(name, flags);
  // Uses nine and not error, because a failure that carries the number 0 must become 0x3900;
  // error(0) would report success.
  if (opened.object == nullptr) return RunTimeStatus::nine(opened.error);
  // The record is made only once there is an object to put in it, so a failed open leaves no
  // handle behind.
  HandleRecord& record = new_handle_record();
  record.object = opened.object;
  describe_handle(record, name, flags, device);
  handle = record.handle;
  return RunTimeStatus::success();
}

// ---- console paths ------------------------------------------------------

// One line of console input: up to buffer.size() bytes of it, the rest of
// the line dropped, the buffer filled up with spaces.
void read_console_line(FileObject* object, std::span<std::byte> buffer) {
  // Held for the whole line, so that two readers cannot each get parts of the same line.
  platform::MutexLock hold(console_lock());
  std::size_t stored = 0;
  for (;;) {
    std::byte c{};
    // One byte is asked for at a time so that nothing after the line end is taken from the object.
    // A read that delivers nothing ends the line just as a newline does.
    if (object->ops->read(object, std::span(&c, 1)) != 1) break;
    if (c == std::byte{'\n'}) break;
    if (c == std::byte{'\r'}) continue;
    // Bytes that do not fit are still consumed: with a 3-byte buffer the line ABCDE stores ABC,
    // and the next call starts at the following line.
    if (stored < buffer.size()) buffer[stored++] = c;
  }
  // A line AB read into 5 bytes becomes AB and three spaces. Input that ends at once gives all
  // spaces, and read_file still answers success, so a console read never reports end of file.
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(stored), buffer.end(), std::byte{' '});
}

RunTimeStatus write_console(FileObject* object, std::span<const std::byte> data) {
  platform::MutexLock hold(console_lock());
  std::size_t written = object->ops->write(object, data);
  // A short count is a failure on the console, answered as 0x39B8 (error 184).
  return written == data.size() ? RunTimeStatus::success()
                                : RunTimeStatus::error(bserr::kConsoleWrite);
}

RunTimeStatus size_of(FileObject* object, std::uint64_t& size) {
  ObjectFacts facts;
  if (!object->ops->query(object, facts)) return mapped(object->last_error);
  size = facts.size;
  return RunTimeStatus::success();
}

}  // namespace

RunTimeStatus open_file(const FileName& name, std::uint8_t access, std::uint8_t deny,
                        std::uint8_t& device, FileHandle& handle) {
  return open_or_create(name, access, deny, device, handle, false);
}

RunTimeStatus create_file(const FileName& name, std::uint8_t access, std::uint8_t deny,
                          std::uint8_t& device, FileHandle& handle) {
  return open_or_create(name, access, deny, device, handle, true);
}

RunTimeStatus read_file(FileHandle handle, std::uint64_t& offset, std::span<std::byte> buffer,
                        std::uint8_t flags) {
  HandleLockGuard guard;
  HandleRecord* record = usable_handle_record(handle);
  if (record == nullptr) return no_handle();
  FileObject* object = record->object;
  // Compared as a whole value, so 128 together with another bit reads data. The test comes before
  // the console branch, so asking for the size consumes no console input.
  if (flags == kReadSizeFlag) return size_of(object, offset);
  if ((record->kind & kHandleKindConsoleBit) != 0) {
    read_console_line(object, buffer);
    return RunTimeStatus::success();
  }
  std::size_t got = 0;
  // A positioned read needs no seek. Without one, seek and read are two calls on a shared
  // position, and the handle lock keeps them together.
  if (object->ops->read_at != nullptr) {
    got = object->ops->read_at(object, offset, buffer);
  } else {
    if (!object->ops->seek(object, offset)) return mapped(object->last_error);
    got = object->ops->read(object, buffer);
  }
  // Tested before the byte count, so that a failed read answers its own error and not end of file.
  if (object->last_error != 0) return mapped(object->last_error);
  // Asking for no bytes is a success, not end of file. With 80 bytes asked for, 0 read gives
  // 0x3130 and 50 read gives 0x3912.
  if (got == 0 && !buffer.empty()) return RunTimeStatus::end_of_file();
  if (got < buffer.size()) return RunTimeStatus::error(bserr::kShortRead);
  return RunTimeStatus::success();
}

RunTimeStatus file_size(FileHandle handle, std::uint64_t& size) {
  // The empty buffer is never used, since the size flag returns before any data is read.
  return read_file(handle, size, {}, kReadSizeFlag);
}

RunTimeStatus write_file(FileHandle handle, std::uint64_t offset, std::span<const std::byte> data,
                         std::uint8_t) {
  HandleLockGuard guard;
  HandleRecord* record = usable_handle_record(handle);
  if (record == nullptr) return no_handle();
  FileObject* object = record->object;
  const bool console = (record->kind & kHandleKindConsoleBit) != 0;
  std::size_t written = 0;
  // Empty data has to take the other branch: the seek there sets the position at which
  // set_end_of_file cuts or extends the file.
  if (!data.empty() && !console && object->ops->write_at != nullptr) {
    written = object->ops->write_at(object, offset, data);
  } else {
    if (!object->ops->seek(object, offset)) return mapped(object->last_error);
    if (data.empty()) {
      if (!object->ops->set_end_of_file(object)) return mapped(object->last_error);
      return RunTimeStatus::success();
    }
    if (console) return write_console(object, data);
    written = object->ops->write(object, data);
  }
  if (object->last_error != 0) return mapped(object->last_error);
  // Nothing written and no error recorded is taken as a full disk, 0x3907.
  if (written == 0) return RunTimeStatus::error(bserr::kDiskFull);
  return RunTimeStatus::success();
}

RunTimeStatus close_file(FileHandle handle) {
  HandleLockGuard guard;
  // Looks up with find_handle_record, because a record with no attached object must be released
  // too, even though the caller is then told there is no such handle.
  HandleRecord* record = find_handle_record(handle);
  if (record == nullptr) return no_handle();
  // Worked out before the release, after which the record may no longer be used.
  bool attached = record->object != nullptr && record->object != unattached_object();
  std::uint32_t error = release_handle_record(*record);
  if (!attached) return no_handle();
  return mapped(error);
}

RunTimeStatus flush_file(FileHandle handle) {
  HandleLockGuard guard;
  HandleRecord* record = usable_handle_record(handle);
  if (record == nullptr) return no_handle();
  FileObject* object = record->object;
  if (!object->ops->flush(object)) return mapped(object->last_error);
  return RunTimeStatus::success();
}

}  // namespace druv::rtfile
