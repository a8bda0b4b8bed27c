// The shared-memory segment and its heap (see shared_segment.h).
#include "rtbase/shared_segment.h"

#include <cstdio>
#include <cstring>

#include "platform/sync.h"

namespace druv::rtcore {
namespace {

// Keeps a first-fit heap in a named shared-memory segment and offers it to the process through
// four free functions. The first shared_allocate attaches the segment, creating and formatting it
// if no usable one exists; the last detach removes its names. Blocks are linked by offsets from
// the mapping's start, not by pointers, so the list does not depend on where a process maps it. A
// free block holds its size and the next free offset, a used one its size with bit 0 set and a
// check word made from its offset. A named semaphore guards the heap between processes, and a
// mutex, taken first, orders the threads of one process.
constexpr std::uint32_t kHeapStart = 132;  // block + 12 is 16-byte aligned
constexpr std::uint32_t kGranule = 16;
constexpr std::uint32_t kBlockHeader = 8;
constexpr std::uint32_t kUsedBit = 1;
constexpr std::uint32_t kBlockCheck = 0x5348424Bu;  // "SHBK"
constexpr unsigned kSemaphoreWaitMs = 10'000;

std::string segment_name(const char* format, std::uint32_t number) {
  char name[40];
  std::snprintf(name, sizeof name, format, static_cast<unsigned>(number));
  return name;
}

}  // namespace

std::string SharedSegment::mapping_name(std::uint32_t number) {
  return segment_name("/SHAREMEM.QVSHM.%08X", number);
}

std::string SharedSegment::semaphore_name(std::uint32_t number) {
  return segment_name("/SEM32.QVSHM.%08X", number);
}

SharedSegmentHeader* SharedSegment::header_mut() const {
  return static_cast<SharedSegmentHeader*>(mapping_.data());
}

const SharedSegmentHeader* SharedSegment::header() const { return header_mut(); }

std::uint32_t SharedSegment::heap_end() const {
  const auto size = static_cast<std::uint32_t>(mapping_.size());
  // Rounds down to whole granules: a mapping of 4096 bytes has 3964 after the heap start, of which
  // 3952 are used, so the heap ends at 4084.
  return kHeapStart + (size - kHeapStart) / kGranule * kGranule;
}

bool SharedSegment::lock() { return semaphore_.wait_for(kSemaphoreWaitMs); }

void SharedSegment::format() {
  SharedSegmentHeader* header = header_mut();
  std::memset(header, 0, sizeof *header);
  const std::uint32_t end = heap_end();
  auto* base = static_cast<std::uint8_t*>(mapping_.data());
  auto* first = reinterpret_cast<std::uint32_t*>(base + kHeapStart);
  first[0] = end - kHeapStart;
  first[1] = 0;
  header->free_size = end - kHeapStart;
  header->marker = kSharedMarker;
  header->first_free = kHeapStart;
  header->attached = 0;
}

bool SharedSegment::attach(std::uint32_t number, std::uint32_t size) {
  detach();
  if (size < kHeapStart + kGranule) return false;
  number_ = number;
  const std::string map_name = mapping_name(number);
  // A new semaphore starts at 0, which means held, so others that open it wait until the segment
  // has been set up.
  const auto opened = semaphore_.open_or_create(semaphore_name(number), 0);
  if (opened == platform::NamedSemaphore::Opened::kFailed) return false;
  if (opened == platform::NamedSemaphore::Opened::kExisting && !lock()) {
    semaphore_.close();
    return false;
  }
  // Held now: either created held, or waited for.
  bool ready = opened == platform::NamedSemaphore::Opened::kExisting && mapping_.open(map_name) &&
               mapping_.size() >= kHeapStart + kGranule && header()->marker == kSharedMarker;
  // Also reached with a new semaphore, when no old mapping is opened. The size matters only here;
  // joining an existing segment keeps that segment's size.
  if (!ready) {
    ready = mapping_.create(map_name, size);
    if (ready) format();
  }
  if (ready) ++header_mut()->attached;
  unlock();
  if (!ready) semaphore_.close();
  return ready;
}

void SharedSegment::detach() {
  if (!attached()) return;
  const bool held = lock();
  // Without the semaphore the count is left alone and the names stay, but this process still
  // closes its mapping.
  if (held && --header_mut()->attached == 0) {
    platform::SharedMemoryMapping::unlink(mapping_name(number_));
    platform::NamedSemaphore::unlink(semaphore_name(number_));
  }
  mapping_.close();
  if (held) unlock();
  semaphore_.close();
}

SharedResult SharedSegment::allocate(std::uint32_t size, void*& address) {
  address = nullptr;
  if (!attached()) return SharedResult::kUnavailable;
  // Includes the header and rounds up to 16: a request for 100 bytes takes 112. The 64-bit sum
  // keeps a size near the 32-bit limit from wrapping to a small one.
  const std::uint64_t wanted =
      (std::uint64_t{size} + kBlockHeader + kGranule - 1) / kGranule * kGranule;
  if (size == 0 || wanted > heap_end()) return SharedResult::kNoRoom;
  const auto need = static_cast<std::uint32_t>(wanted);
  if (!lock()) return SharedResult::kUnavailable;
  auto* base = static_cast<std::uint8_t*>(mapping_.data());
  SharedSegmentHeader* header = header_mut();
  // Points at the field holding the block's offset, in the header or in the free block before, so
  // the first block needs no separate case.
  std::uint32_t* link = &header->first_free;
  while (*link != 0) {
    auto* block = reinterpret_cast<std::uint32_t*>(base + *link);
    if (block[0] >= need) {
      const std::uint32_t offset = *link;
      const std::uint32_t whole = block[0];
      // Both sizes are multiples of 16, so without a split the fit is exact. Taking 32 from a
      // block of 48 leaves a tail of 16.
      const bool split = whole - need >= kGranule;
      if (split) {  // the tail stays free, in this block's place in the list
        auto* tail = reinterpret_cast<std::uint32_t*>(base + offset + need);
        tail[0] = whole - need;
        tail[1] = block[1];
        *link = offset + need;
      } else {
        *link = block[1];
      }
      const std::uint32_t taken = split ? need : whole;
      block[0] = taken | kUsedBit;
      // Overwrites the next free offset, so it must come after the unlinking above.
      block[1] = offset ^ kBlockCheck;
      header->free_size -= taken;
      address = base + offset + kBlockHeader;
      break;
    }
    link = &block[1];
  }
  unlock();
  return address != nullptr ? SharedResult::kOk : SharedResult::kNoRoom;
}

bool SharedSegment::release(void* address) {
  if (!attached() || address == nullptr) return false;
  auto* base = static_cast<std::uint8_t*>(mapping_.data());
  const auto* p = static_cast<std::uint8_t*>(address);
  const std::uint32_t end = heap_end();
  if (p < base + kHeapStart + kBlockHeader || p >= base + end) return false;
  const auto offset = static_cast<std::uint32_t>(p - base) - kBlockHeader;
  if ((offset - kHeapStart) % kGranule != 0) return false;
  if (!lock()) return false;
  auto* block = reinterpret_cast<std::uint32_t*>(base + offset);
  const std::uint32_t size = block[0] & ~kUsedBit;
  // Right after a release the used bit is clear, so releasing the same address again is refused.
  const bool live = (block[0] & kUsedBit) != 0 && block[1] == (offset ^ kBlockCheck) &&
                    size >= kGranule && size % kGranule == 0 && size <= end - offset;
  if (live) {
    SharedSegmentHeader* header = header_mut();
    header->free_size += size;
    // Insert in offset order, then merge with the following and the
    // preceding free block.
    std::uint32_t previous = 0;
    std::uint32_t next = header->first_free;
    while (next != 0 && next < offset) {
      previous = next;
      next = reinterpret_cast<std::uint32_t*>(base + next)[1];
    }
    block[0] = size;
    block[1] = next;
    if (next != 0 && offset + size == next) {
      auto* following = reinterpret_cast<std::uint32_t*>(base + next);
      block[0] += following[0];
      block[1] = following[1];
    }
    if (previous == 0) {
      header->first_free = offset;
    } else {
      auto* before = reinterpret_cast<std::uint32_t*>(base + previous);
      // With 132 (32 bytes) and 180 (64 bytes) free, releasing 164 (16 bytes) first takes in 180
      // and has 80 bytes; then 132 takes that in and has 112.
      if (previous + before[0] == offset) {
        before[0] += block[0];
        before[1] = block[1];
      } else {
        before[1] = offset;
      }
    }
  }
  unlock();
  return live;
}

namespace {

struct ProcessSegment {
  platform::Mutex mutex;
  SharedSegment segment;
  std::uint32_t size = kDefaultSharedSegmentSize;
};

ProcessSegment& process_segment() {
  static ProcessSegment* const instance = new ProcessSegment();
  return *instance;
}

}  // namespace

void shared_memory_initialise(std::uint32_t size) {
  ProcessSegment& shared = process_segment();
  platform::MutexLock hold(shared.mutex);
  // Read at the next attach, so a segment already attached keeps its size.
  shared.size = size;
}

void shared_memory_finalise() {
  ProcessSegment& shared = process_segment();
  platform::MutexLock hold(shared.mutex);
  shared.segment.detach();
}

SharedResult shared_allocate(std::uint32_t size, void*& address) {
  ProcessSegment& shared = process_segment();
  platform::MutexLock hold(shared.mutex);
  address = nullptr;
  // Attaches on first use, and again after shared_memory_finalise. Processes with the same user id
  // build the same names and so share one segment.
  if (!shared.segment.attached() &&
      !shared.segment.attach(platform::current_user_id(), shared.size)) {
    return SharedResult::kUnavailable;
  }
  return shared.segment.allocate(size, address);
}

bool shared_release(void* address) {
  ProcessSegment& shared = process_segment();
  platform::MutexLock hold(shared.mutex);
  return shared.segment.release(address);
}

}  // namespace druv::rtcore
