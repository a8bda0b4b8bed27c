// Output and system queries that are safe inside a signal handler: only
// async-signal-safe system calls (open, read, write, close, unlink, readlink,
// uname, clock_gettime), no memory allocation, no locks, no stdio.  Used by
// the exception report written when the process takes a processor fault.
//
// The few answers that need unsafe calls (the local time zone, the locale's
// date order, the processor count) are taken beforehand by
// take_fault_time_snapshot() and kept.
//
// Threads: the queries read process-wide state and are safe from any thread
// and from signal handlers; take_fault_time_snapshot() is for start-up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace druv::platform {

// Creates `path` for writing, replacing an old file: an existing file (not a
// directory) is unlinked first, and the new one is created exclusively,
// without following a symbolic link, readable and writable by the owner only.
// The descriptor, or -1.
int create_private_file(const char* path);
// Opens `path` for reading; the descriptor, or -1.
int open_for_reading(const char* path);
// Writes all of `text`; false when the system refuses.
bool write_all(int descriptor, const char* text, std::size_t length);
// Reads up to `capacity` bytes; the count, 0 at the end, -1 on an error.
long read_some(int descriptor, char* buffer, std::size_t capacity);
void close_descriptor(int descriptor);
inline constexpr int kStandardErrorDescriptor = 2;

// The path of the main executable, NUL-terminated (empty when unknown).
void executable_path(char* buffer, std::size_t capacity);

// The mapped file (or named kernel mapping such as "[vdso]") that contains
// `address`, and the address where its first mapping starts; false when the
// address is in no named mapping.
bool module_of_address(std::uintptr_t address, char* path, std::size_t capacity,
                       std::uintptr_t& base);

struct SystemName {
  char system[65];
  char release[65];
  char version[65];
  char machine[65];
};
bool system_name(SystemName& name);

// The available memory in KB (MemAvailable), or 0 when unknown.
std::uint64_t available_memory_kb();

// Seconds since 1970 (UTC).
std::int64_t wall_clock_seconds();

struct FaultTimeSnapshot {
  long utc_offset_seconds = 0;  // local time minus UTC, when taken
  bool day_first = false;       // the locale writes dates day/month/year
  int processor_count = 1;
};
void take_fault_time_snapshot();
const FaultTimeSnapshot& fault_time_snapshot();

}  // namespace druv::platform
