// The device file system's name table and FileOps.
#include "rtfile/bytestream/device_fs.h"

#include <cerrno>

#include "platform/devices.h"
#include "platform/disk_file.h"
#include "platform/os_error.h"
#include "rtbase/init_records.h"
#include "rtbase/memory.h"
#include "rtfile/bytestream/run_time_status.h"

namespace druv::rtfile {
namespace {

// Turns a short device name into an open object that reads and writes as a stream. accept looks
// the name up in kDeviceNames and leaves the device in iterator.target and the Console value in
// iterator.detail. open reads both back, so an iterator must have been accepted here, and not yet
// released, before it is opened. The result is a DeviceObject, which the later slots reach through
// its FileObject head. Slots working on an open object leave their error in last_error, except
// close, which returns it because the object is gone by then.
enum class Console : std::uint32_t { kNone, kInput, kOutput, kError, kByAccess };

// With console kNone the target is opened by name. With any other value a standard stream is
// duplicated instead, and the target only has to pass the check in target_of.
struct DeviceName {
  std::string_view name;    // upper case, trailing colon removed, digit as "n"
  std::string_view target;  // device opened
  Console console;
};

// No name occurs twice, so the order of the rows does not matter. A row ending in a small "n"
// needs a target ending in "n" too, as that is the character target_of overwrites with the digit.
constexpr DeviceName kDeviceNames[] = {
    {":BB", "nul", Console::kNone},   {":CI", "con", Console::kInput},
    {":CO", "con", Console::kOutput}, {"RDR", "com1", Console::kNone},
    {":LP", "lpt1", Console::kNone},  {"CON", "con", Console::kByAccess},
    {"LPT", "lpt1", Console::kNone},  {"ERR", "con", Console::kError},
    {"PRN", "lpt1", Console::kNone},  {"LST", "lpt1", Console::kNone},
    {"NUL", "nul", Console::kNone},   {"PUN", "com1", Console::kNone},
    {"LPTn", "lptn", Console::kNone}, {":CE", "con", Console::kError},
    {"AUX", "com1", Console::kNone},  {"COMn", "comn", Console::kNone},
};

// head must stay the first member: device() casts a FileObject pointer straight to this type.
struct DeviceObject {
  FileObject head;
  platform::DiskFile file;
  ObjectKind kind = ObjectKind::kCharacterDevice;
};

DeviceObject& device(FileObject* object) { return *reinterpret_cast<DeviceObject*>(object); }

std::uint32_t os_error_of(int error) {
  return platform::os_error_number(platform::os_error_from_errno(error));
}

// Returns the table row and sets digit to the character replaced by "n", or to 0 if there was
// none. "lpt3:" loses its colon, becomes "LPT3", then "LPTn" with digit '3'.
const DeviceName* find_device_name(std::string_view name, char& digit) {
  // Removed before the length check, so that "COM1:" with its five characters still fits. A name
  // of just ":" becomes empty and is refused.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (name.empty() || name.size() > 4) return nullptr;
  char key[4];
  // A typed "lptn" becomes "LPTN", which differs from the row "LPTn", so the pattern itself cannot
  // be used as a name.
  for (std::size_t i = 0; i < name.size(); ++i) key[i] = upper_ascii(name[i]);
  digit = 0;
  if (name.size() == 4 && key[3] >= '0' && key[3] <= '9') {
    digit = key[3];
    key[3] = 'n';
  }
  std::string_view wanted(key, name.size());
  for (const DeviceName& entry : kDeviceNames) {
    if (entry.name == wanted) return &entry;
  }
  return nullptr;
}

// The device name with the digit put back, and the console kind.
std::optional<FileName> target_of(const DeviceName& entry, char digit) {
  FileName target(entry.target);
  // digit is a character, so '0' counts as a digit and only the value 0 means none. Without that
  // test the "n" of "con" would be overwritten.
  if (digit != 0 && target.back() == 'n') target.set(target.size() - 1, digit);
  if (!platform::parse_device_name(target.view())) return std::nullopt;
  return target;
}

// The iterator is written only once the name is known and its target parses, so a refusal leaves
// it untouched.
bool accept(void*, const FileName& name, FileIterator& iterator) {
  char digit = 0;
  const DeviceName* entry = find_device_name(name.view(), digit);
  if (entry == nullptr) return false;
  std::optional<FileName> target = target_of(*entry, digit);
  if (!target) return false;
  iterator.target = *target;
  iterator.detail = static_cast<std::uint32_t>(entry->console);
  return true;
}

void release_iterator(FileIterator& iterator) { iterator.target.clear(); }

std::uint32_t query_by_name(FileIterator&, ObjectFacts& out) {
  out = ObjectFacts{};
  out.kind = ObjectKind::kCharacterDevice;
  return 0;
}

// Only kByAccess depends on the access: reading gives input, writing gives output, and both
// together give kConsoleUnknown, which open_console then serves from stream 1.
ObjectKind console_kind(Console console, platform::FileAccess access) {
  switch (console) {
    case Console::kInput:
      return ObjectKind::kConsoleInput;
    case Console::kOutput:
      return ObjectKind::kConsoleOutput;
    case Console::kError:
      return ObjectKind::kConsoleError;
    case Console::kByAccess:
      if (access == platform::FileAccess::kRead) return ObjectKind::kConsoleInput;
      if (access == platform::FileAccess::kWrite) return ObjectKind::kConsoleOutput;
      return ObjectKind::kConsoleUnknown;
    case Console::kNone:
      break;
  }
  return ObjectKind::kCharacterDevice;
}

int open_console(ObjectKind kind, platform::FileAccess access, platform::DiskFile& out) {
  int stream = kind == ObjectKind::kConsoleInput ? 0 : kind == ObjectKind::kConsoleError ? 2 : 1;
  return platform::DiskFile::duplicate_standard(stream, access, out);
}

// Applied to both ways of opening, the duplicated standard stream and the named device.
std::uint32_t device_open_error(int error) {
  auto result =
      static_cast<std::uint32_t>(platform::runtime_error_for_os_error(os_error_of(error)));
  if (result == bserr::kFileNotFound || result == bserr::kPermissionDenied) return 27;
  return result;
}

OpenResult open(FileIterator& iterator, std::uint32_t flags) {
  std::uint32_t access_bits = flags & open_flag::kAccessMask;
  if (access_bits == 0) return {nullptr, bserr::kBadParameter};
  auto access = static_cast<platform::FileAccess>(access_bits);
  auto console = static_cast<Console>(iterator.detail);
  ObjectKind kind = console_kind(console, access);
  platform::DiskFile file;
  int error = is_console(kind)
                  ? open_console(kind, access, file)
                  : platform::open_device(*platform::parse_device_name(iterator.target.view()),
                                          access, file);
  if (error != 0) return {nullptr, device_open_error(error)};
  auto* object = rtcore::create_counted<DeviceObject>();
  if (object == nullptr) return {nullptr, bserr::kNoMemory};
  object->head.ops = &device_file_ops();
  object->file = std::move(file);
  object->kind = kind;
  return {&object->head, 0};
}

// The error is taken before destroy_counted, since the file lives inside the object.
std::uint32_t close(FileObject* object) {
  std::uint32_t error = os_error_of(device(object).file.close());
  rtcore::destroy_counted(&device(object));
  return error;
}

std::size_t read(FileObject* object, std::span<std::byte> buffer) {
  platform::Transfer t = device(object).file.read_stream(buffer);
  object->last_error = os_error_of(t.error);
  return t.bytes;
}

std::size_t write(FileObject* object, std::span<const std::byte> data) {
  platform::Transfer t = device(object).file.write_stream(data);
  object->last_error = os_error_of(t.error);
  return t.bytes;
}

bool no_position(FileObject* object, std::uint64_t) {
  object->last_error = 0;
  return true;
}

bool nothing_to_do(FileObject* object) {
  object->last_error = 0;
  return true;
}

// Answers kGranted but leaves the invalid-function error in last_error, so the outcome and not
// last_error tells whether the lock was granted.
LockOutcome no_locks(FileObject* object, std::uint64_t, std::uint64_t, std::uint16_t) {
  object->last_error = platform::os_error_number(platform::OsError::kInvalidFunction);
  return LockOutcome::kGranted;
}

LockOutcome no_unlocks(FileObject* object, std::uint64_t, std::uint64_t, std::uint16_t, bool) {
  object->last_error = platform::os_error_number(platform::OsError::kInvalidFunction);
  return LockOutcome::kGranted;
}

bool query(FileObject* object, ObjectFacts& out) {
  out = ObjectFacts{};
  out.kind = device(object).kind;
  object->last_error = 0;
  return true;
}

bool flush(FileObject* object) {
  object->last_error = os_error_of(device(object).file.sync());
  return object->last_error == 0;
}

// Filled by position, so the order must match FileOps. The two null entries after
// file_system_internal_error are where the disk file system has read_at and write_at.
constexpr FileOps kDeviceOps = {
    &accept,
    &release_iterator,
    &file_system_internal_error,
    nullptr,
    nullptr,
    &query_by_name,
    &open,
    &close,
    &read,
    &write,
    &no_position,
    &no_locks,
    &no_unlocks,
    &query,
    &nothing_to_do,
    &flush,
    nullptr,
};

void set_up_device_file_system() { register_device_file_system(); }
// Exists to give the exit record a function taking a ThreadContext, which the public function does
// not have.
void tear_down_device_file_system(rtcore::ThreadContext*) { unregister_device_file_system(); }

}  // namespace

const FileOps& device_file_ops() { return kDeviceOps; }

FileSystemNode& device_file_system_node() {
  // One static node, made on first use, so that registering and unregistering name the same
  // object.
  static FileSystemNode node{nullptr, kDeviceFileSystemPriority, &kDeviceOps, nullptr};
  return node;
}

std::optional<FileName> device_target(std::string_view name) {
  char digit = 0;
  const DeviceName* entry = find_device_name(name, digit);
  if (entry == nullptr) return std::nullopt;
  return target_of(*entry, digit);
}

void register_device_file_system() { register_file_system(device_file_system_node()); }

void unregister_device_file_system() { unregister_file_system(device_file_system_node()); }

DRUV_INIT_RECORD(set_up_device_file_system, 100000);
DRUV_EXIT_RECORD(tear_down_device_file_system, 100000);

}  // namespace druv::rtfile
