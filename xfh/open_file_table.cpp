/*
 * Gives out handles for open files and turns them back into OpenContext addresses. register_open
 * walks the page chain from first_ to the first free entry, adds a page when it meets none, and
 * packs the entry's check value and number into the handle. find goes the other way: entry()
 * locates the bytes from the number, then state and check value must both match. The table stores
 * context addresses but does not free the contexts.
 */
#include "xfh/open_file_table.h"

#include <cstring>

#include "platform/endian.h"
#include "rtbase/alloc_mem.h"

namespace druv::xfh {
namespace {

constexpr std::uint8_t kFree = 0;
constexpr std::uint8_t kInUse = 1;
constexpr std::uint8_t kNextPage = 2;
// 511 * 8 = 4088, so the link entry fills the last 8 bytes of the 4096-byte page.
constexpr std::size_t kLinkOffset = OpenFileTable::kEntriesPerPage * OpenFileTable::kEntrySize;

static_assert(kLinkOffset + OpenFileTable::kEntrySize == OpenFileTable::kPageSize);

// An entry has four bytes for an address, so the layout holds only where a pointer is four bytes
// wide.
void* load_address(const std::uint8_t* at) {
  void* p;
  std::memcpy(&p, at, sizeof p);
  return p;
}

void store_address(std::uint8_t* at, const void* p) { std::memcpy(at, &p, sizeof p); }

std::uint8_t* next_page(const std::uint8_t* page) {
  if (page[kLinkOffset] != kNextPage) return nullptr;
  return static_cast<std::uint8_t*>(load_address(page + kLinkOffset + 4));
}

}  // namespace

// memcpy keeps the bytes in memory order, so the number depends on the machine: handle 00 01 00 01
// reads as 0x01000100 on a little-endian one.
std::uint32_t FileHandleBytes::native() const {
  std::uint32_t v;
  std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

FileHandleBytes FileHandleBytes::from_native(std::uint32_t value) {
  FileHandleBytes h;
  std::memcpy(h.bytes.data(), &value, sizeof value);
  return h;
}

OpenFileTable::~OpenFileTable() {
  for (std::uint8_t* page = first_; page != nullptr;) {
    // The link lies inside the page, so it must be read before the page is freed.
    std::uint8_t* next = next_page(page);
    rtcore::free_mem(page);
    page = next;
  }
}

std::uint8_t* OpenFileTable::add_page(std::uint8_t* last) {
  void* block = nullptr;
  if (rtcore::alloc_mem(kPageSize, rtcore::kAllocProcess, block) != rtcore::kAllocMemOk ||
      block == nullptr) {
    return nullptr;
  }
  auto* page = static_cast<std::uint8_t*>(block);
  // Zeroing marks the entries free, starts their check values at 0 and leaves the link state
  // unset, which ends the chain here.
  std::memset(page, 0, kPageSize);
  if (last == nullptr) {
    first_ = page;
  } else {
    last[kLinkOffset] = kNextPage;
    store_address(last + kLinkOffset + 4, page);
  }
  return page;
}

bool OpenFileTable::ensure_first_page() { return first_ != nullptr || add_page(nullptr); }

std::uint8_t* OpenFileTable::entry(std::uint16_t number) const {
  if (number == 0) return nullptr;
  // Numbers start at 1: 511 is the last entry of the first page, and 512 gives page index 1, entry
  // 0.
  std::size_t page_index = (number - 1u) / kEntriesPerPage;
  std::uint8_t* page = first_;
  while (page != nullptr && page_index-- > 0) page = next_page(page);
  if (page == nullptr) return nullptr;
  return page + ((number - 1u) % kEntriesPerPage) * kEntrySize;
}

bool OpenFileTable::register_open(OpenContext* context, FileHandleBytes& handle) {
  std::size_t index = 0;
  std::uint8_t* free_entry = nullptr;
  std::uint8_t* last = nullptr;
  // index counts entries across pages and stops on the free one; the fourth entry of the second
  // page gives 511 + 3 = 514, handle number 515.
  for (std::uint8_t* page = first_; page != nullptr && free_entry == nullptr;
       page = next_page(page)) {
    last = page;
    for (std::size_t i = 0; i < kEntriesPerPage; ++i, ++index) {
      if (page[i * kEntrySize] == kFree) {
        free_entry = page + i * kEntrySize;
        break;
      }
    }
  }
  if (free_entry == nullptr) {
    if (index >= kMaxHandles) return false;
    // The new page's address is also that of its first entry, and index already equals the number
    // of entries before it.
    free_entry = add_page(last);
    if (free_entry == nullptr) return false;
  }
  // 128 pages hold 65408 entries, so the 129th reaches past 65535; a free entry found there may
  // have no two-byte number.
  if (index >= kMaxHandles) return false;
  // The first use of an entry gets check value 1; after 0xFFFF it wraps to 0.
  const std::uint16_t check = static_cast<std::uint16_t>(platform::load_be16(free_entry + 2) + 1);
  free_entry[0] = kInUse;
  platform::store_be16(free_entry + 2, check);
  store_address(free_entry + 4, context);
  const std::uint16_t number = static_cast<std::uint16_t>(index + 1);
  handle.bytes = {static_cast<std::uint8_t>(check >> 8), static_cast<std::uint8_t>(check),
                  static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
  return true;
}

OpenContext* OpenFileTable::find(const FileHandleBytes& handle) const {
  const std::uint8_t* e = entry(handle.number());
  if (e == nullptr || e[0] != kInUse) return nullptr;
  if (platform::load_be16(e + 2) != handle.check()) return nullptr;
  return static_cast<OpenContext*>(load_address(e + 4));
}

void OpenFileTable::release(const FileHandleBytes& handle) {
  // A stale handle must not free an entry that now belongs to another open.
  if (find(handle) == nullptr) return;
  std::uint8_t* e = entry(handle.number());
  // The check value stays in the entry, so the next register_open counts on from it.
  e[0] = kFree;
  store_address(e + 4, nullptr);
}

std::size_t OpenFileTable::page_count() const {
  std::size_t n = 0;
  for (const std::uint8_t* page = first_; page != nullptr; page = next_page(page)) ++n;
  return n;
}

}  // namespace druv::xfh
