// POSIX shm_open/mmap and sem_open behind shared_memory.h.
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace druv::platform {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

sem_t* as_semaphore(void* p) { return static_cast<sem_t*>(p); }

}  // namespace

std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::getuid()); }

NamedSemaphore::~NamedSemaphore() { close(); }

NamedSemaphore::Opened NamedSemaphore::open_or_create(const std::string& name, unsigned initial) {
  close();
  // Another process may remove the name after the exclusive create reports EEXIST and before the
  // plain open, which then reports ENOENT. Each such round starts over, and the fourth ends in
  // kFailed.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // O_EXCL is what separates kCreated from kExisting. Without it sem_open would quietly open an
    // existing semaphore and ignore `initial`.
    sem_t* sem = ::sem_open(name.c_str(), O_CREAT | O_EXCL, kOwnerOnly, initial);
    if (sem != SEM_FAILED) {
      semaphore_ = sem;
      return Opened::kCreated;
    }
    if (errno != EEXIST) return Opened::kFailed;
    sem = ::sem_open(name.c_str(), 0);
    if (sem != SEM_FAILED) {
      semaphore_ = sem;
      return Opened::kExisting;
    }
    if (errno != ENOENT) return Opened::kFailed;  // removed in between: try again
  }
  return Opened::kFailed;
}

bool NamedSemaphore::wait_for(unsigned ms) {
  if (semaphore_ == nullptr) return false;
  timespec deadline;
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // sem_timedwait rejects a nanosecond field of a full second or more, hence the carry. With ms =
  // 2500 at 10.7 s, the sums are 12 s and 1200000000 ns, which become 13 s and 200000000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // The deadline is absolute, so waiting again after a signal interrupts the call does not
  // lengthen the total wait.
  while (::sem_timedwait(as_semaphore(semaphore_), &deadline) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void NamedSemaphore::post() {
  if (semaphore_ != nullptr) ::sem_post(as_semaphore(semaphore_));
}

void NamedSemaphore::close() {
  if (semaphore_ != nullptr) ::sem_close(as_semaphore(semaphore_));
  // Clearing the pointer lets the destructor run after an explicit close without closing the
  // semaphore twice.
  semaphore_ = nullptr;
}

void NamedSemaphore::unlink(const std::string& name) { ::sem_unlink(name.c_str()); }

SharedMemoryMapping::~SharedMemoryMapping() { close(); }

bool SharedMemoryMapping::create(const std::string& name, std::size_t size) {
  close();
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, kOwnerOnly);
  if (fd < 0) return false;
  // Truncating to 0 first discards whatever an earlier run left behind.
  const bool sized = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  // The mapping stays valid after the descriptor is closed, so the descriptor is needed only up to
  // here.
  const bool mapped = sized && map(fd, size);
  ::close(fd);
  return mapped;
}

bool SharedMemoryMapping::open(const std::string& name) {
  close();
  const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
  if (fd < 0) return false;
  struct stat info;
  // An object that exists but has not been given its size yet reports 0 bytes. It counts as a
  // failed open, since mmap refuses an empty length.
  const bool mapped = ::fstat(fd, &info) == 0 && info.st_size > 0 &&
                      map(fd, static_cast<std::size_t>(info.st_size));
  ::close(fd);
  return mapped;
}

bool SharedMemoryMapping::map(int descriptor, std::size_t size) {
  void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (address == MAP_FAILED) return false;
  data_ = address;
  size_ = size;
  return true;
}

void SharedMemoryMapping::close() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

void SharedMemoryMapping::unlink(const std::string& name) { ::shm_unlink(name.c_str()); }

}  // namespace druv::platform
