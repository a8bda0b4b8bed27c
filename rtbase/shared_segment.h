// The shared-memory segment behind CBL_ALLOC_MEM's flag 1: one named block of
// memory that every process of a user can map, with a small heap in it.
//
// The segment is a POSIX shared-memory object "/SHAREMEM.QVSHM.%08X" guarded
// by the named semaphore "/SEM32.QVSHM.%08X" (the number identifies the
// segment; the process-wide segment uses the real user id).  POSIX names may
// hold no "/" after the first, so the path separators of the original names
// are dots.  The first process to open the semaphore creates it held (value
// 0), creates the object, maps it whole, writes the header and posts; a later
// process opens the semaphore, waits for it, opens the object and maps it.
// Every heap operation holds the semaphore.  The last process to detach
// removes both names.
//
// SharedSegmentHeader (124 bytes, native order, at offset 0 of the segment):
//   OFFSET WIDTH CONTENT
//   0      108   zero
//   108    4     free size: bytes of the heap not handed out
//   112    4     marker 0xDEAD
//   116    4     offset of the first free block, 0 when none
//   120    4     number of processes attached
//
// Heap (from offset 132 to the last whole 16-byte granule): blocks of a
// multiple of 16 bytes, each starting with
//   0      4     block size, bit 0 set while the block is handed out
//   4      4     check word: the block's offset XOR 0x5348424B while handed
//                out; in a free block: offset of the next free block
//   8      ...   the data (the address returned)
// Free blocks are kept in offset order and merged with free neighbours.  The
// data address + 4 is 16-byte aligned (CBL_ALLOC_MEM puts its owner word in
// the first 4 bytes).
//
// Threads: a SharedSegment may be used from any thread; the process-wide
// segment functions below serialise their callers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shared_memory.h"

namespace druv::rtcore {

inline constexpr std::uint32_t kDefaultSharedSegmentSize = 65'536;
inline constexpr std::uint32_t kSharedHeaderSize = 124;
inline constexpr std::uint32_t kSharedHeaderZeroed = 108;
inline constexpr std::uint32_t kSharedMarker = 0xDEAD;

struct SharedSegmentHeader {
  std::uint8_t zero[kSharedHeaderZeroed];
  std::uint32_t free_size;
  std::uint32_t marker;
  std::uint32_t first_free;
  std::uint32_t attached;
};
static_assert(sizeof(SharedSegmentHeader) == kSharedHeaderSize);

enum class SharedResult : std::uint32_t {
  kOk = 0,
  kNoRoom = 157,       // the segment has no free block large enough
  kUnavailable = 200,  // the segment cannot be created or opened
};

class SharedSegment {
 public:
  SharedSegment() = default;
  ~SharedSegment() { detach(); }
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  // Opens segment `number`, creating it with `size` bytes when it does not
  // exist.  False when it cannot be created or opened.
  [[nodiscard]] bool attach(std::uint32_t number, std::uint32_t size);
  void detach();
  [[nodiscard]] bool attached() const { return mapping_.data() != nullptr; }

  [[nodiscard]] SharedResult allocate(std::uint32_t size, void*& address);
  // False (and nothing changed) when `address` is not a handed-out block.
  bool release(void* address);

  // The mapped header, or null when not attached.
  [[nodiscard]] const SharedSegmentHeader* header() const;
  [[nodiscard]] std::size_t size() const { return mapping_.size(); }

  static std::string mapping_name(std::uint32_t number);
  static std::string semaphore_name(std::uint32_t number);

 private:
  SharedSegmentHeader* header_mut() const;
  bool lock();
  void unlock() { semaphore_.post(); }
  void format();
  std::uint32_t heap_end() const;

  platform::NamedSemaphore semaphore_;
  platform::SharedMemoryMapping mapping_;
  std::uint32_t number_ = 0;
};

// The process-wide segment.  shared_memory_initialise (priority 100000) sets
// the size a new segment gets (default 65,536); the segment is attached on
// the first shared request and detached by shared_memory_finalise.
void shared_memory_initialise(std::uint32_t size = kDefaultSharedSegmentSize);
void shared_memory_finalise();
[[nodiscard]] SharedResult shared_allocate(std::uint32_t size, void*& address);
bool shared_release(void* address);

}  // namespace druv::rtcore
