// The physical files of the core handler: the one interface through which
// the handler opens, creates, reads, writes, sizes, flushes, closes and
// deletes files.  In the product it is the stripe layer (STRIPE_OPEN_FILE
// and its family); tests may put another implementation in its place to
// inject faults.
//
// Every routine answers the 32-bit result of the stripe layer: 0, or a file
// status in the low 16 bits, first character in the high byte
// (FileStatus::from_result).  flush_file may also answer 0xFFFFFFFF.
//
// Names are texts of at most 255 characters that end at their first space
// (the stripe layer's name fields).  Handles are StripeHandle values: four
// bytes, never 0 for an open file.
//
// Threads: the core handler is not entered on two threads at once; the
// layer in use is chosen by tests before any file is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace druv::xfh {

using StripeHandle = std::uint32_t;
inline constexpr StripeHandle kNoStripeHandle = 0;

// The open kind passed to open and create.
enum class OpenKind : std::uint8_t {
  kOrdinary = 0,  // a byte-stream file
  kWorkFile = 1,  // held in memory only, no file on disk
  kInMemory = 2,  // held in memory, loaded from and written back to the named file
};

// Access byte bits completed by the open (the low bits are 1 read, 3 read and write).
inline constexpr std::uint8_t kAccessRead = 1;
inline constexpr std::uint8_t kAccessReadWrite = 3;
inline constexpr std::uint8_t kAccessExactName = 32;
inline constexpr std::uint8_t kAccessLargeFile = 64;
inline constexpr std::uint8_t kAccessWriteThrough = 128;

// Deny modes.
inline constexpr std::uint8_t kDenyAll = 0;
inline constexpr std::uint8_t kDenyWrite = 1;
inline constexpr std::uint8_t kDenyNone = 3;

// Device bytes returned by an open.
inline constexpr std::uint8_t kDeviceDisk = 0;
inline constexpr std::uint8_t kDevicePipe = 9;
inline constexpr std::uint8_t kDeviceIgnored = 10;
inline constexpr std::uint8_t kDeviceNull = 11;

inline constexpr std::uint32_t kFlushBuffered = 0xFFFFFFFFu;

struct PhysicalOpen {
  std::string_view name;
  std::uint8_t access = kAccessRead;
  std::uint8_t deny = kDenyAll;
  std::uint8_t device = kDeviceDisk;  // in and out
  OpenKind kind = OpenKind::kOrdinary;
};

class PhysicalFiles {
 public:
  virtual ~PhysicalFiles() = default;

  virtual std::uint32_t open_file(PhysicalOpen& request, StripeHandle& handle) = 0;
  virtual std::uint32_t create_file(PhysicalOpen& request, StripeHandle& handle) = 0;
  virtual std::uint32_t close_file(StripeHandle handle) = 0;
  virtual std::uint32_t read_file(StripeHandle handle, std::uint64_t offset,
                                  std::span<std::byte> buffer) = 0;
  virtual std::uint32_t write_file(StripeHandle handle, std::uint64_t offset,
                                   std::span<const std::byte> data) = 0;
  virtual std::uint32_t seek_end(StripeHandle handle, std::uint64_t& size) = 0;
  virtual std::uint32_t flush_file(StripeHandle handle) = 0;
  virtual std::uint32_t delete_file(std::string_view name) = 0;
};

// The layer in use.
PhysicalFiles& physical_files();

// Puts `layer` in place of the stripe layer (null puts the stripe layer
// back); returns the one that was in use.
PhysicalFiles* replace_physical_files(PhysicalFiles* layer);

// The longest name the stripe layer takes; longer names answer 9/004
// rather than being cut to another file's name.
inline constexpr std::size_t kLongestPhysicalName = 255;

}  // namespace druv::xfh
