// Memory shared between processes, and the named semaphore that serialises
// its set-up: POSIX shared-memory objects and named semaphores.  Names are
// POSIX object names: one leading "/" and no other "/".  Objects are created
// with access for the owning user only.
//
// Threads: an object may be used from any thread; a NamedSemaphore's waits
// and posts are safe to mix across threads and processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace druv::platform {

// The real user id of the process: objects named after it are private to
// one user.
std::uint32_t current_user_id();

class NamedSemaphore {
 public:
  enum class Opened { kCreated, kExisting, kFailed };

  NamedSemaphore() = default;
  ~NamedSemaphore();
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Creates the semaphore with `initial` as its value, or opens it when it
  // already exists.
  Opened open_or_create(const std::string& name, unsigned initial);
  // Waits at most `ms` milliseconds for the semaphore; false on time-out.
  bool wait_for(unsigned ms);
  void post();
  void close();
  bool is_open() const { return semaphore_ != nullptr; }

  static void unlink(const std::string& name);

 private:
  void* semaphore_ = nullptr;  // sem_t*
};

class SharedMemoryMapping {
 public:
  SharedMemoryMapping() = default;
  ~SharedMemoryMapping();
  SharedMemoryMapping(const SharedMemoryMapping&) = delete;
  SharedMemoryMapping& operator=(const SharedMemoryMapping&) = delete;

  // Creates the object (or reuses one of that name), sets it to `size`
  // zero bytes and maps it whole.
  bool create(const std::string& name, std::size_t size);
  // Opens an existing object and maps it whole; false when it does not exist
  // or cannot be mapped.
  bool open(const std::string& name);
  void close();

  void* data() const { return data_; }
  std::size_t size() const { return size_; }

  static void unlink(const std::string& name);

 private:
  bool map(int descriptor, std::size_t size);

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace druv::platform
