// The stripe layer as the library's own parts call it: one logical byte
// stream per StripeHandle, stored as an ordinary byte-stream file, as a
// striped file (stripe_set.h) or as a virtual file (virtual_file.h).  The
// exported STRIPE_ entries (include/druv/stripe.h) are thin wrappers over
// these functions; the core handler calls them directly.
//
// Which storage a file gets:
//   - its settings (settings.h) from its INI section stripe it: a striped
//     file, whatever the open kind;
//   - else open kind 0: an ordinary file;
//   - else open kind 2: a virtual file loaded from the named file at the
//     open (not at a create) and written back at the close when changed;
//   - else: a virtual file with no file behind it (the name is not opened).
// A setting that is not valid fails the open, create, delete, copy or
// rename with 9/169 before any file is touched.
//
// Results: 0, or the low 16 bits hold a two-character file status, first
// character in the high byte, as the byte-stream routines give them (passed
// on unchanged); the layer's own are 9/169 (configuration), 9/047 (offset
// outside the stripes) and 9/105 (no memory).  A handle that is not live (a
// free or unknown slot, or a kind that is not its slot's) answers 9/002.
//
// Byte-stream reads, writes and closes are repeated up to 6 attempts
// (retries.h).
//
// Lifecycle: initialize() once (the routing layer's start-up); it may be
// left out, the layer then works with the built-in defaults.  A handle is
// live from its open or create to its close.
//
// Threads: none; process-wide state without locks, the callers (routing
// layer, core handler) never enter the layer on two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "stripe/name_field.h"
#include "stripe/settings.h"
#include "stripe/stripe_handle.h"

namespace druv::stripe {

// Creates the handle table, opens the INI file named by `ini_name` (its
// first `length` characters) and reads the layer defaults from section
// XFH-DEFAULT.  0, or 9/169 when a value was invalid (the defaults read so
// far stay), or 9/105.  Called again, it keeps the files that are open and
// reads the defaults afresh.
[[nodiscard]] RunTimeStatus initialize(std::string_view ini_name);

// The section alias: settings of `file_name` (compared without regard to
// case) come from section `section`.  Each is taken up to its first space.
void config_info(std::string_view file_name, std::string_view section);

// Open an existing / create a logical file.  `device` is passed to the
// byte-stream open or create and holds what the last of them left.
[[nodiscard]] RunTimeStatus open_file(const NameField& name, std::uint8_t access, std::uint8_t deny,
                                      std::uint8_t& device, std::uint8_t open_kind,
                                      StripeHandle& handle);
[[nodiscard]] RunTimeStatus create_file(const NameField& name, std::uint8_t access,
                                        std::uint8_t deny, std::uint8_t& device,
                                        std::uint8_t open_kind, StripeHandle& handle);
// The same with the name as text (cut at 255 characters).
[[nodiscard]] inline RunTimeStatus open_file(std::string_view name, std::uint8_t access,
                                             std::uint8_t deny, std::uint8_t& device,
                                             std::uint8_t open_kind, StripeHandle& handle) {
  return open_file(NameField::from_text(name), access, deny, device, open_kind, handle);
}
[[nodiscard]] inline RunTimeStatus create_file(std::string_view name, std::uint8_t access,
                                               std::uint8_t deny, std::uint8_t& device,
                                               std::uint8_t open_kind, StripeHandle& handle) {
  return create_file(NameField::from_text(name), access, deny, device, open_kind, handle);
}
// Closes the file and frees its slot, also when the close fails.
[[nodiscard]] RunTimeStatus close_file(StripeHandle handle);

[[nodiscard]] RunTimeStatus read_file(StripeHandle handle, std::uint64_t offset,
                                      std::span<std::byte> buffer);
// No bytes: the file ends at `offset` afterwards.
[[nodiscard]] RunTimeStatus write_file(StripeHandle handle, std::uint64_t offset,
                                       std::span<const std::byte> data);
// The logical size.
[[nodiscard]] RunTimeStatus seek_end(StripeHandle handle, std::uint64_t& size);
[[nodiscard]] RunTimeStatus flush_file(StripeHandle handle);

// Whole-file lock and unlock; release of every record lock.
[[nodiscard]] RunTimeStatus lock_file(StripeHandle handle);
[[nodiscard]] RunTimeStatus unlock_file(StripeHandle handle);
[[nodiscard]] RunTimeStatus unlock(StripeHandle handle);

// Byte-range record locks at a logical offset (the byte-stream lock
// routines' results: 0, 1 already held through this handle, 9/068 held by
// another, ...).  Virtual files have none: 0.
[[nodiscard]] RunTimeStatus test_record_lock(StripeHandle handle, std::uint64_t offset,
                                             std::uint32_t count);
[[nodiscard]] RunTimeStatus get_record_lock(StripeHandle handle, std::uint64_t offset,
                                            std::uint32_t count);
[[nodiscard]] RunTimeStatus free_record_lock(StripeHandle handle, std::uint64_t offset,
                                             std::uint32_t count);

// The file semaphore (striped files: on stripe 0), taken waiting /
// released, with a one-byte mode.
[[nodiscard]] RunTimeStatus set_semaphore(StripeHandle handle, std::uint8_t mode);
[[nodiscard]] RunTimeStatus release_semaphore(StripeHandle handle, std::uint8_t mode);

// By name: every stripe of a striped file (the result of stripe 0 decides;
// a missing later stripe ends the walk), else the named file.
[[nodiscard]] RunTimeStatus delete_file(const NameField& name);
[[nodiscard]] RunTimeStatus copy_file(const NameField& source, const NameField& target);
[[nodiscard]] RunTimeStatus rename_file(const NameField& source, const NameField& target);

[[nodiscard]] inline RunTimeStatus delete_file(std::string_view name) {
  return delete_file(NameField::from_text(name));
}
[[nodiscard]] inline RunTimeStatus copy_file(std::string_view source, std::string_view target) {
  return copy_file(NameField::from_text(source), NameField::from_text(target));
}
[[nodiscard]] inline RunTimeStatus rename_file(std::string_view source, std::string_view target) {
  return rename_file(NameField::from_text(source), NameField::from_text(target));
}

// Inspection and tests.
[[nodiscard]] StripeSettings current_defaults();
// The stripe count of a striped file's handle; 0 for any other handle.
[[nodiscard]] std::uint32_t stripe_count(StripeHandle handle);
[[nodiscard]] std::uint32_t handle_slots();
// Forgets the handle table, the INI file, the alias and the defaults, as
// before the first initialize() (files still open are not closed).
void reset_layer();

}  // namespace druv::stripe
